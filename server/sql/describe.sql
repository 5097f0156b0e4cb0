-- Column descriptions: name, base type OID, size, digits, table, column.
CREATE DOMAIN money_amount AS numeric(12,2);
CREATE TABLE d (
    id int PRIMARY KEY,
    code char(3),
    name varchar(10),
    note text,
    amount numeric(10,2),
    wide numeric,
    at timestamp(3),
    atz timestamptz,
    t time(0),
    flags bit(4),
    fee money_amount,
    raw bytea,
    ok bool,
    big int8,
    nm name
);

SELECT "ZePQsupp_StmtAlloc"() AS s \gset
SELECT hvq_prepare(:s, 'SELECT * FROM d');
SELECT regexp_split_to_table(hvq_describe(:s), ' (?=\[)') AS columns;

-- expressions have no table; renamed columns keep their base column
SELECT hvq_prepare(:s, 'SELECT id AS key, id + 1 AS next, d.name AS label, now() FROM d');
SELECT regexp_split_to_table(hvq_describe(:s), ' (?=\[)') AS columns;

-- the table's schema comes last: of two tables of one name, the one read
CREATE SCHEMA other;
CREATE TABLE other.d (id int, "we""ird" text);
SELECT hvq_prepare(:s, 'SELECT o.id, o."we""ird", d.id FROM other.d o, d');
SELECT regexp_split_to_table(hvq_describe(:s), ' (?=\[)') AS columns;
DROP SCHEMA other CASCADE;

-- character sizes count bytes of the client encoding
SET client_encoding = 'LATIN1';
SELECT hvq_prepare(:s, 'SELECT code, name FROM d');
SELECT hvq_describe(:s);
RESET client_encoding;

-- a description follows the table as it is now
ALTER TABLE d ALTER COLUMN name TYPE varchar(20);
SELECT hvq_describe(:s);
ALTER TABLE d DROP COLUMN code;
SELECT hvq_describe(:s);

-- statements without rows have no columns
SELECT hvq_prepare(:s, 'DELETE FROM d');
SELECT hvq_describe(:s);
-- an empty result still has its columns
SELECT hvq_prepare(:s, 'SELECT ok FROM d WHERE false');
SELECT hvq_describe(:s);
-- describing works inside a transaction block with a cursor open
BEGIN;
SELECT hvq_open(:s);
SELECT hvq_describe(:s);
SELECT hvq_fetch(:s, 10), hvq_data();
COMMIT;

-- An execution says when the result's columns are no longer those last
-- described (flag bit 4), and keeps saying so until they are described again.
CREATE TABLE r (a int, b text, c text);
INSERT INTO r VALUES (1, 'b', 'c');
SELECT hvq_prepare(:s, 'SELECT * FROM r');
SELECT (hvq_execute(:s))[4] & 4 AS reshaped;	-- not described yet
SELECT hvq_describe(:s);
SELECT (hvq_execute(:s))[4] & 4 AS reshaped;
ALTER TABLE r DROP COLUMN b;
ALTER TABLE r ADD COLUMN b text;
SELECT (hvq_execute(:s))[4] & 4 AS reshaped, hvq_data();
SELECT (hvq_execute(:s))[4] & 4 AS reshaped;
SELECT hvq_describe(:s);
SELECT (hvq_execute(:s))[4] & 4 AS reshaped;
-- a changed type modifier changes the description's sizes
ALTER TABLE r ALTER COLUMN c TYPE varchar(5);
SELECT (hvq_execute(:s))[4] & 4 AS reshaped;
-- inside a transaction block, the cursor's columns count
SELECT hvq_describe(:s) IS NOT NULL AS described;
ALTER TABLE r RENAME COLUMN a TO k;
BEGIN;
SELECT (hvq_execute(:s))[4] & 4 AS reshaped;
COMMIT;
-- preparing again starts without a description
SELECT hvq_prepare(:s, 'SELECT * FROM r');
ALTER TABLE r DROP COLUMN c;
SELECT (hvq_execute(:s))[4] & 4 AS reshaped;
DROP TABLE r;
