-- The data dictionary views, queried the way the driver queries them.
CREATE SCHEMA shop;
CREATE DOMAIN shop.qty AS int NOT NULL;
CREATE TABLE shop.customer (
    region char(2),
    cno int,
    name varchar(40) NOT NULL,
    PRIMARY KEY (region, cno)
);
COMMENT ON TABLE shop.customer IS 'who buys';
CREATE TABLE shop.orders (
    id int8 PRIMARY KEY,
    region char(2),
    cno int,
    placed timestamp(0),
    total numeric(9,2),
    quantity shop.qty,
    memo text,
    blob bytea,
    CONSTRAINT orders_customer_fk FOREIGN KEY (region, cno)
        REFERENCES shop.customer ON UPDATE CASCADE ON DELETE SET NULL
        DEFERRABLE INITIALLY DEFERRED
);
CREATE TABLE shop.line (
    order_id int8 REFERENCES shop.orders,
    n int2,
    UNIQUE (order_id, n)
);
CREATE TABLE shop.note (order_id int8, n int2, txt text,
    FOREIGN KEY (order_id, n) REFERENCES shop.line (order_id, n) ON DELETE CASCADE);
CREATE VIEW shop.recent AS SELECT * FROM shop.orders;
CREATE MATERIALIZED VIEW shop.totals AS SELECT sum(total) FROM shop.orders;
CREATE TABLE shop.part (k int, v text) PARTITION BY RANGE (k);
CREATE TABLE shop.part1 PARTITION OF shop.part FOR VALUES FROM (0) TO (10);

SELECT * FROM "pg_ZePQdd_tables" WHERE 't'::bool AND table_owner LIKE 'shop' ORDER BY table_owner, table_name;
SELECT * FROM "pg_ZePQdd_tables" WHERE 't'::bool AND table_name LIKE 'ord%' AND table_type IN ('TABLE', 'VIEW')
ORDER BY table_owner, table_name;
SELECT table_owner, table_name, table_type FROM "pg_ZePQdd_tables"
WHERE 't'::bool AND table_name LIKE 'pg_clas%' ORDER BY table_owner, table_name;
SELECT table_owner, table_name, table_type FROM "pg_ZePQdd_tables"
WHERE 't'::bool AND table_owner LIKE 'information_schema' AND table_name LIKE 'tables' ORDER BY table_owner, table_name;

SELECT * FROM "pg_ZePQdd_columns" WHERE 't'::bool AND table_owner LIKE 'shop' AND table_name LIKE 'orders'
ORDER BY table_owner, table_name, column_ordinal;
SELECT * FROM "pg_ZePQdd_columns" WHERE 't'::bool AND table_name LIKE 'customer' AND column_name LIKE 'n%'
ORDER BY table_owner, table_name, column_ordinal;
-- dropped columns are gone; views have columns too
ALTER TABLE shop.customer ADD COLUMN gone int;
ALTER TABLE shop.customer DROP COLUMN gone;
SELECT table_name, column_name, column_ordinal FROM "pg_ZePQdd_columns"
WHERE 't'::bool AND table_owner LIKE 'shop' AND table_name IN ('customer', 'recent')
ORDER BY table_owner, table_name, column_ordinal;

SELECT * FROM "pg_ZePQdd_primaryKeys" WHERE 't'::bool AND table_owner LIKE 'shop'
ORDER BY table_owner, table_name, key_seq;
SELECT * FROM "pg_ZePQdd_primaryKeys" WHERE 't'::bool AND table_name LIKE 'customer'
ORDER BY table_owner, table_name, key_seq;

SELECT * FROM "pg_ZePQdd_foreignKeys" WHERE 't'::bool AND pktable_owner LIKE 'shop'
ORDER BY pktable_owner, pktable_name, fktable_owner, fktable_name, fk_name, key_seq;
SELECT fktable_name, fkcolumn_name, key_seq FROM "pg_ZePQdd_foreignKeys"
WHERE 't'::bool AND fktable_owner LIKE 'shop' AND fktable_name LIKE 'note'
ORDER BY pktable_owner, pktable_name, fktable_owner, fktable_name, fk_name, key_seq;

-- typeinfo: one row per type, filtered and ordered on data_type
SELECT type_name, data_type, column_size, create_params, searchable
FROM "pg_ZePQdd_typeinfo" WHERE 't'::bool AND data_type = -1 ORDER BY data_type, type_name;
SELECT data_type, count(*) FROM "pg_ZePQdd_typeinfo" WHERE 't'::bool GROUP BY data_type ORDER BY data_type;
SELECT count(*) FROM "pg_ZePQdd_typeinfo" WHERE 't'::bool AND data_type = 99;

-- the views are readable by any role, through the extension's functions too
CREATE ROLE regress_hvq_reader LOGIN;
SET ROLE regress_hvq_reader;
SELECT count(*) > 0 AS readable FROM "pg_ZePQdd_tables" WHERE table_owner = 'shop';
SELECT hvq_run('SELECT * FROM "pg_ZePQdd_primaryKeys" WHERE ''t''::bool AND table_name LIKE ''orders'' ORDER BY table_owner, table_name, key_seq');
-- statements run with the caller's rights
SELECT hvq_run('SELECT * FROM shop.orders');
RESET ROLE;
DROP ROLE regress_hvq_reader;
