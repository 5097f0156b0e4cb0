#pragma once

#include <sql.h>
#include <sqlext.h>

// The statement-handle functions behind the exports of the same names: allocation and release,
// statement options and cursor names. Driver code calls these, never the exported names (inside
// an application those resolve to the Driver Manager's functions).
namespace quill::odbc {

// Creates a Statement on hdbc (not checked; null gives a statement without a connection) and
// stores its handle through phstmt. SQL_ERROR with a null handle when phstmt is null or memory
// runs out.
SQLRETURN SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* phstmt);
// SQL_CLOSE, SQL_DROP, SQL_UNBIND, SQL_RESET_PARAMS; any other option does nothing. A handle
// that is not a live statement gives SQL_ERROR without being read.
SQLRETURN SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption);
// SQL_CURSOR_TYPE, SQL_CONCURRENCY (out-of-range values dropped silently), SQL_ROWSET_SIZE (only
// 0 and 1 accepted: anything else gives "01S02" and SQL_SUCCESS_WITH_INFO), SQL_QUERY_TIMEOUT;
// the other options of the ODBC 2 headers accept their default only ("01S02" otherwise);
// unknown ones are ignored.
SQLRETURN SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLULEN vParam);
// The value of every option of the ODBC 2 headers, written as an SQLULEN (the default where the
// statement keeps none); SQL_GET_BOOKMARK gives "HY011" and an unknown option "HY092", both with
// SQL_ERROR.
SQLRETURN SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLPOINTER pvParam);
// Not supported: SQL_ERROR without a diagnostic.
SQLRETURN SQLSetScrollOptions(SQLHSTMT hstmt, SQLUSMALLINT fConcurrency, SQLLEN crowKeyset,
                              SQLUSMALLINT crowRowset);
SQLRETURN SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursor);
// The name (generated when none is set) into szCursor, cut to cbCursorMax - 1 bytes and
// terminated whenever the buffer has a byte; the full length through pcbCursor; SQL_SUCCESS.
SQLRETURN SQLGetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursorMax,
                           SQLSMALLINT* pcbCursor);

}  // namespace quill::odbc
