-- A database that created the extension at version 1.0 is brought to 1.1
-- by ALTER EXTENSION ... UPDATE: the scrolling functions arrive and the
-- data dictionary views are made again, an older form of one included.
SET client_min_messages = warning;
DROP EXTENSION hvquill;
CREATE EXTENSION hvquill VERSION '1.0';
SELECT count(*) AS functions FROM pg_proc WHERE proname LIKE 'ZePQsupp%';
-- as an earlier 1.0 had it: a view of the extension with other columns
CREATE VIEW "pg_ZePQdd_tables" AS SELECT 1 AS earlier_column;
ALTER EXTENSION hvquill ADD VIEW "pg_ZePQdd_tables";
ALTER EXTENSION hvquill UPDATE TO '1.1';
SELECT extversion FROM pg_extension WHERE extname = 'hvquill';
SELECT proname FROM pg_proc WHERE proname LIKE 'ZePQsupp%'
ORDER BY proname COLLATE "C";
SELECT c.relname, d.deptype
FROM pg_class c
JOIN pg_depend d ON d.classid = 'pg_class'::regclass AND d.objid = c.oid
JOIN pg_extension e ON d.refclassid = 'pg_extension'::regclass AND d.refobjid = e.oid
WHERE c.relname LIKE 'pg_ZePQdd%' AND e.extname = 'hvquill'
ORDER BY c.relname COLLATE "C";
SELECT attname FROM pg_attribute
WHERE attrelid = '"pg_ZePQdd_tables"'::regclass AND attnum > 0 ORDER BY attnum;
-- a view of the database built on one of them stops the update
DROP EXTENSION hvquill;
CREATE EXTENSION hvquill VERSION '1.0';
CREATE VIEW "pg_ZePQdd_tables" AS SELECT 1 AS earlier_column;
ALTER EXTENSION hvquill ADD VIEW "pg_ZePQdd_tables";
CREATE VIEW mine AS SELECT * FROM "pg_ZePQdd_tables";
ALTER EXTENSION hvquill UPDATE TO '1.1';
DROP VIEW mine;
ALTER EXTENSION hvquill UPDATE TO '1.1';
SELECT extversion FROM pg_extension WHERE extname = 'hvquill';
RESET client_min_messages;
