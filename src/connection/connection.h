#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <mutex>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/handles.h"
#include "driver/text/drv_string.h"

namespace quill {

struct ZePQconn;
class Statement;

// One cached SQLPrimaryKeys result: the table name and the result text.
struct PrimaryKeyCacheEntry {
    DrvString table;
    DrvString text;
};

// The object behind an ODBC connection handle: the connection attributes, the server connection
// while connected, the statements allocated on it, a diagnostic record and the lock that every
// operation on the connection or its statements holds for its whole run, so that the statements
// of one connection never use its server connection at the same time.
class Connection : public HandleObject {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The libpq connection string of the current attributes; also the pool's key.
    DrvString ConnInfo();
    // Connects (taking a pooled server connection when one matches); false with a record posted
    // when the server cannot be reached or lacks the extension.
    bool Open();
    // Gives the server connection to the pool (or closes it when this connection reported a
    // server error). The statements' remote statements must be gone first: Disconnect
    // (statement/connection_statements.h) frees them, then calls this.
    void Close();

    // The statements allocated on the connection, which it lists but does not own. A statement
    // adds itself once built and removes itself when destroyed.
    void AddStatement(Statement* statement);
    void RemoveStatement(Statement* statement);
    int32_t StatementCount();
    // Whether statement is listed (for tests).
    bool HasStatement(const Statement* statement);
    // A copy of the list, newest first, taken under the lock.
    std::vector<Statement*> Statements();
    // The connection's own statement for generated work, once created (null before); the
    // statement layer creates it (InternalStatement in statement/connection_statements.h).
    Statement* internalStatement = nullptr;
    // Keeps the SQLPrimaryKeys answer for table, replacing an earlier one for the same name.
    void AddCachedPrimaryKeys(const DrvString& table, const char* text);
    // The cached text for table (exact match), or the shared null string.
    const DrvString& FindCachedPrimaryKeys(const DrvString& table);
    // Tables whose SQLPrimaryKeys answer is kept.
    size_t CachedPrimaryKeyCount() const { return primaryKeyCache.size(); }

    // Switching autocommit on commits an open transaction; false with a record posted when that
    // commit failed (autocommit is on all the same).
    bool SetAutoCommit(bool on);
    // The isolation level (SQL_TXN_*) and access mode (SQL_MODE_*) of the next transactions:
    // applied to the session at once when connected, and again at every connect. False with a
    // record posted when the server refuses.
    bool SetTransactionIsolation(uint32_t level);
    bool SetAccessMode(uint32_t mode);

    SQLRETURN Commit();
    SQLRETURN Rollback();

    void PostError(const DrvString& state, const DrvString& text);
    void PostGeneralError(const DrvString& text);
    // Posts a record on the connection when the server layer reports a failure of the server
    // connection (ReportRemoteError in connection/remote_error.h).
    bool ReportRemoteError();

    bool connected = false;
    std::recursive_mutex lock;
    bool autoCommit = true;
    DrvString server;
    DrvString database;
    DrvString user;
    DrvString password;
    DrvString connectOptions;
    int32_t port = 5432;
    uint32_t txnIsolation = SQL_TXN_READ_COMMITTED;  // the server's default level
    uint32_t accessMode = SQL_MODE_READ_WRITE;
    bool transactionDefaultsSet = false;  // the application chose either of the two
    uint32_t loginTimeout = 0;            // seconds; 0 = wait as long as the network does
    SQLULEN quietMode = 0;                // the application's window handle; the driver shows none
    DiagnosticSlot diagnostics;
    ZePQconn* serverConnection = nullptr;
    int32_t poolUseCount = 0;
    time_t openedAt = 0;
    bool poolBarred = false;

private:
    SQLRETURN EndTransaction(bool commit);
    bool ApplyTransactionDefaults();

    std::vector<Statement*> statements;               // newest first
    std::list<PrimaryKeyCacheEntry> primaryKeyCache;  // newest first
};

}  // namespace quill
