/* hvquill--1.0--1.1.sql */

\echo Use "ALTER EXTENSION hvquill UPDATE TO '1.1'" to load this file. \quit

-- Databases that created the extension before the scrolling functions and
-- the present views came get them here: the functions are created (or
-- replaced by themselves where a database has them already), and the views
-- are made again, whatever their earlier definition, so that every 1.1
-- database answers the catalog functions alike.  A view of the database
-- built on one of these views stops the update instead of being dropped.

-- Scrolling: a statement's results readable at any position.
CREATE OR REPLACE FUNCTION "ZePQsupp_StmtSetCursor"(id int4, options int4)
RETURNS int4
AS 'MODULE_PATHNAME', 'hvquill_stmt_set_cursor'
LANGUAGE C VOLATILE SECURITY INVOKER;

CREATE OR REPLACE FUNCTION "ZePQsupp_StmtFetchAt"(id int4, first int4, nrows int4)
RETURNS int4
AS 'MODULE_PATHNAME', 'hvquill_stmt_fetch_at'
LANGUAGE C VOLATILE SECURITY INVOKER;

DROP VIEW IF EXISTS "pg_ZePQdd_tables", "pg_ZePQdd_columns", "pg_ZePQdd_primaryKeys",
                     "pg_ZePQdd_foreignKeys", "pg_ZePQdd_typeinfo";

-- Data dictionary views.  Their column order and the names of the columns
-- the driver filters and orders on are fixed; owner means schema; catalog
-- qualifiers are not used and are NULL.  Relations of other sessions'
-- temporary schemas are left out.  ODBC codes:
--   rules      0 CASCADE, 1 RESTRICT, 2 SET NULL, 3 NO ACTION, 4 SET DEFAULT
--   deferrable 5 INITIALLY DEFERRED, 6 INITIALLY IMMEDIATE, 7 NOT DEFERRABLE
--   nullable   0 NO NULLS, 1 NULLABLE
--   searchable 2 ALL EXCEPT LIKE, 3 SEARCHABLE

CREATE VIEW "pg_ZePQdd_tables" AS
SELECT NULL::name AS table_qualifier,
       n.nspname AS table_owner,
       c.relname AS table_name,
       CASE
           WHEN n.nspname IN ('pg_catalog', 'information_schema') THEN 'SYSTEM TABLE'
           WHEN c.relkind IN ('v', 'm') THEN 'VIEW'
           ELSE 'TABLE'
       END::text AS table_type,
       d.description AS remarks
FROM pg_catalog.pg_class c
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
-- A join rather than obj_description(), which runs a query of its own for every row.
LEFT JOIN pg_catalog.pg_description d
       ON d.objoid = c.oid AND d.classoid = 'pg_catalog.pg_class'::pg_catalog.regclass
      AND d.objsubid = 0
WHERE c.relkind IN ('r', 'p', 'f', 'v', 'm')
  AND n.nspname <> 'pg_toast'
  AND NOT pg_catalog.pg_is_other_temp_schema(n.oid);

