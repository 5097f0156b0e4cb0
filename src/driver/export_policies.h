#pragma once

#include "driver/boundary.h"
#include "driver/handles.h"

// The boundary policy of every exported ODBC function, in one table: the entry line, the handle
// check and what a failed check writes and returns, and what an escaped exception posts or
// writes. A function added later gets its row here. An entry line with name=value pairs is
// written by the entry writer passed to RunExport; `entry` then only names the function.
namespace quill::policy {

inline constexpr char kAllocationFailed[] =
    "\t** ODBC Driver: Exception occurred attempting to allocate objects";
inline constexpr char kInvalidConnection[] = "\tInvalid connection handle.\n";
inline constexpr char kConnectionFreed[] = "\tConnection has already been freed";
inline constexpr char kInvalidStatement[] = "\t** ODBC Driver: Invalid statement handle";

// Environment. SQLFreeEnv's entry writer also writes its "Deleting instance" line, which comes
// before the check; a failed check frees nothing and still succeeds.
inline constexpr ExportPolicy SQLAllocEnv{.entry = "@SQLAllocEnv",
                                          .exceptionLine = kAllocationFailed};
inline constexpr ExportPolicy SQLFreeEnv{
    .entry = "@SQLFreeEnv", .check = HandleKind::kEnvironment, .failResult = SQL_SUCCESS};
// Writes its entry line and no return-code line.
inline constexpr ExportPolicy SQLDummyOrdinal{.entry = "@SQLDummyOrdinal", .traceResult = false};

// Connections. The environment handle given to SQLAllocConnect is not looked at.
inline constexpr ExportPolicy SQLAllocConnect{.entry = "@SQLAllocConnect",
                                              .exceptionLine = kAllocationFailed};
inline constexpr ExportPolicy SQLConnect{.entry = "@SQLConnect",
                                         .check = HandleKind::kConnection,
                                         .failLine = kInvalidConnection,
                                         .failLineShape = LineShape::kPlain};
inline constexpr ExportPolicy SQLDriverConnect{.entry = "@SQLDriverConnect",
                                               .check = HandleKind::kConnection,
                                               .failLine = kInvalidConnection,
                                               .failLineShape = LineShape::kPlain};
inline constexpr ExportPolicy SQLSetConnectOption{.entry = "@SQLSetConnectOption",
                                                  .check = HandleKind::kConnection,
                                                  .failLine = kInvalidConnection,
                                                  .failLineShape = LineShape::kPlain};
// A bad handle is reported and the call goes on as if no connection had been given.
inline constexpr ExportPolicy SQLGetConnectOption{.entry = "@SQLGetConnectOption",
                                                  .check = HandleKind::kConnection,
                                                  .onFailedCheck = FailedCheck::kContinueNull,
                                                  .failLine = kInvalidConnection,
                                                  .failLineShape = LineShape::kPlain};
// A null connection handle (a whole environment's transaction) fails without the line.
inline constexpr ExportPolicy SQLTransact{.entry = "@SQLTransact",
                                          .check = HandleKind::kConnection,
                                          .failLine = kInvalidConnection,
                                          .failLineShape = LineShape::kPlain,
                                          .quietOnNullHandle = true};
inline constexpr ExportPolicy SQLDisconnect{.entry = "@SQLDisconnect",
                                            .check = HandleKind::kConnection,
                                            .failLine = kConnectionFreed,
                                            .failResult = SQL_SUCCESS,
                                            .exceptionPost = "Exception in SQLDisconnect function"};
// A bad handle is reported; the body still writes its "Deleting instance" line and frees
// nothing.
inline constexpr ExportPolicy SQLFreeConnect{
    .entry = "@SQLFreeConnect",
    .check = HandleKind::kConnection,
    .onFailedCheck = FailedCheck::kContinueNull,
    .failLine = kConnectionFreed,
    .exceptionLine = "\tODBC Driver: Unable to delete connection"};

// Answered without reading their handle. SQLBrowseConnect's one entry line carries its return-code
// line.
inline constexpr ExportPolicy SQLBrowseConnect{.entry = "@SQLBrowseConnect\n\tSQL_SUCCESS",
                                               .traceResult = false};
// Called from another thread while the statement runs: it touches only the statement's cancel
// request, never its result or its record.
inline constexpr ExportPolicy SQLCancel{
    .entry = "@SQLCancel", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
inline constexpr ExportPolicy SQLNativeSql{.entry = "@SQLNativeSql"};
// SQLError checks its two handles itself: each is read only when it is a live handle of its kind.
inline constexpr ExportPolicy SQLError{.entry = "@SQLError"};
// Their bodies write every trace line themselves, the entry line included. SQLGetInfo reads its
// connection only when it is one; anything else is answered as a null handle.
inline constexpr ExportPolicy SQLGetInfo{.check = HandleKind::kConnection,
                                         .nullHandleRuns = true,
                                         .onFailedCheck = FailedCheck::kContinueNull,
                                         .traceResult = false};
inline constexpr ExportPolicy SQLGetFunctions{.traceResult = false};

// Statements. SQLAllocStmt takes a live connection or null (a statement without a connection).
// Every other statement function refuses a handle that is not a live statement (a connection
// handle too) with the line below and SQL_ERROR, before its body runs.
inline constexpr ExportPolicy SQLAllocStmt{.entry = "@SQLAllocStmt",
                                           .check = HandleKind::kConnection,
                                           .nullHandleRuns = true,
                                           .failLine = kInvalidConnection,
                                           .failLineShape = LineShape::kPlain};
inline constexpr ExportPolicy SQLFreeStmt{
    .entry = "@SQLFreeStmt", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
// SQLSetStmtOption, SQLGetStmtOption and SQLGetCursorName write their return-code line only on
// the paths that have one.
inline constexpr ExportPolicy SQLSetStmtOption{.entry = "@SQLSetStmtOption",
                                               .check = HandleKind::kStatement,
                                               .failLine = kInvalidStatement,
                                               .traceResult = false};
inline constexpr ExportPolicy SQLGetStmtOption{.entry = "@SQLGetStmtOption",
                                               .check = HandleKind::kStatement,
                                               .failLine = kInvalidStatement,
                                               .traceResult = false};
inline constexpr ExportPolicy SQLSetScrollOptions{.entry = "@SQLSetScrollOptions",
                                                  .check = HandleKind::kStatement,
                                                  .failLine = kInvalidStatement};
inline constexpr ExportPolicy SQLSetCursorName{
    .entry = "@SQLSetCursorName", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
inline constexpr ExportPolicy SQLGetCursorName{.entry = "@SQLGetCursorName",
                                               .check = HandleKind::kStatement,
                                               .failLine = kInvalidStatement,
                                               .traceResult = false};

// Prepare, execute and parameters. SQLExecute's entry writer shows the working text.
// SQLBindParameter writes no return-code line; SQLDescribeParam and SQLParamOptions write theirs
// themselves.
inline constexpr ExportPolicy SQLPrepare{
    .entry = "@SQLPrepare",
    .check = HandleKind::kStatement,
    .failLine = kInvalidStatement,
    .exceptionPost = "ODBC Driver: An exception occurred in SQLPrepare"};
inline constexpr ExportPolicy SQLExecDirect{
    .entry = "@SQLExecDirect", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
inline constexpr ExportPolicy SQLExecute{
    .entry = "@SQLExecute",
    .check = HandleKind::kStatement,
    .failLine = kInvalidStatement,
    .exceptionPost = "ODBC Driver: Exception occurred in SQLExecute function"};
inline constexpr ExportPolicy SQLBindParameter{.entry = "@SQLBindParameter",
                                               .check = HandleKind::kStatement,
                                               .failLine = kInvalidStatement,
                                               .traceResult = false};
inline constexpr ExportPolicy SQLNumParams{
    .entry = "@SQLNumParams", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
inline constexpr ExportPolicy SQLDescribeParam{.entry = "@SQLDescribeParam",
                                               .check = HandleKind::kStatement,
                                               .failLine = kInvalidStatement,
                                               .traceResult = false};
inline constexpr ExportPolicy SQLParamOptions{.entry = "@SQLParamOptions",
                                              .check = HandleKind::kStatement,
                                              .failLine = kInvalidStatement,
                                              .traceResult = false};
inline constexpr ExportPolicy SQLParamData{
    .entry = "@SQLParamData", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
inline constexpr ExportPolicy SQLPutData{
    .entry = "@SQLPutData", .check = HandleKind::kStatement, .failLine = kInvalidStatement};

// Result description, binding and fetching. Their bodies write the return-code lines of the paths
// that have one; SQLNumResultCols writes its entry line too, once it knows the count.
inline constexpr ExportPolicy SQLNumResultCols{
    .check = HandleKind::kStatement,
    .failLine = kInvalidStatement,
    .exceptionPost = "ODBC Driver: Exception in SQLNumResultCols function",
    .traceResult = false};
inline constexpr ExportPolicy SQLDescribeCol{
    .entry = "@SQLDescribeCol",
    .check = HandleKind::kStatement,
    .failLine = kInvalidStatement,
    .exceptionPost = "ODBC Driver: Exception in SQLDescribeCol function",
    .traceResult = false};
inline constexpr ExportPolicy SQLColAttributes{
    .entry = "@SQLColAttributes",
    .check = HandleKind::kStatement,
    .failLine = kInvalidStatement,
    .exceptionPost = "ODBC Driver: Exception in SQLColAttributes function"};
inline constexpr ExportPolicy SQLBindCol{.entry = "@SQLBindCol",
                                         .check = HandleKind::kStatement,
                                         .failLine = kInvalidStatement,
                                         .traceResult = false};
inline constexpr ExportPolicy SQLFetch{
    .entry = "@SQLFetch",
    .check = HandleKind::kStatement,
    .failLine = kInvalidStatement,
    .exceptionPost = "ODBC Driver: Exception in SQLFetch function",
    .traceResult = false};
inline constexpr ExportPolicy SQLExtendedFetch{
    .entry = "@SQLExtendedFetch",
    .check = HandleKind::kStatement,
    .failLine = kInvalidStatement,
    .exceptionPost = "ODBC Driver: An exception occurred in function SQLExtendedFetch",
    .traceResult = false};
inline constexpr ExportPolicy SQLGetData{
    .entry = "@SQLGetData",
    .check = HandleKind::kStatement,
    .failLine = kInvalidStatement,
    .exceptionPost = "ODBC Driver: Exception in SQLGetData function"};
inline constexpr ExportPolicy SQLRowCount{
    .entry = "@SQLRowCount", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
inline constexpr ExportPolicy SQLSetPos{
    .entry = "@SQLSetPos",
    .check = HandleKind::kStatement,
    .failLine = kInvalidStatement,
    .exceptionPost = "ODBC Driver: An exception occurred in SQLSetPos"};
inline constexpr ExportPolicy SQLMoreResults{.entry = "@SQLMoreResults",
                                             .check = HandleKind::kStatement,
                                             .failLine = kInvalidStatement,
                                             .traceResult = false};

// Catalog and type information. SQLSpecialColumns writes the fixed entry line; the others write
// theirs with their arguments. The four functions the driver does not offer answer SQL_ERROR
// without looking at their handle and post nothing.
inline constexpr ExportPolicy SQLTables{
    .entry = "@SQLTables", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
inline constexpr ExportPolicy SQLColumns{
    .entry = "@SQLColumns", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
// SQLPrimaryKeys writes its return-code line itself: an answer from the key cache says so.
inline constexpr ExportPolicy SQLPrimaryKeys{.entry = "@SQLPrimaryKeys",
                                             .check = HandleKind::kStatement,
                                             .failLine = kInvalidStatement,
                                             .traceResult = false};
inline constexpr ExportPolicy SQLForeignKeys{
    .entry = "@SQLForeignKeys", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
inline constexpr ExportPolicy SQLGetTypeInfo{
    .entry = "@SQLGetTypeInfo", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
inline constexpr ExportPolicy SQLSpecialColumns{
    .entry = "@SQLSpecialColumns", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
inline constexpr ExportPolicy SQLStatistics{
    .entry = "@SQLStatistics", .check = HandleKind::kStatement, .failLine = kInvalidStatement};
inline constexpr ExportPolicy SQLColumnPrivileges{.entry = "@SQLColumnPrivileges"};
inline constexpr ExportPolicy SQLProcedureColumns{.entry = "@SQLProcedureColumns"};
inline constexpr ExportPolicy SQLProcedures{.entry = "@SQLProcedures"};
inline constexpr ExportPolicy SQLTablePrivileges{.entry = "@SQLTablePrivileges"};

// The setup entries DllRegisterServer, DllUnregisterServer and ConfigDSN take no handle and write
// no trace lines, so they do not run through RunExport: each is a noexcept function in
// src/setup that turns an exception into its failure result (ConfigDSN also shows it).

}  // namespace quill::policy
