// SQLError: hands back the statement's record before the connection's, one per call.
#include <mutex>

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
        Statement* statement = nullptr;
        if (CheckHandle(hstmt, HandleKind::kStatement))
            statement = static_cast<Statement*>(static_cast<HandleObject*>(hstmt));
        Connection* connection = nullptr;
        if (CheckHandle(hdbc, HandleKind::kConnection))
            connection = static_cast<Connection*>(static_cast<HandleObject*>(hdbc));
        DiagnosticSlot* statementSlot = statement != nullptr ? &statement->diagnostics : nullptr;
        DiagnosticSlot* connectionSlot = connection != nullptr ? &connection->diagnostics : nullptr;
        // Records are written under their connection's lock (by any thread that uses the
        // connection or one of its statements), so they are read and cleared under it too.
        std::unique_lock<std::recursive_mutex> holdStatement;
        std::unique_lock<std::recursive_mutex> holdConnection;
        if (statement != nullptr && statement->connection != nullptr)
            holdStatement = std::unique_lock(statement->connection->lock, std::defer_lock);
        if (connection != nullptr && (statement == nullptr || statement->connection != connection))
            holdConnection = std::unique_lock(connection->lock, std::defer_lock);
        if (holdStatement.mutex() != nullptr && holdConnection.mutex() != nullptr) {
            std::lock(holdStatement, holdConnection);
        } else if (holdStatement.mutex() != nullptr) {
            holdStatement.lock();
        } else if (holdConnection.mutex() != nullptr) {
            holdConnection.lock();
        }
        return TakeDiagnostic(statementSlot, connectionSlot, szSqlState, pfNativeError, szErrorMsg,
                              cbErrorMsgMax, pcbErrorMsg);
    });
}

}  // namespace quill::odbc
