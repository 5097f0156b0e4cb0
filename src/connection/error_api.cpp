// SQLError: hands back the statement's record before the connection's, one per call.
#include "connection/connection.h"
#include "connection/connection_api.h"
#include "driver/boundary.h"
#include "driver/export_policies.h"
#include "driver/handles.h"
#include "statement/statement.h"

namespace quill::odbc {

SQLRETURN SQLError(SQLHENV /*henv*/, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                   SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                   SQLSMALLINT* pcbErrorMsg) {
    return RunExport<void>(policy::SQLError, nullptr, [&](void*) {
        // Either handle is read only when it is a live handle of this library of its own kind,
        // so a freed or foreign pointer, or a connection given as the statement, is ignored
        // instead of being dereferenced.
        DiagnosticSlot* statementSlot = nullptr;
        if (CheckHandle(hstmt, HandleKind::kStatement))
            statementSlot = &static_cast<Statement*>(static_cast<HandleObject*>(hstmt))->diagnostics;
        DiagnosticSlot* connectionSlot = nullptr;
        if (CheckHandle(hdbc, HandleKind::kConnection))
            connectionSlot = &static_cast<Connection*>(static_cast<HandleObject*>(hdbc))->diagnostics;
        return TakeDiagnostic(statementSlot, connectionSlot, szSqlState, pfNativeError, szErrorMsg,
                              cbErrorMsgMax, pcbErrorMsg);
    });
}

}  // namespace quill::odbc
