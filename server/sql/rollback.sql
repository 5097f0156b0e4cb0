-- Statement-level rollback (hvquill.statement_rollback): inside a transaction
-- block a failed statement is undone alone, its error comes back as a failure
-- reply, and the transaction goes on.

-- The failure reply: -100, then SQLSTATE, message, detail, hint.
CREATE FUNCTION hvq_undone(reply bytea) RETURNS text LANGUAGE sql AS $$
  SELECT CASE WHEN (hvq_ints(substring(reply FROM 1 FOR 4)))[1] = -100
              THEN 'undone:' || hvq_show(substring(reply FROM 5), false)
              ELSE 'reply ' || hvq_ints(reply)::text END $$;

CREATE TABLE rb (id int PRIMARY KEY, v int);
SELECT "ZePQsupp_StmtAlloc"() AS ins \gset
SHOW hvquill.statement_rollback;
SELECT "ZePQsupp_StmtAlloc"() AS upd \gset
SELECT "ZePQsupp_StmtAlloc"() AS q \gset
SELECT hvq_prepare(:ins, 'INSERT INTO rb VALUES ($1, $2)', 23, 23);
SELECT hvq_prepare(:upd, 'UPDATE rb SET v = 10 / (v - $1)', 23);

-- off (the default): the first failure aborts the block
BEGIN;
SELECT hvq_execute(:ins, '1', '1');
SELECT hvq_undone("ZePQsupp_StmtExecute"(:ins, hvq_rec('1', '1')));
SELECT "ZePQsupp_XactStatus"();
ROLLBACK;

SET hvquill.statement_rollback = on;
BEGIN;
SELECT hvq_execute(:ins, '1', '1');
SELECT hvq_execute(:ins, '2', '2');
-- a duplicate key: undone alone, with the server's state and texts
SELECT hvq_undone("ZePQsupp_StmtExecute"(:ins, hvq_rec('1', '5')));
SELECT hvq_execute(:ins, '3', '3');
-- an update that fails after changing rows: none of its changes stay
SELECT hvq_undone("ZePQsupp_StmtExecute"(:upd, hvq_rec('3')));
SELECT hvq_execute(:upd, '0');
-- a text that does not parse, and one naming an unknown table
SELECT hvq_undone("ZePQsupp_StmtPrepare"(:q, convert_to('SELEC 1', 'UTF8'), 0, ''));
SELECT hvq_undone("ZePQsupp_StmtPrepare"(:q, convert_to('SELECT * FROM rb_missing', 'UTF8'), 0, ''));
-- bad parameter text is the statement's failure too
SELECT hvq_undone("ZePQsupp_StmtExecute"(:ins, hvq_rec('x', '1')));
-- a cursor that fails in its third row: the rows before it were read, the
-- failure is undone, and the cursor is gone
SELECT hvq_prepare(:q, 'SELECT 10 / (3 - g) FROM generate_series(1, 5) g');
SELECT hvq_open(:q);
SELECT hvq_fetch(:q, 2), hvq_data();
SELECT hvq_undone("ZePQsupp_StmtFetch"(:q, 2));
SELECT hvq_undone("ZePQsupp_StmtFetch"(:q, 2));
-- a scrolling fetch that fails answers -100, its failure reply being the
-- ready data
SELECT "ZePQsupp_StmtSetCursor"(:q, 1);
SELECT hvq_prepare(:q, 'SELECT 10 / (3 - g) FROM generate_series(1, 5) g');
SELECT hvq_open(:q);
SELECT "ZePQsupp_StmtFetchAt"(:q, 4, 1);
SELECT hvq_undone("ZePQsupp_StmtGetData"());
SELECT "ZePQsupp_StmtSetCursor"(:q, 0);
-- framing bytes in a message are replaced
SELECT hvq_prepare(:q, 'DO $$BEGIN RAISE EXCEPTION ''a%b'', chr(1) USING HINT = ''h'' || chr(4); END$$');
SELECT hvq_undone("ZePQsupp_StmtExecute"(:q, hvq_rec()));
SELECT "ZePQsupp_XactStatus"();
COMMIT;
SELECT * FROM rb ORDER BY id;

-- a serialization failure or deadlock ends the whole transaction as usual
SELECT hvq_prepare(:q, 'DO $$BEGIN RAISE EXCEPTION ''retry me'' USING ERRCODE = ''40001''; END$$');
BEGIN;
SELECT hvq_execute(:ins, '4', '4');
SELECT hvq_undone("ZePQsupp_StmtExecute"(:q, hvq_rec()));
ROLLBACK;

-- outside a transaction block each statement is its own transaction: the
-- error is raised as usual
SELECT hvq_undone("ZePQsupp_StmtExecute"(:ins, hvq_rec('1', '1')));

-- savepoints of the application still work around the statements
BEGIN;
SAVEPOINT s;
SELECT hvq_execute(:ins, '5', '5');
ROLLBACK TO SAVEPOINT s;
SELECT hvq_execute(:ins, '6', '6');
SELECT hvq_undone("ZePQsupp_StmtExecute"(:ins, hvq_rec('6', '6')));
RELEASE SAVEPOINT s;
COMMIT;
SELECT id FROM rb ORDER BY id;

RESET hvquill.statement_rollback;
SELECT "ZePQsupp_StmtFree"(:ins), "ZePQsupp_StmtFree"(:upd), "ZePQsupp_StmtFree"(:q);
DROP TABLE rb;
DROP FUNCTION hvq_undone(bytea);
