#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <ctime>
#include <mutex>

#include "driver/diagnostics.h"
#include "driver/handles.h"
#include "driver/text/drv_string.h"
#include "driver/text/ptr_list.h"

namespace quill {

struct ZePQconn;
class Statement;

// The statements allocated on a connection. The list does not own them.
class StatementList : public PtrList {
public:
    ~StatementList() override = default;
};

// One cached SQLPrimaryKeys result: the table name and the result text.
struct PrimaryKeyCacheEntry {
    DrvString table;
    DrvString text;
};

// The cache owns its entries.
class PrimaryKeyCacheList : public PtrList {
public:
    ~PrimaryKeyCacheList() override;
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
    // Frees the statements' remote statements, then gives the server connection to the pool (or
    // closes it when this connection reported a server error).
    void Close();

    void AddStatement(Statement* statement);
    void RemoveStatement(Statement* statement);
    int32_t StatementCount();
    // The first statement, from the head, whose stored cursor name matches without regard to
    // case; no name is generated for the comparison.
    Statement* FindStatementByCursorName(const DrvString& name);
    // The connection's own statement for generated work, created on first use.
    Statement* GetInternalStatement();
    void AddCachedPrimaryKeys(const DrvString& table, const char* text);
    // The cached text for table (exact match), or the shared null string.
    const DrvString& FindCachedPrimaryKeys(const DrvString& table);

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
    // Posts a record when the server layer reports a failure of the server connection or, when
    // a statement is given, of its remote statement (then the record goes on the statement).
    bool ReportRemoteError(Statement* statement = nullptr);

    // Statement execution. Each runs under the lock and records in stmtOutcome what the last
    // remote statement operation left for the statement it serves.
    static constexpr int32_t kOutcomeDone = 0;     // done, no rows
    static constexpr int32_t kOutcomeRows = 2;     // rows available
    static constexpr int32_t kOutcomeNoRows = 3;   // no (more) rows
    static constexpr int32_t kOutcomeFailed = 4;   // failed (a record is posted where one applies)
    // Hands the statement's working text (escapes and positioned clauses rewritten) to its
    // remote statement, creating that first. Nothing reaches the server. False when the
    // connection is not connected ("Not connected" on the connection) or the remote statement
    // reports an error (on the statement).
    bool PrepareStatement(Statement* statement);
    // Prepares when needed, converts the bound parameters and executes. SQL_SUCCESS,
    // SQL_NEED_DATA when the application's data at execution must follow, or SQL_ERROR.
    SQLRETURN ExecuteStatement(Statement* statement);
    // ExecuteStatement for SQLExecute: clears the connection's record first and sets the
    // statement's rowsPending when the execution left rows to fetch.
    SQLRETURN RunStatement(Statement* statement);
    // Runs the execution that waited for data at execution, once the last piece is sent.
    SQLRETURN ContinueAfterData(Statement* statement);
    // Sets stmtOutcome from the statement's remote statement (reporting its error when it
    // failed).
    void UpdateOutcome(Statement* statement);

    bool connected = false;
    std::recursive_mutex lock;
    bool autoCommit = true;
    StatementList statements;
    PrimaryKeyCacheList* primaryKeyCache = nullptr;
    Statement* internalStatement = nullptr;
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
    int32_t stmtOutcome = 0;
    DiagnosticSlot diagnostics;
    ZePQconn* serverConnection = nullptr;
    int32_t poolUseCount = 0;
    time_t openedAt = 0;
    bool poolBarred = false;

private:
    SQLRETURN EndTransaction(bool commit);
    bool ApplyTransactionDefaults();
};

} // namespace quill
