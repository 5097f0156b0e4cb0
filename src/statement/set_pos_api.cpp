/*
 * Carries out SQLSetPos for SQL_UPDATE and SQL_DELETE. It checks the operation and that irow lies
 * in the current rowset, then passes each addressed row to the statement's RowUpdater. Rows that
 * the generated statement changed are marked in the application's row-status array. The per-row
 * results are folded into one, except that SQL_NEED_DATA or SQL_NO_DATA_FOUND stops the loop and
 * is returned as it is. When a single row was addressed, the cursor is left on it.
 */
#include "statement/set_pos_api.h"

#include <cstdint>
#include <cstdio>

#include "driver/boundary.h"
#include "driver/export_policies.h"
#include "driver/trace_log.h"
#include "statement/fetch_rowset.h"
#include "statement/row_updater.h"
#include "statement/rowset_rows.h"
#include "statement/statement.h"

namespace quill::odbc {

namespace {

// Used only for the trace line; an operation not listed still gets a name, so the trace never
// prints a null.
const char* OperationName(SQLUSMALLINT fOption) {
    switch (fOption) {
        case SQL_POSITION:
            return "SQL_POSITION";
        case SQL_REFRESH:
            return "SQL_REFRESH";
        case SQL_UPDATE:
            return "SQL_UPDATE";
        case SQL_DELETE:
            return "SQL_DELETE";
        case SQL_ADD:
            return "SQL_ADD";
        default:
            return "Unhandled Operation";
    }
}

// The worse of two results of rows handled one after the other.
SQLRETURN Worse(SQLRETURN a, SQLRETURN b) {
    // SQL_ERROR outranks SQL_SUCCESS_WITH_INFO, which outranks the rest; e.g. rows giving
    // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_ERROR fold to SQL_ERROR.
    if (a == SQL_ERROR || b == SQL_ERROR) return SQL_ERROR;
    if (a == SQL_SUCCESS_WITH_INFO || b == SQL_SUCCESS_WITH_INFO) return SQL_SUCCESS_WITH_INFO;
    return a == SQL_SUCCESS ? b : a;
}

}  // namespace

SQLRETURN SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock) {
    (void)fLock;
    return RunExport<Statement>(
        policy::SQLSetPos, hstmt,
        [&] {
            TraceLinef("@SQLSetPos (%s, %lu)", OperationName(fOption),
                       static_cast<unsigned long>(irow));
        },
        [&](Statement* stmt) -> SQLRETURN {
            if (stmt == nullptr) return SQL_ERROR;  // the boundary passes only a live statement
            // Created here on first use, even when the operation is then rejected below.
            RowUpdater& updater = GetRowUpdater(*stmt);
            if (fOption == SQL_REFRESH) {
                stmt->PostGeneralError(DrvString("Refresh currently unsupported."));
                return SQL_ERROR;
            }
            if (fOption != SQL_UPDATE && fOption != SQL_DELETE) return SQL_ERROR;

            const int32_t rows = RowsetRowCount(*stmt);
            if (rows == 0) {
                stmt->PostGeneralError(DrvString("The cursor is not positioned on a row"));
                return SQL_ERROR;
            }
            // irow is unsigned, so only the upper bound needs a check; 0 passes and means every
            // row.
            if (irow > static_cast<SQLSETPOSIROW>(rows)) {
                char text[96];
                std::snprintf(text, sizeof text, "Row %lu is not in the rowset of %d rows",
                              static_cast<unsigned long>(irow), static_cast<int>(rows));
                stmt->PostGeneralError(DrvString(text));
                return SQL_ERROR;
            }
            // e.g. irow 0 over a rowset of 3 works rows 1 to 3; irow 2 works row 2 alone.
            const int32_t first = irow == 0 ? 1 : static_cast<int32_t>(irow);
            const int32_t last = irow == 0 ? rows : first;
            SQLRETURN result = SQL_SUCCESS;
            for (int32_t row = first; row <= last; ++row) {
                const SQLRETURN rc =
                    fOption == SQL_UPDATE ? updater.UpdateRow(row) : updater.DeleteRow(row);
                // Data at execution is asked for one row at a time.
                if (rc == SQL_NEED_DATA || rc == SQL_NO_DATA_FOUND) return rc;
                // When the generated statement affected no row, the status entry is left as it
                // was.
                if (SQL_SUCCEEDED(rc) && updater.RowCount() > 0) {
                    MarkRowsetRow(*stmt, row,
                                  fOption == SQL_UPDATE ? SQL_ROW_UPDATED : SQL_ROW_DELETED);
                }
                result = Worse(result, rc);
            }
            // The cursor stands on the row worked on: SQLGetData reads it, WHERE CURRENT OF
            // names it.
            if (irow > 0) PositionInRowset(*stmt, first);
            return result;
        });
}

}  // namespace quill::odbc
