#include "statement/fetch_api.h"

#include <cinttypes>
#include <cstdint>

#include "driver/boundary.h"
#include "driver/export_policies.h"
#include "driver/trace_log.h"
#include "protocol/zepq_stmt.h"
#include "statement/describe.h"
#include "statement/fetch.h"
#include "statement/multiple_results.h"
#include "statement/row_updater.h"
#include "statement/statement.h"

namespace quill::odbc {

namespace {

// The bound columns of the row just fetched, with the trace's nested level (left alone while
// nothing is traced: the shared counter costs on every row).
SQLRETURN FillRow(Statement& stmt) {
    if (!TraceEnabled()) return FillBoundColumns(stmt);
    TraceNesting nested;
    return FillBoundColumns(stmt);
}

// The next rowset, filled with the trace's nested level (see FillRow).
SQLRETURN TracedRowset(Statement& stmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                       SQLUSMALLINT* rgfRowStatus) {
    if (!TraceEnabled()) return FetchRowset(stmt, fFetchType, irow, pcrow, rgfRowStatus);
    TraceNesting nested;
    return FetchRowset(stmt, fFetchType, irow, pcrow, rgfRowStatus);
}

// The row count of the statement a positioned update or delete ran last, or -1.
SQLLEN PositionedRowCount(const Statement& stmt) {
    const RowUpdater* updater = stmt.rowUpdater.get();
    if (updater == nullptr || updater->current == nullptr || updater->current->remote == nullptr) {
        return -1;
    }
    return updater->current->remote->rowCount;
}

}  // namespace

SQLRETURN SQLFetch(SQLHSTMT hstmt) {
    return RunExport<Statement>(policy::SQLFetch, hstmt, [&](Statement* stmt) {
        const int32_t rc = FetchRow(*stmt);
        if (rc != 0) {
            stmt->rowset.Forget();
            return TraceResult(static_cast<SQLRETURN>(rc));
        }
        stmt->rowset.SingleRow(stmt->rows.RowNumber());
        // A value cut to its buffer shows in its length and in a warning; a value that cannot be
        // converted at all fails the fetch, so the application never reads a stale buffer as
        // this row's value.
        const SQLRETURN filled = FillRow(*stmt);
        if (filled == SQL_ERROR) return TraceResult(SQL_ERROR);
        return filled;
    });
}

SQLRETURN SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                           SQLUSMALLINT* rgfRowStatus) {
    return RunExport<Statement>(
        policy::SQLExtendedFetch, hstmt,
        [&] {
            TraceLinef("@SQLExtendedFetch, fetch_type=%u, irow=%ld",
                       static_cast<unsigned>(fFetchType), static_cast<long>(irow));
        },
        [&](Statement* stmt) {
            const SQLRETURN rc = TracedRowset(*stmt, fFetchType, irow, pcrow, rgfRowStatus);
            // No return-code line for a rowset delivered.
            if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return rc;
            return TraceResult(rc);
        });
}

SQLRETURN SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                     SQLLEN cbValueMax, SQLLEN* pcbValue) {
    return RunExport<Statement>(
        policy::SQLGetData, hstmt,
        [&] {
            TraceLinef("@SQLGetData, icol=%u, fCType=%d rgbValue=%" PRIuPTR " cbValueMax=%ld",
                       static_cast<unsigned>(icol), static_cast<int>(fCType),
                       reinterpret_cast<uintptr_t>(rgbValue), static_cast<long>(cbValueMax));
        },
        [&](Statement* stmt) -> SQLRETURN {
            if (icol == 0 || icol > ColumnCount(*stmt)) return SQL_NO_DATA_FOUND;
            return GetColumnData(*stmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
        });
}

SQLRETURN SQLRowCount(SQLHSTMT hstmt, SQLLEN* pcrow) {
    return RunExport<Statement>(policy::SQLRowCount, hstmt, [&](Statement* stmt) -> SQLRETURN {
        SQLLEN count = -1;
        bool executed = false;
        if (stmt != nullptr) {
            count = PositionedRowCount(*stmt);
            executed = count >= 0;
            if (!executed && stmt->remote != nullptr) {
                // -1 when the count is not known (a cursor's rows not yet read to the end).
                count = stmt->remote->rowCount;
                executed = true;
            }
        }
        if (pcrow != nullptr) *pcrow = count;
        TraceLinef("\t%ld rows", static_cast<long>(count));
        if (executed) return SQL_SUCCESS;
        if (stmt != nullptr) stmt->PostGeneralError(DrvString("Invalid statement passed in"));
        return SQL_ERROR;
    });
}

SQLRETURN SQLMoreResults(SQLHSTMT hstmt) {
    return RunExport<Statement>(policy::SQLMoreResults, hstmt, [&](Statement* stmt) -> SQLRETURN {
        // A text of several statements opens its next result.
        if (NextResult(*stmt)) {
            TraceLine("\tSQL_SUCCESS");
            return SQL_SUCCESS;
        }
        if (stmt->rowsPending) stmt->CloseCursor();
        TraceLine("\tSQL_NO_DATA_FOUND");
        return SQL_NO_DATA_FOUND;
    });
}

}  // namespace quill::odbc
