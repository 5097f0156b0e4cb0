// The diagnostic slot, the texts ReportRemoteError builds from server-layer status codes, and
// the reading side of SQLError.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>

#include "connection/remote_error.h"
#include "driver/diagnostics.h"
#include "protocol/zepq_conn.h"
#include "protocol/zepq_stmt.h"

using namespace quill;

namespace {

struct Read {
    SQLRETURN rc;
    std::string state;
    std::string message;
    SQLSMALLINT length;
    SQLINTEGER native;
};

Read Take(DiagnosticSlot* statement, DiagnosticSlot* connection, SQLSMALLINT size = 512) {
    SQLCHAR state[6];
    SQLCHAR message[512];
    std::memset(message, 'x', sizeof message);
    Read r{};
    r.native = 77;
    r.length = -9;
    r.rc = TakeDiagnostic(statement, connection, state, &r.native, message, size, &r.length);
    r.state = reinterpret_cast<char*>(state);
    r.message = reinterpret_cast<char*>(message);
    return r;
}

}  // namespace

TEST(DiagnosticSlot, PostReplacesTheRecordAndPrefixesTheText) {
    DiagnosticSlot slot;
    EXPECT_FALSE(slot.hasError);
    slot.PostError(DrvString("01004"), DrvString("first"));
    slot.PostGeneralError(DrvString("Not connected"));
    EXPECT_TRUE(slot.hasError);
    EXPECT_STREQ(slot.errorState.CStr(), "HY000");
    EXPECT_STREQ(slot.errorMessage.CStr(), "[Velquor Quillbase]Not connected");
    slot.Clear();
    EXPECT_FALSE(slot.hasError);
    EXPECT_TRUE(slot.errorState.IsNull());
    EXPECT_TRUE(slot.errorMessage.IsNull());
}

TEST(ReportRemoteError, EveryLabelOfBothTables) {
    ZePQconn server{};
    ZePQstmt remote{};
    struct Case {
        int32_t statementStatus;  // -99: no remote statement given
        int32_t connectionStatus;
        const char* text;  // null: nothing posted
    };
    const Case cases[] = {
        {ZEPQ_STMTSTATUS_UNPREPARED, 0, nullptr},
        {ZEPQ_STMTSTATUS_PREPARED, 0, nullptr},
        {ZEPQ_STMTSTATUS_EXECUTED, 0, nullptr},
        {ZEPQ_STMTSTATUS_NEEDDATA, 0, "Unknown statement error"},
        {ZEPQ_STMTSTATUS_ERROR_ALLOC, 0, "Statement Allocation Error"},
        {ZEPQ_STMTSTATUS_ERROR_NEEDQUERY, 0, "ZEPQ_STMTSTATUS_ERROR_NEEDQUERY"},
        {ZEPQ_STMTSTATUS_ERROR_PARAMS, 0, "Parameter Mismatch Error"},
        {ZEPQ_STMTSTATUS_ERROR_PARSE, 0, "Parse Error"},
        {ZEPQ_STMTSTATUS_ERROR_EXEC, 0, "Execution Error"},
        {ZEPQ_STMTSTATUS_ERROR_DESCRIBE, 0, "Describe Error"},
        {ZEPQ_STMTSTATUS_ERROR_CLOSE, 0, "Unknown statement error"},
        {42, 0, "Unknown statement error"},
        // the statement's label wins over the connection's
        {ZEPQ_STMTSTATUS_ERROR_EXEC, 2, "Execution Error"},
        // a statement without error falls through to the connection
        {ZEPQ_STMTSTATUS_EXECUTED, 1, "Connection Error"},
        {-99, 1, "Connection Error"},
        {-99, 2, "libPQ Connection Error"},
        {-99, 3, "Error trying to connect to database"},
        {-99, -1, "Error trying to connect to database"},
        {-99, 0, nullptr},
    };
    for (const Case& c : cases) {
        std::recursive_mutex lock;
        bool poolBarred = false;
        DiagnosticSlot connectionSlot;
        DiagnosticSlot statementSlot;
        server.status = c.connectionStatus;
        remote.status = c.statementStatus;
        ZePQstmt* given = c.statementStatus == -99 ? nullptr : &remote;
        const bool posted =
            ReportRemoteError(lock, poolBarred, &server, connectionSlot, &statementSlot, given);
        EXPECT_EQ(posted, c.text != nullptr) << c.statementStatus << "/" << c.connectionStatus;
        EXPECT_EQ(poolBarred, posted);
        EXPECT_FALSE(connectionSlot.hasError);  // a statement was given: its slot gets the record
        EXPECT_EQ(statementSlot.hasError, posted);
        if (c.text != nullptr) {
            // no message and no libpq connection: the label alone
            EXPECT_EQ(std::string(statementSlot.errorMessage.CStr()),
                      std::string("[Velquor Quillbase]") + c.text);
            EXPECT_STREQ(statementSlot.errorState.CStr(), "HY000");
        }
    }
}

