/* hvquill--1.0.sql */

\echo Use "CREATE EXTENSION hvquill" to load this file. \quit

-- Version 1.0: the functions of the first release.  Version 1.1
-- (hvquill--1.0--1.1.sql) adds the scrolling functions and makes the data
-- dictionary views as they are now; a new installation runs both scripts.

-- The driver finds these functions in pg_proc by their exact, mixed-case
-- names and calls them over the fast-path interface: integers are int4,
-- byte strings bytea.  They run with the caller's rights.

CREATE FUNCTION "ZePQsupp_StmtAlloc"()
RETURNS int4
AS 'MODULE_PATHNAME', 'hvquill_stmt_alloc'
LANGUAGE C VOLATILE SECURITY INVOKER;

CREATE FUNCTION "ZePQsupp_StmtFree"(id int4)
RETURNS int4
AS 'MODULE_PATHNAME', 'hvquill_stmt_free'
LANGUAGE C VOLATILE SECURITY INVOKER;

CREATE FUNCTION "ZePQsupp_StmtPrepare"(id int4, sql bytea, nparams int4, types bytea)
RETURNS bytea
AS 'MODULE_PATHNAME', 'hvquill_stmt_prepare'
LANGUAGE C VOLATILE SECURITY INVOKER;

CREATE FUNCTION "ZePQsupp_StmtExecute"(id int4, params bytea)
RETURNS bytea
AS 'MODULE_PATHNAME', 'hvquill_stmt_execute'
LANGUAGE C VOLATILE SECURITY INVOKER;

CREATE FUNCTION "ZePQsupp_StmtPutChunk"(id int4, paramno int4, isbinary int4, data bytea)
RETURNS int4
AS 'MODULE_PATHNAME', 'hvquill_stmt_put_chunk'
LANGUAGE C VOLATILE SECURITY INVOKER;

CREATE FUNCTION "ZePQsupp_StmtFetch"(id int4, nrows int4)
RETURNS bytea
AS 'MODULE_PATHNAME', 'hvquill_stmt_fetch'
LANGUAGE C VOLATILE SECURITY INVOKER;

CREATE FUNCTION "ZePQsupp_StmtClose"(id int4)
RETURNS int4
AS 'MODULE_PATHNAME', 'hvquill_stmt_close'
LANGUAGE C VOLATILE SECURITY INVOKER;

CREATE FUNCTION "ZePQsupp_StmtDescribe"(id int4)
RETURNS int4
AS 'MODULE_PATHNAME', 'hvquill_stmt_describe'
LANGUAGE C VOLATILE SECURITY INVOKER;

CREATE FUNCTION "ZePQsupp_StmtGetChunk"(id int4, handle int4, isbinary int4, largest int4)
RETURNS bytea
AS 'MODULE_PATHNAME', 'hvquill_stmt_get_chunk'
LANGUAGE C VOLATILE SECURITY INVOKER;

CREATE FUNCTION "ZePQsupp_StmtGetData"()
RETURNS bytea
AS 'MODULE_PATHNAME', 'hvquill_stmt_get_data'
LANGUAGE C VOLATILE SECURITY INVOKER;

CREATE FUNCTION "ZePQsupp_XactStatus"()
RETURNS int4
AS 'MODULE_PATHNAME', 'hvquill_xact_status'
LANGUAGE C VOLATILE SECURITY INVOKER;
