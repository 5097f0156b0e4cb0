#include <atomic>
#include <cstdio>
#include <cstring>

#include "driver/boundary.h"
#include "driver/export_policies.h"
#include "driver/trace_log.h"
#include "statement/statement.h"
#include "statement/statement_api.h"
#include "types/buffer_copy.h"

namespace quill {

namespace {

// Numbers the generated cursor names of the whole process. It starts at 1 and is advanced before
// use, so the first generated name carries 2.
std::atomic<int32_t> cursorNameCounter{1};

}  // namespace

const DrvString& Statement::GetCursorName(bool generate) {
    if (generate && cursorName.IsNull()) {
        const int32_t number = cursorNameCounter.fetch_add(1, std::memory_order_relaxed) + 1;
        char name[32];
        std::snprintf(name, sizeof name, "__ze_cursor%d", number);
        cursorName.Assign(name);
    }
    return cursorName;
}

namespace odbc {

SQLRETURN SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursor) {
    // Built before the entry line, which shows it.
    DrvString name;
    if (szCursor != nullptr) {
        name = DrvString(reinterpret_cast<const char*>(szCursor), cbCursor < 0 ? -1 : cbCursor);
    }
    return RunExport<Statement>(
        policy::SQLSetCursorName, hstmt, [&] { TraceLine2("@SQLSetCursorName to ", name.CStr()); },
        [&](Statement* stmt) {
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
        TraceLine2("\tSQL_SUCCESS, cursor_name = ", name.CStr());
        return SQL_SUCCESS;
    });
}

}  // namespace odbc

}  // namespace quill
