#include "statement/statement_api.h"

#include <cinttypes>
#include <cstdint>

#include "connection/connection.h"
#include "driver/boundary.h"
#include "driver/export_policies.h"
#include "driver/handles.h"
#include "driver/trace_log.h"
#include "statement/statement.h"

namespace quill::odbc {

SQLRETURN SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* phstmt) {
    return RunExport<Connection>(
        policy::SQLAllocStmt, hdbc, [&](Connection* connection) -> SQLRETURN {
            if (phstmt == nullptr) return SQL_ERROR;
            // Null until the statement is complete: a failed allocation leaves no handle behind.
            *phstmt = SQL_NULL_HSTMT;
            Statement* stmt = Statement::Allocate(connection, Statement::kApplicationColumnSlots);
            HandleObject* handle = stmt;
            *phstmt = handle;
            TraceLinef("\tCreating new instance of Statement class, hstmt=%" PRIuPTR,
                       reinterpret_cast<uintptr_t>(handle));
            return SQL_SUCCESS;
        });
}

SQLRETURN SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption) {
    return RunExport<Statement>(
        policy::SQLFreeStmt, hstmt,
        [&] {
            TraceLinef("@SQLFreeStmt, hstmt=%" PRIuPTR ", fOption=%u",
                       reinterpret_cast<uintptr_t>(hstmt), fOption);
        },
        [&](Statement* stmt) {
            // The connection outlives its statements, so its lock may be held across the drop.
            auto hold = stmt->LockConnection();
            switch (fOption) {
                case SQL_CLOSE:
                    TraceLine("\tSQL_CLOSE");
                    stmt->Close();
                    break;
                case SQL_DROP:
                    TraceLine("\tSQL_DROP");
                    // Of two threads dropping the same handle only the one that takes it out of
                    // the live set destroys it.
                    if (UnregisterHandle(static_cast<HandleObject*>(stmt))) {
                        Statement::Destroy(stmt);
                    }
                    break;
                case SQL_UNBIND:
                    TraceLine("\tSQL_UNBIND");
                    stmt->Unbind();
                    break;
                case SQL_RESET_PARAMS:
                    TraceLine("\tSQL_RESET_PARAMS");
                    stmt->ResetParams();
                    break;
                default:
                    break;
            }
            return static_cast<SQLRETURN>(SQL_SUCCESS);
        });
}

}  // namespace quill::odbc
