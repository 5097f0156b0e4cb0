-- Results kept on the server outside a transaction block
-- (hvquill.result_batch_size): the execution's block holds the first rows,
-- StmtFetch hands out the rest in blocks of about the batch size.

-- this backend's temporary files
CREATE FUNCTION kept_files() RETURNS bigint LANGUAGE sql AS $$
  SELECT count(*) FROM pg_ls_tmpdir()
  WHERE name LIKE 'pgsql_tmp' || pg_backend_pid() || '.%' $$;

SELECT "ZePQsupp_StmtAlloc"() AS s \gset
-- rows of 17 bytes for i < 10, 18 for i = 10
SELECT hvq_prepare(:s, 'SELECT i, repeat(''v'', 10) AS v FROM generate_series(1, $1::int) AS i', 0);

-- off by default: the whole result in one block, flag 0
SHOW hvquill.result_batch_size;
SELECT hvq_execute(:s, '5');
SELECT hvq_data();

-- 40 bytes: the first block ends with the row that reaches them; the rows
-- affected are the whole result's, the flag says rows are kept
SET hvquill.result_batch_size = 40;
SELECT hvq_execute(:s, '10');
SELECT hvq_data();
SELECT hvq_fetch(:s, 0);
SELECT hvq_data();
-- a row count limits a block too
SELECT hvq_fetch(:s, 1);
SELECT hvq_data();
-- the last rows, flagged as the last
SELECT hvq_fetch(:s, 0);
SELECT hvq_data();
SELECT hvq_fetch(:s, 0);
SELECT hvq_data();
SELECT "ZePQsupp_StmtClose"(:s);
SELECT hvq_fetch(:s, 0);

-- a result within the batch size is sent whole, as without the setting
SELECT hvq_execute(:s, '2');
SELECT hvq_data();
SELECT hvq_fetch(:s, 0);

-- kept rows survive the end of a transaction block
SELECT hvq_execute(:s, '4');
SELECT hvq_data();
BEGIN;
SELECT hvq_fetch(:s, 0);
SELECT hvq_data();
COMMIT;

-- the first block may come inline: flag 3
SET hvquill.inline_result_limit = 100;
SELECT reply_bytes, ints, block FROM hvq_execute_reply(:s, '4');
SELECT hvq_fetch(:s, 0);
SELECT hvq_data();
RESET hvquill.inline_result_limit;

-- long values of a block can be read until the block after the next is fetched
SET hvquill.long_value_threshold = 12;
SELECT hvq_prepare(:s, 'SELECT i, repeat(''w'', 10 + i) AS v FROM generate_series(1, 5) AS i');
SELECT hvq_execute(:s);
SELECT hvq_data();
SELECT hvq_fetch(:s, 1);
SELECT hvq_data();
SELECT hvq_ints("ZePQsupp_StmtGetChunk"(:s, 1, 0, 100));
SELECT convert_from("ZePQsupp_StmtGetData"(), 'UTF8');
SELECT hvq_fetch(:s, 1);
SELECT hvq_data();
SELECT "ZePQsupp_StmtGetChunk"(:s, 1, 0, 100);
SELECT hvq_ints("ZePQsupp_StmtGetChunk"(:s, 2, 0, 100));
SELECT convert_from("ZePQsupp_StmtGetData"(), 'UTF8');
RESET hvquill.long_value_threshold;

-- beyond work_mem the kept rows go to a temporary file, which goes when
-- they have all been read, or with close, execution, preparation or free
SET work_mem = '64kB';
SET hvquill.result_batch_size = '64kB';
SELECT hvq_prepare(:s, 'SELECT i, repeat(''x'', 200) FROM generate_series(1, 5000) AS i');
SELECT hvq_execute(:s);
SELECT kept_files();
SELECT sum((hvq_fetch(:s, 0))[2]) FROM generate_series(1, 100);
SELECT kept_files();
SELECT (hvq_execute(:s))[2];
SELECT kept_files();
SELECT (hvq_fetch(:s, 0))[2];
SELECT "ZePQsupp_StmtClose"(:s);
SELECT kept_files();
-- closed half-read, the statement's stored rows hold nothing
SELECT used_bytes < 1024 AS emptied FROM pg_backend_memory_contexts
WHERE name = 'hvquill stored rows';
SELECT (hvq_execute(:s))[2];
SELECT (hvq_execute(:s))[2];
SELECT kept_files();
SELECT hvq_prepare(:s, 'SELECT 1');
SELECT kept_files();
SELECT hvq_prepare(:s, 'SELECT i, repeat(''x'', 200) FROM generate_series(1, 5000) AS i');
SELECT (hvq_execute(:s))[2];
SELECT "ZePQsupp_StmtFree"(:s);
SELECT kept_files();

-- a scrollable result in a temporary file, read back and forth: each block
-- starts at the row asked for, also when the store stands at its end
CREATE FUNCTION kept_at(id int, first int, n int) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  d bytea;
BEGIN
  PERFORM "ZePQsupp_StmtFetchAt"(id, first, n);
  d := "ZePQsupp_StmtGetData"();
  RETURN hvq_ints(substring(d FROM 1 FOR 8))::text || ' ' || hvq_show(substring(d FROM 9));
END $$;
SELECT "ZePQsupp_StmtAlloc"() AS s \gset
SELECT "ZePQsupp_StmtSetCursor"(:s, 1);
SELECT hvq_prepare(:s, 'SELECT i, i * 2 FROM generate_series(1, 20000) AS i');
SELECT (hvq_execute(:s))[2];
SELECT kept_files() > 0 AS on_disk;
SELECT kept_at(:s, 15000, 2);
SELECT kept_at(:s, 14990, 1);
SELECT kept_at(:s, 19999, 5);
SELECT kept_at(:s, 19000, 1);
SELECT kept_at(:s, 20000, 1);
SELECT kept_at(:s, 19999, 1);
SELECT kept_at(:s, 1, 2);
SELECT kept_at(:s, 2, 1);
SELECT "ZePQsupp_StmtFree"(:s);
DROP FUNCTION kept_at(int, int, int);

-- an error while the rows are produced is the execution's, and keeps nothing
SELECT "ZePQsupp_StmtAlloc"() AS s \gset
SELECT hvq_prepare(:s, 'SELECT i, repeat(''x'', 200), 1 / (4000 - i) FROM generate_series(1, 5000) AS i');
SELECT hvq_execute(:s);
SELECT kept_files();
SELECT hvq_fetch(:s, 0);
SELECT "ZePQsupp_StmtFree"(:s);
RESET work_mem;
RESET hvquill.result_batch_size;

-- bounds: 0 to 256 MB
SET hvquill.result_batch_size = -1;
SET hvquill.result_batch_size = '512MB';
SET hvquill.result_batch_size = '256MB';
SHOW hvquill.result_batch_size;
RESET hvquill.result_batch_size;

DROP FUNCTION kept_files();
