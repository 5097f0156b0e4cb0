// SQLSetCursorName and SQLGetCursorName.
#include <cstring>
#include <utility>

#include "driver/boundary.h"
#include "driver/export_policies.h"
#include "driver/trace_log.h"
#include "statement/piece_reader.h"
#include "statement/statement.h"
#include "statement/statement_api.h"
#include "types/buffer_copy.h"

namespace quill::odbc {

namespace {

// The cursor name as the application gave it; null for a null pointer. Built inside the
// boundary, so that a failed allocation never reaches the application.
DrvString GivenName(const SQLCHAR* szCursor, SQLSMALLINT cbCursor) {
    if (szCursor == nullptr) return {};
    return DrvString(reinterpret_cast<const char*>(szCursor), cbCursor < 0 ? -1 : cbCursor);
}

}  // namespace

SQLRETURN SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursor) {
    return RunExport<Statement>(
        policy::SQLSetCursorName, hstmt,
        [&] { TraceLine2("@SQLSetCursorName to ", GivenName(szCursor, cbCursor).CStr()); },
        [&](Statement* stmt) {
            DrvString name = GivenName(szCursor, cbCursor);
            // Under the connection's lock: another thread may be looking this name up on the
            // connection's statements (a positioned UPDATE or DELETE) at the same time.
            auto hold = stmt->LockConnection();
            stmt->cursorName = std::move(name);
            return SQL_SUCCESS;
        });
}

SQLRETURN SQLGetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursorMax,
                           SQLSMALLINT* pcbCursor) {
    return RunExport<Statement>(policy::SQLGetCursorName, hstmt, [&](Statement* stmt) {
        auto hold = stmt->LockConnection();  // a generated name is stored in the statement
        const DrvString& name = stmt->GetCursorName(true);
        const auto length = static_cast<size_t>(name.Length());
        if (szCursor != nullptr && cbCursorMax > 0) {
            // Cut to leave room for the terminating zero; the rest of the buffer is zeroed.
            const CopyResult copied = CopyTextToBuffer(name.CStr(), length, szCursor, cbCursorMax);
            std::memset(szCursor + copied.copied, 0,
                        static_cast<size_t>(cbCursorMax) - copied.copied);
        }
        StoreLength(pcbCursor, length);
        // A cut name would name no cursor in a positioned UPDATE or DELETE: say it was cut.
        if (szCursor != nullptr && cbCursorMax >= 0 && length >= static_cast<size_t>(cbCursorMax)) {
            TraceLine2("\tSQL_SUCCESS_WITH_INFO, cursor_name = ", name.CStr());
            return PostTruncation(*stmt);
        }
        TraceLine2("\tSQL_SUCCESS, cursor_name = ", name.CStr());
        return static_cast<SQLRETURN>(SQL_SUCCESS);
    });
}

}  // namespace quill::odbc