-- type_oid is the column's base type (a domain's underlying type), which
-- the driver maps to an ODBC type; type_name is the declared type's name.
-- precision: characters for character types, digits for numbers, the
-- length of the text form for dates and times, the server's limit for
-- unbounded types; scale: digits after the point, fractional seconds.
CREATE VIEW "pg_ZePQdd_columns" AS
SELECT table_qualifier, table_owner, table_name, column_name, type_oid, type_name,
       (CASE type_oid
            WHEN 16 THEN 1
            WHEN 18 THEN 1
            WHEN 19 THEN 63
            WHEN 20 THEN 19
            WHEN 21 THEN 5
            WHEN 23 THEN 10
            WHEN 26 THEN 10
            WHEN 28 THEN 10
            WHEN 700 THEN 7
            WHEN 701 THEN 15
            WHEN 1042 THEN CASE WHEN typmod >= 4 THEN typmod - 4 ELSE 1073741823 END
            WHEN 1043 THEN CASE WHEN typmod >= 4 THEN typmod - 4 ELSE 1073741823 END
            WHEN 1082 THEN 10
            WHEN 1083 THEN 8 + CASE WHEN fraction > 0 THEN fraction + 1 ELSE 0 END
            WHEN 1114 THEN 19 + CASE WHEN fraction > 0 THEN fraction + 1 ELSE 0 END
            WHEN 1184 THEN 19 + CASE WHEN fraction > 0 THEN fraction + 1 ELSE 0 END
            WHEN 1560 THEN CASE WHEN typmod > 0 THEN typmod ELSE 1 END
            WHEN 1700 THEN CASE WHEN typmod >= 4 THEN ((typmod - 4) >> 16) & 65535 ELSE 1000 END
            WHEN 2950 THEN 36
            WHEN 790 THEN 19
            ELSE CASE WHEN typlen = -1 THEN 1073741823 ELSE 255 END
        END)::int4 AS precision,
       (CASE
            WHEN type_oid IN (20, 21, 23, 26, 28) THEN 0
            WHEN type_oid = 1700 AND typmod >= 4 THEN (((typmod - 4) & 2047) # 1024) - 1024
            WHEN type_oid IN (1083, 1114, 1184) THEN fraction
            WHEN type_oid = 790 THEN 2
        END)::int2 AS scale,
       (CASE WHEN type_oid IN (20, 21, 23, 26, 28, 700, 701, 790, 1700) THEN 10 END)::int2 AS radix,
       nullable,
       column_ordinal
FROM (
    SELECT NULL::name AS table_qualifier,
           n.nspname AS table_owner,
           c.relname AS table_name,
           a.attname AS column_name,
           CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE t.oid END AS type_oid,
           t.typname AS type_name,
           CASE WHEN a.atttypmod = -1 AND t.typtype = 'd' THEN t.typtypmod ELSE a.atttypmod END AS typmod,
           CASE WHEN a.atttypmod = -1 AND t.typtype = 'd' THEN
                    CASE WHEN t.typtypmod >= 0 THEN t.typtypmod ELSE 6 END
                WHEN a.atttypmod >= 0 THEN a.atttypmod
                ELSE 6
           END AS fraction,
           t.typlen,
           (CASE WHEN a.attnotnull OR t.typnotnull THEN 0 ELSE 1 END)::int2 AS nullable,
           a.attnum AS column_ordinal
    FROM pg_catalog.pg_attribute a
    JOIN pg_catalog.pg_class c ON c.oid = a.attrelid
    JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
    JOIN pg_catalog.pg_type t ON t.oid = a.atttypid
    WHERE c.relkind IN ('r', 'p', 'f', 'v', 'm')
      AND a.attnum > 0
      AND NOT a.attisdropped
      AND n.nspname <> 'pg_toast'
      AND NOT pg_catalog.pg_is_other_temp_schema(n.oid)
) cols;

CREATE VIEW "pg_ZePQdd_primaryKeys" AS
SELECT NULL::name AS table_qualifier,
       n.nspname AS table_owner,
       c.relname AS table_name,
       a.attname AS column_name,
       k.key_seq::int2 AS key_seq,
       con.conname AS pk_name
FROM pg_catalog.pg_constraint con
JOIN pg_catalog.pg_class c ON c.oid = con.conrelid
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
CROSS JOIN LATERAL unnest(con.conkey) WITH ORDINALITY AS k(attnum, key_seq)
JOIN pg_catalog.pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.attnum
WHERE con.contype = 'p'
  AND NOT pg_catalog.pg_is_other_temp_schema(n.oid);

-- One row per column pair of each foreign key.  pk_name names the unique
-- or primary key constraint the foreign key references (or its index).
-- Constraints that partitions inherit from their parent are left out: the
-- parent's row stands for them.
CREATE VIEW "pg_ZePQdd_foreignKeys" AS
SELECT NULL::name AS pktable_qualifier,
       pn.nspname AS pktable_owner,
       pc.relname AS pktable_name,
       pa.attname AS pkcolumn_name,
       NULL::name AS fktable_qualifier,
       fn.nspname AS fktable_owner,
       fc.relname AS fktable_name,
       fa.attname AS fkcolumn_name,
       k.key_seq::int2 AS key_seq,
       (CASE con.confupdtype
            WHEN 'c' THEN 0 WHEN 'r' THEN 1 WHEN 'n' THEN 2 WHEN 'a' THEN 3 WHEN 'd' THEN 4
        END)::int2 AS update_rule,
       (CASE con.confdeltype
            WHEN 'c' THEN 0 WHEN 'r' THEN 1 WHEN 'n' THEN 2 WHEN 'a' THEN 3 WHEN 'd' THEN 4
        END)::int2 AS delete_rule,
       con.conname AS fk_name,
       COALESCE(pk.conname, ic.relname) AS pk_name,
       (CASE
            WHEN NOT con.condeferrable THEN 7
            WHEN con.condeferred THEN 5
            ELSE 6
        END)::int2 AS deferrability
FROM pg_catalog.pg_constraint con
JOIN pg_catalog.pg_class fc ON fc.oid = con.conrelid
JOIN pg_catalog.pg_namespace fn ON fn.oid = fc.relnamespace
JOIN pg_catalog.pg_class pc ON pc.oid = con.confrelid
JOIN pg_catalog.pg_namespace pn ON pn.oid = pc.relnamespace
CROSS JOIN LATERAL unnest(con.conkey, con.confkey) WITH ORDINALITY AS k(fkattnum, pkattnum, key_seq)
JOIN pg_catalog.pg_attribute fa ON fa.attrelid = con.conrelid AND fa.attnum = k.fkattnum
JOIN pg_catalog.pg_attribute pa ON pa.attrelid = con.confrelid AND pa.attnum = k.pkattnum
LEFT JOIN pg_catalog.pg_class ic ON ic.oid = con.conindid
LEFT JOIN pg_catalog.pg_constraint pk
       ON pk.conindid = con.conindid AND pk.conrelid = con.confrelid AND pk.contype IN ('p', 'u')
WHERE con.contype = 'f'
  AND con.conparentid = 0
  AND NOT pg_catalog.pg_is_other_temp_schema(fn.oid);

-- One row per server type the driver's type map knows, data_type holding
-- the ODBC SQL type it maps to.  column_size is the largest size the type
-- allows (characters, digits, or the length of its text form).
CREATE VIEW "pg_ZePQdd_typeinfo" AS
SELECT t.typname AS type_name,
       v.data_type::int2 AS data_type,
       v.column_size::int4 AS column_size,
       v.literal_prefix::text AS literal_prefix,
       v.literal_suffix::text AS literal_suffix,
       v.create_params::text AS create_params,
       1::int2 AS nullable,
       v.case_sensitive::int2 AS case_sensitive,
       v.searchable::int2 AS searchable,
       v.unsigned_attribute::int2 AS unsigned_attribute,
       v.fixed_prec_scale::int2 AS fixed_prec_scale,
       v.auto_unique_value::int2 AS auto_unique_value,
       pg_catalog.format_type(t.oid, NULL) AS local_type_name,
       v.minimum_scale::int2 AS minimum_scale,
       v.maximum_scale::int2 AS maximum_scale
FROM (VALUES
    --  oid  type  size        prefix suffix params             case search unsigned fixed auto  minsc maxsc
    (  16,  -7,          1, NULL, NULL, NULL,              0, 2, NULL, 0, NULL, NULL, NULL),
    (  17,  -4, 1073741823, '''', '''', NULL,              0, 2, NULL, 0, NULL, NULL, NULL),
    (  18,   1,          1, '''', '''', NULL,              1, 3, NULL, 0, NULL, NULL, NULL),
    (  19,   1,         63, '''', '''', NULL,              1, 3, NULL, 0, NULL, NULL, NULL),
    (  20,  -5,         19, NULL, NULL, NULL,              0, 2,    0, 0,    0,    0,    0),
    (  21,   5,          5, NULL, NULL, NULL,              0, 2,    0, 0,    0,    0,    0),
    (  23,   4,         10, NULL, NULL, NULL,              0, 2,    0, 0,    0,    0,    0),
    (  25,  -1, 1073741823, '''', '''', NULL,              1, 3, NULL, 0, NULL, NULL, NULL),
    (  26,   4,         10, NULL, NULL, NULL,              0, 2,    1, 0,    0,    0,    0),
    (  28,   4,         10, NULL, NULL, NULL,              0, 2,    1, 0,    0,    0,    0),
    ( 700,   7,          7, NULL, NULL, NULL,              0, 2,    0, 0,    0, NULL, NULL),
    ( 701,   6,         15, NULL, NULL, NULL,              0, 2,    0, 0,    0, NULL, NULL),
    (1042,   1,   10485760, '''', '''', 'max length',      1, 3, NULL, 0, NULL, NULL, NULL),
    (1043,  12,   10485760, '''', '''', 'max length',      1, 3, NULL, 0, NULL, NULL, NULL),
    (1082,   9,         10, '''', '''', NULL,              0, 2, NULL, 0, NULL, NULL, NULL),
    (1083,  10,         15, '''', '''', NULL,              0, 2, NULL, 0, NULL,    0,    6),
    (1114,  11,         26, '''', '''', NULL,              0, 2, NULL, 0, NULL,    0,    6),
    (1184,  11,         26, '''', '''', NULL,              0, 2, NULL, 0, NULL,    0,    6),
    (1560,  -7,          1, '''', '''', NULL,              0, 2, NULL, 0, NULL, NULL, NULL),
    (1700,   2,       1000, NULL, NULL, 'precision,scale', 0, 2,    0, 0,    0,    0, 1000),
    ( 790,   3,         19, NULL, NULL, NULL,              0, 2,    0, 1,    0,    2,    2),
    (2950, -11,         36, '''', '''', NULL,              0, 2, NULL, 0, NULL, NULL, NULL),
    ( 114,  -1, 1073741823, '''', '''', NULL,              1, 0, NULL, 0, NULL, NULL, NULL),
    (3802,  -1, 1073741823, '''', '''', NULL,              1, 2, NULL, 0, NULL, NULL, NULL)
) AS v(oid, data_type, column_size, literal_prefix, literal_suffix, create_params,
       case_sensitive, searchable, unsigned_attribute, fixed_prec_scale,
       auto_unique_value, minimum_scale, maximum_scale)
JOIN pg_catalog.pg_type t ON t.oid = v.oid;

GRANT SELECT ON "pg_ZePQdd_tables", "pg_ZePQdd_columns", "pg_ZePQdd_primaryKeys",
                "pg_ZePQdd_foreignKeys", "pg_ZePQdd_typeinfo" TO PUBLIC;
