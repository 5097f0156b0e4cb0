#include "statement/connection_statements.h"

#include <mutex>
#include <vector>

#include "connection/connection.h"
#include "driver/trace_log.h"
#include "statement/statement.h"

namespace quill {

void Disconnect(Connection& connection) {
    std::lock_guard<std::recursive_mutex> guard(connection.lock);
    for (Statement* statement : connection.Statements()) statement->ReleaseRemote();
    connection.Close();
}

void DestroyConnection(Connection* connection) noexcept {
    if (connection == nullptr) return;
    try {
        if (connection->internalStatement != nullptr) {
            Statement* internal = connection->internalStatement;
            connection->internalStatement = nullptr;
            Statement::Destroy(internal);
        }
        // Statements the application did not free go with their connection, so that none keeps
        // a pointer to a freed Connection. Each removes itself from the list. The statements a
        // row updater generated go with the statement that owns that updater: they are left
        // out before any is destroyed.
        std::vector<Statement*> owned;
        for (Statement* statement : connection->Statements()) {
            if (!statement->generated) owned.push_back(statement);
        }
        for (Statement* statement : owned) Statement::Destroy(statement);
        delete connection;
    } catch (...) {
        TraceLine("\tODBC Driver: Unable to delete connection");
    }
}

Statement* FindStatementByCursorName(Connection& connection, const DrvString& name) {
    std::lock_guard<std::recursive_mutex> guard(connection.lock);
    for (Statement* statement : connection.Statements()) {
        if (statement->GetCursorName(false).EqualsNoCase(name)) return statement;
    }
    return nullptr;
}

Statement* InternalStatement(Connection& connection) {
    std::lock_guard<std::recursive_mutex> guard(connection.lock);
    if (connection.internalStatement == nullptr) {
        connection.internalStatement = Statement::Allocate(&connection, 7);
    }
    return connection.internalStatement;
}

}  // namespace quill
