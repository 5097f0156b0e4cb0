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

// Environment. SQLFreeEnv's entry writer also writes its "Deleting instance" line, which comes
// before the check; a failed check frees nothing and still succeeds.
inline constexpr ExportPolicy SQLAllocEnv{.entry = "@SQLAllocEnv",
                                          .exceptionLine = kAllocationFailed};
inline constexpr ExportPolicy SQLFreeEnv{
    .entry = "@SQLFreeEnv", .magic = kEnvironmentMagic, .failResult = SQL_SUCCESS};
// Writes its entry line and no return-code line.
inline constexpr ExportPolicy SQLDummyOrdinal{.entry = "@SQLDummyOrdinal", .traceResult = false};

// Connections. The environment handle given to SQLAllocConnect is not looked at.
inline constexpr ExportPolicy SQLAllocConnect{.entry = "@SQLAllocConnect",
                                              .exceptionLine = kAllocationFailed};
inline constexpr ExportPolicy SQLConnect{.entry = "@SQLConnect",
                                         .magic = kHandleMagic,
                                         .failLine = kInvalidConnection,
                                         .failLineShape = LineShape::kPlain};
inline constexpr ExportPolicy SQLDriverConnect{.entry = "@SQLDriverConnect",
                                               .magic = kHandleMagic,
                                               .failLine = kInvalidConnection,
                                               .failLineShape = LineShape::kPlain};
inline constexpr ExportPolicy SQLSetConnectOption{.entry = "@SQLSetConnectOption",
                                                  .magic = kHandleMagic,
                                                  .failLine = kInvalidConnection,
                                                  .failLineShape = LineShape::kPlain};
// A bad handle is reported and the call goes on as if no connection had been given.
inline constexpr ExportPolicy SQLGetConnectOption{.entry = "@SQLGetConnectOption",
                                                  .magic = kHandleMagic,
                                                  .onFailedCheck = FailedCheck::kContinueNull,
                                                  .failLine = kInvalidConnection,
                                                  .failLineShape = LineShape::kPlain};
// A null connection handle (a whole environment's transaction) fails without the line.
inline constexpr ExportPolicy SQLTransact{.entry = "@SQLTransact",
                                          .magic = kHandleMagic,
                                          .failLine = kInvalidConnection,
                                          .failLineShape = LineShape::kPlain,
                                          .quietOnNullHandle = true};
inline constexpr ExportPolicy SQLDisconnect{.entry = "@SQLDisconnect",
                                            .magic = kHandleMagic,
                                            .failLine = kConnectionFreed,
                                            .failResult = SQL_SUCCESS,
                                            .exceptionPost = "Exception in SQLDisconnect function"};
// A bad handle is reported; the body still writes its "Deleting instance" line and frees
// nothing.
inline constexpr ExportPolicy SQLFreeConnect{
    .entry = "@SQLFreeConnect",
    .magic = kHandleMagic,
    .onFailedCheck = FailedCheck::kContinueNull,
    .failLine = kConnectionFreed,
    .exceptionLine = "\tODBC Driver: Unable to delete connection"};

// Answered without a handle check. SQLBrowseConnect's one entry line carries its return-code
// line; SQLCancel writes no return-code line.
inline constexpr ExportPolicy SQLBrowseConnect{.entry = "@SQLBrowseConnect\n\tSQL_SUCCESS",
                                               .traceResult = false};
inline constexpr ExportPolicy SQLCancel{.entry = "@SQLCancel", .traceResult = false};
inline constexpr ExportPolicy SQLNativeSql{.entry = "@SQLNativeSql"};
inline constexpr ExportPolicy SQLError{.entry = "@SQLError"};
// Their bodies write every trace line themselves, the entry line included.
inline constexpr ExportPolicy SQLGetInfo{.traceResult = false};
inline constexpr ExportPolicy SQLGetFunctions{.traceResult = false};

// Statements. The connection handle given to SQLAllocStmt is not checked.
inline constexpr ExportPolicy SQLAllocStmt{.entry = "@SQLAllocStmt"};
inline constexpr ExportPolicy SQLFreeStmt{.entry = "@SQLFreeStmt",
                                          .magic = kHandleMagic,
                                          .failLine = "\t** ODBC Driver: Invalid statement handle"};
