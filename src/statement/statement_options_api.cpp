#include <cinttypes>
#include <optional>

#include "connection/connection.h"
#include "driver/boundary.h"
#include "driver/export_policies.h"
#include "driver/trace_log.h"
#include "protocol/zepq_conn.h"
#include "statement/statement.h"
#include "statement/statement_api.h"
#include "statement/statement_option_values.h"

namespace quill::odbc {

namespace {

// Forward-only and static cursors are served; keyset-driven and dynamic ones become static with
// "01S02", as does static where the server's extension cannot scroll (forward-only then). Other
// values leave the type as it is. Nothing, or the warning's return code.
std::optional<SQLRETURN> SetCursorType(Statement& stmt, SQLULEN value) {
    if (value != SQL_CURSOR_FORWARD_ONLY && value != SQL_CURSOR_STATIC &&
        value != SQL_CURSOR_KEYSET_DRIVEN && value != SQL_CURSOR_DYNAMIC) {
        return std::nullopt;
    }
    uint32_t type = value == SQL_CURSOR_FORWARD_ONLY ? SQL_CURSOR_FORWARD_ONLY : SQL_CURSOR_STATIC;
    const ZePQconn* server =
        stmt.connection != nullptr ? stmt.connection->serverConnection : nullptr;
    if (type == SQL_CURSOR_STATIC && server != nullptr && server->canScroll == 0) {
        type = SQL_CURSOR_FORWARD_ONLY;
    }
    stmt.cursorType = type;
    if (type == value) return std::nullopt;
    stmt.PostError(DrvString("01S02"), DrvString("Option value changed"));
    return SQL_SUCCESS_WITH_INFO;
}

}  // namespace

// The rowset size and binding type shape SQLExtendedFetch's rowsets, and the cursor type chooses
// between reading forward only and scrolling; the concurrency is stored and reported back only.
SQLRETURN SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLULEN vParam) {
    return RunExport<Statement>(
        policy::SQLSetStmtOption, hstmt,
        [&] {
            TraceLinef("@SQLSetStmtOption, fOption=%u, vParam=%" PRId64, fOption,
                       static_cast<int64_t>(vParam));
        },
        [&](Statement* stmt) {
            switch (fOption) {
                case SQL_CURSOR_TYPE:
                    TraceLine("\tSQL_CURSOR_TYPE");
                    if (const auto rc = SetCursorType(*stmt, vParam)) return TraceResult(*rc);
                    break;
                case SQL_CONCURRENCY:
                    if (vParam >= 1 && vParam < 3)
                        stmt->concurrency = static_cast<uint32_t>(vParam);
                    TraceLine("\tSQL_CONCURRENCY");
                    break;
                case SQL_ROWSET_SIZE:
                    TraceLinef("\tSQL_ROWSET_SIZE=%" PRId64, static_cast<int64_t>(vParam));
                    // Taken as unsigned: a negative value is a large size and lowered too. 0
                    // leaves the size as it is.
                    if (vParam > kMaxRowsetSize) {
                        stmt->rowset.size = kMaxRowsetSize;
                        stmt->PostError(DrvString("01S02"), DrvString("Option value changed"));
                        return static_cast<SQLRETURN>(SQL_SUCCESS_WITH_INFO);
                    }
                    if (vParam > 0) stmt->rowset.size = vParam;
                    break;
                case SQL_BIND_TYPE:
                    TraceLinef("\tSQL_BIND_TYPE=%" PRIu64, static_cast<uint64_t>(vParam));
                    stmt->rowset.bindType = vParam;
                    break;
                default:
                    if (const auto rc = SetOtherStatementOption(*stmt, fOption, vParam)) {
                        return TraceResult(*rc);
                    }
                    // An option no ODBC 2 header defines is refused, never taken silently; the
                    // read-only ones the headers define (SQL_GET_BOOKMARK, SQL_ROW_NUMBER) set
                    // nothing.
                    if (fOption > SQL_ROW_NUMBER) {
                        stmt->PostError(DrvString("HY092"), DrvString("Unknown statement option"));
                        return TraceResult(SQL_ERROR);
                    }
                    TraceLine("\tUnhandled option");
                    break;
            }
            return TraceResult(SQL_SUCCESS);
        });
}

SQLRETURN SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
    return RunExport<Statement>(
        policy::SQLGetStmtOption, hstmt,
        [&] { TraceLinef("@SQLGetStmtOption, fOption=%u", fOption); },
        [&](Statement* stmt) {
            SQLULEN value = 0;
            switch (fOption) {
                case SQL_BIND_TYPE:
                    value = stmt->rowset.bindType;
                    TraceLinef("\tSQL_BIND_TYPE=%" PRIu64, static_cast<uint64_t>(value));
                    break;
                case SQL_ROWSET_SIZE:
                    value = stmt->rowset.size;
                    TraceLinef("\tSQL_ROWSET_SIZE=%" PRIu64, static_cast<uint64_t>(value));
                    break;
                case SQL_CURSOR_TYPE:
                    value = stmt->cursorType;
                    TraceLinef("\tSQL_CURSOR_TYPE=%" PRIu64, static_cast<uint64_t>(value));
                    break;
                case SQL_CONCURRENCY:
                    value = stmt->concurrency;
                    TraceLinef("\tSQL_CONCURRENCY=%" PRIu64, static_cast<uint64_t>(value));
                    break;
                default: {
                    // Every other option of the ODBC 2 headers has a value: the statement's own
                    // or the default. An option no header defines is an error, never a success
                    // that leaves the caller's memory unwritten.
                    if (fOption == SQL_GET_BOOKMARK) {
                        stmt->PostError(DrvString("HY011"),
                                        DrvString("Bookmarks are not supported"));
                        return TraceResult(SQL_ERROR);
                    }
                    const auto other = OtherStatementOption(*stmt, fOption);
                    if (!other.has_value()) {
                        stmt->PostError(DrvString("HY092"), DrvString("Unknown statement option"));
                        return TraceResult(SQL_ERROR);
                    }
                    value = *other;
                    TraceLinef("\toption %u=%" PRIu64, static_cast<unsigned>(fOption),
                               static_cast<uint64_t>(value));
                    break;
                }
            }
            // The Driver Manager hands over the application's SQLULEN.
            if (pvParam != nullptr) *static_cast<SQLULEN*>(pvParam) = value;
            return TraceResult(SQL_SUCCESS);
        });
}

SQLRETURN SQLSetScrollOptions(SQLHSTMT hstmt, SQLUSMALLINT, SQLLEN, SQLUSMALLINT) {
    return RunExport<Statement>(policy::SQLSetScrollOptions, hstmt,
                                [](Statement*) { return static_cast<SQLRETURN>(SQL_ERROR); });
}

}  // namespace quill::odbc