TEST(ReportRemoteError, DetailAndTargetSlot) {
    ZePQconn server{};
    ZePQstmt remote{};
    std::recursive_mutex lock;
    bool poolBarred = false;
    DiagnosticSlot connectionSlot;
    DiagnosticSlot statementSlot;

    // The connection's own message is the detail; without a statement the connection gets it.
    server.status = ZEPQ_CONNSTATUS_ERROR;
    std::strcpy(server.message, "Function \"ZePQsupp_StmtAlloc\" does not exist");
    EXPECT_TRUE(ReportRemoteError(lock, poolBarred, &server, connectionSlot));
    EXPECT_STREQ(connectionSlot.errorMessage.CStr(),
                 "[Velquor Quillbase]Connection Error: Function \"ZePQsupp_StmtAlloc\" does not "
                 "exist");
    EXPECT_TRUE(poolBarred);

    // A remote statement in status 5 gets its label with the detail appended.
    remote.status = ZEPQ_STMTSTATUS_ERROR_NEEDQUERY;
    EXPECT_TRUE(
        ReportRemoteError(lock, poolBarred, &server, connectionSlot, &statementSlot, &remote));
    EXPECT_STREQ(statementSlot.errorMessage.CStr(),
                 "[Velquor Quillbase]ZEPQ_STMTSTATUS_ERROR_NEEDQUERY: Function "
                 "\"ZePQsupp_StmtAlloc\" does not exist");

    // A statement given without a remote statement: the connection's status, the statement's slot.
    DiagnosticSlot plainStatement;
    EXPECT_TRUE(ReportRemoteError(lock, poolBarred, &server, connectionSlot, &plainStatement));
    EXPECT_TRUE(plainStatement.hasError);

    // No server connection and no statement label: nothing is posted, nothing barred.
    bool untouched = false;
    DiagnosticSlot empty;
    EXPECT_FALSE(ReportRemoteError(lock, untouched, nullptr, empty));
    EXPECT_FALSE(untouched);
    EXPECT_FALSE(empty.hasError);
}

TEST(TakeDiagnostic, StatementBeforeConnectionThenNothing) {
    DiagnosticSlot statement;
    DiagnosticSlot connection;
    statement.PostGeneralError(DrvString("first post"));
    statement.PostError(DrvString("01S02"), DrvString("on the statement"));
    connection.PostGeneralError(DrvString("on the connection"));

    Read r = Take(&statement, &connection);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.state, "01S02");
    EXPECT_EQ(r.message, "[Velquor Quillbase]on the statement");  // only the second post
    EXPECT_EQ(r.length, static_cast<SQLSMALLINT>(r.message.size()));
    EXPECT_EQ(r.native, 0);

    r = Take(&statement, &connection);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.message, "[Velquor Quillbase]on the connection");

    r = Take(&statement, &connection);
    EXPECT_EQ(r.rc, SQL_NO_DATA_FOUND);
    EXPECT_EQ(r.state, "00000");
    EXPECT_EQ(r.message, "<no error message>");
    EXPECT_EQ(r.length, 18);
    EXPECT_EQ(r.native, 0);

    // Reading clears the flag only; the texts stay until the next post.
    EXPECT_STREQ(statement.errorState.CStr(), "01S02");
    // A connection handle that failed its check arrives as null and is ignored.
    connection.PostGeneralError(DrvString("not read"));
    EXPECT_EQ(Take(nullptr, nullptr).rc, SQL_NO_DATA_FOUND);
    EXPECT_TRUE(connection.hasError);
}

TEST(TakeDiagnostic, TruncatesToTheBufferAndReportsTheFullLength) {
    const std::string full = "[Velquor Quillbase]Execution Error";
    struct Case {
        SQLSMALLINT size;
        std::string expected;  // what the buffer holds
    };
    const Case cases[] = {
        {10, full.substr(0, 9)},
        {1, ""},
        {static_cast<SQLSMALLINT>(full.size()), full.substr(0, full.size() - 1)},
        {static_cast<SQLSMALLINT>(full.size() + 1), full},
        {512, full},
    };
    for (const Case& c : cases) {
        DiagnosticSlot slot;
        slot.PostGeneralError(DrvString("Execution Error"));
        Read r = Take(&slot, nullptr, c.size);
        EXPECT_EQ(r.rc, SQL_SUCCESS);  // cut without a warning
        EXPECT_EQ(r.message, c.expected) << "size " << c.size;
        EXPECT_EQ(r.length, static_cast<SQLSMALLINT>(full.size()));
    }
    // Size 0 or negative: the message buffer is not written at all; null outputs are skipped.
    for (SQLSMALLINT size : {0, -1}) {
        DiagnosticSlot slot;
        slot.PostGeneralError(DrvString("x"));
        char guard[4] = {'g', 'g', 'g', 'g'};
        SQLSMALLINT length = 0;
        EXPECT_EQ(TakeDiagnostic(&slot, nullptr, nullptr, nullptr,
                                 reinterpret_cast<SQLCHAR*>(guard), size, &length),
                  SQL_SUCCESS);
        EXPECT_EQ(std::string(guard, 4), "gggg");
        EXPECT_EQ(length, 20);
    }
}
