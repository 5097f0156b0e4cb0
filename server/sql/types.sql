-- Types the client maps specially: money travels as a plain number and is
-- described as 19 digits with 2 after the point; a floating-point parameter
-- where no cast from double precision exists is inferred from its place.
SELECT "ZePQsupp_StmtAlloc"() AS s \gset
SET lc_monetary = 'C';
SELECT hvq_prepare(:s, 'SELECT 1234.5::money AS m, (-0.01)::money AS n, ''92233720368547758.07''::money AS big');
SELECT hvq_execute(:s), hvq_data();
SELECT hvq_describe(:s);
-- inside a transaction block (a cursor) as well
BEGIN;
SELECT hvq_open(:s);
SELECT hvq_fetch(:s, 0), hvq_data();
COMMIT;
RESET lc_monetary;

CREATE TABLE money_t (m money, f float8);
-- typed double precision: inferred as money where it is stored into money,
-- and compared as money; a float column keeps double precision
SELECT hvq_prepare(:s, 'INSERT INTO money_t VALUES ($1, $2)', 701, 701);
SELECT hvq_execute(:s, '12.5', '12.5');
SELECT hvq_prepare(:s, 'SELECT f FROM money_t WHERE m = $1 AND f = $2', 701, 701);
SELECT hvq_execute(:s, '12.5', '12.5'), hvq_data();
SELECT hvq_prepare(:s, 'SELECT $1 * 2', 701);
-- other failures are not retried
SELECT hvq_prepare(:s, 'INSERT INTO money_t VALUES ($1, $2)', 16, 701);
SELECT hvq_prepare(:s, 'SELECT * FROM money_missing WHERE m = $1', 701);
SELECT m, f FROM money_t;
DROP TABLE money_t;

-- the catalog views know the types as well
CREATE TABLE typed_t (m money, u uuid, j json, jb jsonb);
SELECT column_name, type_oid, type_name, precision, scale, radix
FROM "pg_ZePQdd_columns" WHERE table_name = 'typed_t' ORDER BY column_ordinal;
SELECT type_name, data_type, column_size, searchable, fixed_prec_scale, minimum_scale, maximum_scale
FROM "pg_ZePQdd_typeinfo" WHERE type_name IN ('money', 'uuid', 'json', 'jsonb') ORDER BY type_name;
DROP TABLE typed_t;
SELECT "ZePQsupp_StmtFree"(:s);