// The other statement functions do not check their handle. SQLSetStmtOption, SQLGetStmtOption
// and SQLGetCursorName write their return-code line only on the paths that have one.
inline constexpr ExportPolicy SQLSetStmtOption{.entry = "@SQLSetStmtOption", .traceResult = false};
inline constexpr ExportPolicy SQLGetStmtOption{.entry = "@SQLGetStmtOption", .traceResult = false};
inline constexpr ExportPolicy SQLSetScrollOptions{.entry = "@SQLSetScrollOptions"};
inline constexpr ExportPolicy SQLSetCursorName{.entry = "@SQLSetCursorName"};
inline constexpr ExportPolicy SQLGetCursorName{.entry = "@SQLGetCursorName", .traceResult = false};

// Prepare, execute and parameters; the handle is not checked. SQLExecute's entry writer shows the
// working text. SQLBindParameter writes no return-code line; SQLDescribeParam and
// SQLParamOptions write theirs themselves.
inline constexpr ExportPolicy SQLPrepare{
    .entry = "@SQLPrepare", .exceptionPost = "ODBC Driver: An exception occurred in SQLPrepare"};
inline constexpr ExportPolicy SQLExecDirect{.entry = "@SQLExecDirect"};
inline constexpr ExportPolicy SQLExecute{
    .entry = "@SQLExecute",
    .exceptionPost = "ODBC Driver: Exception occurred in SQLExecute function"};
inline constexpr ExportPolicy SQLBindParameter{.entry = "@SQLBindParameter", .traceResult = false};
inline constexpr ExportPolicy SQLNumParams{.entry = "@SQLNumParams"};
inline constexpr ExportPolicy SQLDescribeParam{.entry = "@SQLDescribeParam", .traceResult = false};
inline constexpr ExportPolicy SQLParamOptions{.entry = "@SQLParamOptions", .traceResult = false};
inline constexpr ExportPolicy SQLParamData{.entry = "@SQLParamData"};
inline constexpr ExportPolicy SQLPutData{.entry = "@SQLPutData"};

// Result description, binding and fetching. None checks its handle. Their bodies write the
// return-code lines of the paths that have one; SQLNumResultCols writes its entry line too, once
// it knows the count.
inline constexpr ExportPolicy SQLNumResultCols{
    .exceptionPost = "ODBC Driver: Exception in SQLNumResultCols function", .traceResult = false};
inline constexpr ExportPolicy SQLDescribeCol{
    .entry = "@SQLDescribeCol",
    .exceptionPost = "ODBC Driver: Exception in SQLDescribeCol function",
    .traceResult = false};
inline constexpr ExportPolicy SQLColAttributes{
    .entry = "@SQLColAttributes",
    .exceptionPost = "ODBC Driver: Exception in SQLColAttributes function"};
inline constexpr ExportPolicy SQLBindCol{.entry = "@SQLBindCol", .traceResult = false};
inline constexpr ExportPolicy SQLFetch{
    .entry = "@SQLFetch",
    .exceptionPost = "ODBC Driver: Exception in SQLFetch function",
    .traceResult = false};
inline constexpr ExportPolicy SQLExtendedFetch{
    .entry = "@SQLExtendedFetch",
    .exceptionPost = "ODBC Driver: An exception occurred in function SQLExtendedFetch",
    .traceResult = false};
inline constexpr ExportPolicy SQLGetData{
    .entry = "@SQLGetData", .exceptionPost = "ODBC Driver: Exception in SQLGetData function"};
inline constexpr ExportPolicy SQLRowCount{.entry = "@SQLRowCount"};
inline constexpr ExportPolicy SQLMoreResults{.entry = "@SQLMoreResults", .traceResult = false};

// The setup entries DllRegisterServer, DllUnregisterServer and ConfigDSN take no handle and write
// no trace lines, so they do not run through RunExport: each is a noexcept function in
// src/setup that turns an exception into its failure result (ConfigDSN also shows it).

}  // namespace quill::policy
