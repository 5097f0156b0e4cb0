#include "statement/fetch.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "driver/text/row_text.h"
#include "protocol/zepq_stmt.h"
#include "statement/describe.h"
#include "statement/execution.h"
#include "statement/row_updater.h"
#include "statement/statement.h"

namespace quill {

int32_t FetchRow(Statement& stmt) {
    if (stmt.rowUpdater != nullptr) stmt.rowUpdater->ResetRow();
    if (!stmt.rowsPending) return SQL_NO_DATA_FOUND;
    ++stmt.rowNumber;
    ResetPieces(stmt);
    stmt.valueScanColumn = 0;
    if (NextMarkedRecord(stmt.rowCursor, stmt.currentRow, true)) return 0;
    if (stmt.localResult) {
        stmt.rowsPending = false;
        return SQL_NO_DATA_FOUND;
    }
    const int32_t rc = FetchFromServer(stmt);
    if (rc != 0) return rc;
    if (NextMarkedRecord(stmt.rowCursor, stmt.currentRow, true)) return 0;
    stmt.rowsPending = false;
    return SQL_NO_DATA_FOUND;
}

int32_t FetchFromServer(Statement& stmt, int32_t wanted) {
    if (stmt.rowCursor != nullptr) return 0;  // rows remain in the block
    if (stmt.localResult || stmt.remote == nullptr || stmt.connection == nullptr) {
        return SQL_NO_DATA_FOUND;
    }
    auto hold = stmt.LockConnection();
    stmt.CloseCursor();
    char* rows = nullptr;
    const int32_t count = ZePQstmt_Fetch(stmt.remote, wanted, &rows);
    stmt.rowBuffer = rows;
    stmt.rowsInBuffer = std::max(count, 0);
    stmt.rowCursor = stmt.rowBuffer;
    RemoteOutcome outcome = ReadOutcome(stmt);
    if (count == 0) outcome = RemoteOutcome::kDone;  // the result is exhausted
    if (count < 0) outcome = RemoteOutcome::kFailed;
    switch (outcome) {
        case RemoteOutcome::kFailed:
            stmt.ReportRemoteError();
            return -1;
        case RemoteOutcome::kRows:
            stmt.rowsPending = true;
            return 0;
        case RemoteOutcome::kDone:
            break;
    }
    stmt.rowCursor = nullptr;
    stmt.rowsPending = false;
    return SQL_NO_DATA_FOUND;
}

RowValue FindRowValue(const char* row, size_t rowLength, int32_t column) {
    RowValue value;
    if (row == nullptr || column < 1) return value;
    const char* p = row;
    const char* const end = row + rowLength;
    for (int32_t n = 1;; ++n) {
        const auto* open = static_cast<const char*>(
            std::memchr(p, rowtext::kValueStart, static_cast<size_t>(end - p)));
        if (open == nullptr) return value;
        const auto* close = static_cast<const char*>(
            std::memchr(open + 1, rowtext::kValueEnd, static_cast<size_t>(end - open - 1)));
        if (close == nullptr) return value;
        if (n == column) {
            value.text = open + 1;
            value.length = static_cast<size_t>(close - open - 1);
            value.isNull = value.length == 1 && value.text[0] == rowtext::kNull;
            value.found = true;
            return value;
        }
        p = close + 1;
    }
}

SQLRETURN FillBoundColumns(Statement& stmt) {
    if (!DescribeColumns(stmt)) return SQL_ERROR;
    const int32_t n = std::min(stmt.columnCount, stmt.boundCapacity);
    int32_t first = 1;
    while (first <= n && !stmt.BoundSlot(first).bound) ++first;
    if (first > n) return SQL_SUCCESS;

    // One walk over the row: the values of columns 1..n follow each other.
    const char* p = stmt.currentRow.CStr();
    const char* const end = p + stmt.currentRow.Length();
    SQLRETURN result = SQL_SUCCESS;
    for (int32_t column = 1; column <= n; ++column) {
        RowValue value;
        const auto* open = static_cast<const char*>(
            std::memchr(p, rowtext::kValueStart, static_cast<size_t>(end - p)));
        const auto* close =
            open == nullptr
                ? nullptr
                : static_cast<const char*>(std::memchr(open + 1, rowtext::kValueEnd,
                                                       static_cast<size_t>(end - open - 1)));
        if (close != nullptr) {
            value.text = open + 1;
            value.length = static_cast<size_t>(close - open - 1);
            value.isNull = value.length == 1 && value.text[0] == rowtext::kNull;
            value.found = true;
            p = close + 1;
        } else {
            p = end;
        }
        if (column < first) continue;
        const BoundColumn& slot = stmt.BoundSlot(column);
        if (!slot.bound) continue;
        // A value cut to its buffer still fills it, and the fetch says so with a warning; only a
        // value that could not be converted makes the fetch fail, and the columns after it are
        // filled all the same.
        const SQLRETURN rc =
            ConvertColumnValue(stmt, value, column, static_cast<SQLSMALLINT>(slot.cType),
                               slot.buffer, slot.bufferLength, slot.lengthPtr);
        if (rc == SQL_ERROR) {
            result = SQL_ERROR;
        } else if (rc == SQL_SUCCESS_WITH_INFO && result == SQL_SUCCESS) {
            result = SQL_SUCCESS_WITH_INFO;
        }
    }
    return result;
}

}  // namespace quill
