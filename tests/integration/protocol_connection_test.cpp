// Server connections of the protocol layer against the test cluster: opening (and how its
// failures read as diagnostics), and the transaction bookkeeping.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "connection/remote_error.h"
#include "driver/diagnostics.h"
#include "protocol/pq_call.h"
#include "protocol_server.h"

using namespace quill;
using namespace quill::testing;

namespace {

// The record ReportRemoteError leaves on a connection slot for this server connection.
std::string ReportedText(ZePQconn* conn, bool* poolBarred = nullptr) {
    std::recursive_mutex lock;
    bool barred = false;
    DiagnosticSlot slot;
    if (!ReportRemoteError(lock, barred, conn, slot)) return "<nothing posted>";
    if (poolBarred != nullptr) *poolBarred = barred;
    return slot.errorMessage.CStr();
}

// Runs plain SQL with libpq itself (the database may lack the extension); the first column of
// every row.
std::vector<std::string> Plain(ZePQconn* conn, const std::string& sql) {
    pq::ResultHolder result = pq::Exec(conn, sql.c_str());
    EXPECT_NE(pq::OutcomeOf(result.get()), pq::Outcome::kFailed)
        << sql << ": " << ZePQconn_LibpqMessage(conn);
    std::vector<std::string> values;
    for (int r = 0; r < PQntuples(result.get()); ++r)
        values.push_back(PQgetvalue(result.get(), r, 0));
    return values;
}

}  // namespace

TEST(ProtocolConnection, OpenSucceedsWithEveryFunctionFound) {
    ConnPtr conn = OpenServer();
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->autocommit, 1);
    EXPECT_EQ(conn->inTransaction, 0);
    EXPECT_STREQ(conn->message, "");
    // The scrolling functions are looked for too; an extension without them still serves.
    for (int i = 0; i < (conn->canScroll ? kZePQFunctionCount : kZePQRequiredFunctionCount); ++i) {
        EXPECT_NE(conn->functionOids[i], 0) << kZePQFunctionNames[i];
        // The single lookup agrees with the batched one of opening.
        EXPECT_EQ(ZePQconn_FunctionOid(conn.get(), kZePQFunctionNames[i]), conn->functionOids[i]);
    }
    EXPECT_EQ(conn->status, ZEPQ_CONNSTATUS_OK);
    EXPECT_EQ(ReportedText(conn.get()), "<nothing posted>");
    // Opening asked for small results inline; the extension took the setting up when its library
    // loaded, without another exchange of opening's.
    EXPECT_EQ(Query(conn.get(), "SELECT current_setting('hvquill.inline_result_limit')"),
              (Rows{{"8kB"}}));

    EXPECT_EQ(ZePQconn_FunctionOid(conn.get(), "ZePQsupp_NoSuchFunction"), -1);
    EXPECT_EQ(conn->status, ZEPQ_CONNSTATUS_ERROR);
    EXPECT_STREQ(conn->message, "Function \"ZePQsupp_NoSuchFunction\" does not exist");
    // Overloads count as missing.
    EXPECT_EQ(ZePQconn_FunctionOid(conn.get(), "abs"), -1);
    EXPECT_STREQ(conn->message, "Function \"abs\" does not exist");
    EXPECT_EQ(ZePQconn_FunctionOid(conn.get(), "it's"), -1);
}

TEST(ProtocolConnection, OpenFailuresAndHowTheyAreReported) {
    struct Case {
        const char* what;
        std::string conninfo;
        int32_t status;
        const char* message;   // the connection's own message
        uint32_t roundTrips;   // connect, then at most one lookup
        const char* reported;  // start of the posted text; libpq's text follows when detail is null
    };
    const Case cases[] = {
        {"refusing host", "host=127.0.0.1 port=1 connect_timeout=5", ZEPQ_CONNSTATUS_ERROR_LIBPQ,
         "", 1, "[Velquor Quillbase]libPQ Connection Error: "},
        {"database without the extension", Conninfo(EnvOrEmpty("QUILL_PG_DB_NOEXT")),
         ZEPQ_CONNSTATUS_ERROR, "Function \"ZePQsupp_StmtAlloc\" does not exist", 2,
         "[Velquor Quillbase]Connection Error: Function \"ZePQsupp_StmtAlloc\" does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnPtr conn(ZePQconn_Open(c.conninfo.c_str()));
        ASSERT_NE(conn, nullptr);
        EXPECT_EQ(conn->status, c.status);
        EXPECT_STREQ(conn->message, c.message);
        EXPECT_EQ(conn->roundTrips, c.roundTrips);
        EXPECT_EQ(conn->autocommit, 0);
        EXPECT_EQ(conn->inTransaction, 0);
        for (int i = 1; i < kZePQFunctionCount; ++i) EXPECT_EQ(conn->functionOids[i], 0);
        bool poolBarred = false;
        const std::string reported = ReportedText(conn.get(), &poolBarred);
        EXPECT_TRUE(poolBarred);
        if (c.status == ZEPQ_CONNSTATUS_ERROR_LIBPQ) {
            // libpq's own text, passed on unchanged
            const std::string libpq = ZePQconn_LibpqMessage(conn.get());
            EXPECT_NE(libpq.find("refused"), std::string::npos) << libpq;
            EXPECT_EQ(reported, c.reported + libpq);
        } else {
            EXPECT_EQ(reported, c.reported);
        }
    }
}

// Functions of the extension's names created by an ordinary role in a schema of its own: in a
// database without the extension they must not be taken for it (they would receive every SQL text
// and parameter), and beside the installed extension they must neither be called nor make the
// lookup fail.
TEST(ProtocolConnection, OnlyTheInstalledExtensionsFunctionsAreCalled) {
    const std::string schema = UniqueName("impostor");
    std::string create = "CREATE SCHEMA " + schema + "; ";
    for (int i = 0; i < kZePQFunctionCount; ++i) {
        create += "CREATE FUNCTION " + schema + ".\"" + kZePQFunctionNames[i] +
                  "\"() RETURNS int4 LANGUAGE sql AS 'SELECT 1'; ";
    }
    struct Case {
        const char* what;
        std::string database;
        int32_t status;
        const char* message;
    };
    const Case cases[] = {
        {"database without the extension", EnvOrEmpty("QUILL_PG_DB_NOEXT"), ZEPQ_CONNSTATUS_ERROR,
         "Function \"ZePQsupp_StmtAlloc\" does not exist"},
        {"beside the extension", EnvOrEmpty("PGDATABASE"), ZEPQ_CONNSTATUS_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnPtr admin(ZePQconn_Open(Conninfo(c.database).c_str()));
        ASSERT_NE(admin, nullptr);
        Plain(admin.get(), "DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        Plain(admin.get(), create);
        // Even first on the search path.
        const std::string conninfo =
            Conninfo(c.database) + " options='-csearch_path=" + schema + ",public'";
        ConnPtr conn(ZePQconn_Open(conninfo.c_str()));
        ASSERT_NE(conn, nullptr);
        EXPECT_EQ(conn->status, c.status);
        EXPECT_STREQ(conn->message, c.message);
        if (c.status == ZEPQ_CONNSTATUS_OK) {
            const std::vector<std::string> impostors =
                Plain(admin.get(),
                      "SELECT p.oid FROM pg_proc p JOIN pg_namespace n ON "
                      "n.oid = p.pronamespace WHERE n.nspname = '" +
                          schema + "'");
            for (int i = 0; i < kZePQFunctionCount; ++i) {
                for (const std::string& oid : impostors) {
                    EXPECT_NE(std::to_string(static_cast<uint32_t>(conn->functionOids[i])), oid);
                }
            }
            // Calls still reach the extension.
            int32_t inTransaction = -1;
            EXPECT_TRUE(pq::CallInt(conn.get(), kXactStatus, nullptr, 0, &inTransaction));
            EXPECT_EQ(inTransaction, 0);
            ZePQstmt* stmt = ZePQstmt_New(conn.get());
            ZePQstmt_SetText(stmt, "SELECT 41 + 1");
            EXPECT_EQ(ZePQstmt_Execute(stmt, nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
            ZePQstmt_Free(stmt);
        }
        Plain(admin.get(), "DROP SCHEMA " + schema + " CASCADE");
    }
}

// A byte reply is measured before it is copied: one longer than the caller's buffer fails the
// exchange and leaves the buffer and the memory around it alone.
TEST(ProtocolConnection, AReplyLongerThanTheBufferFailsWithoutBeingCopied) {
    ConnPtr conn = OpenServer();
    ASSERT_NE(conn, nullptr);
    ZePQstmt* stmt = ZePQstmt_New(conn.get());
    ZePQstmt_SetText(stmt, "SELECT repeat('x', 5000) AS wide_column_name_for_the_block");
    ASSERT_EQ(ZePQstmt_Prepare(stmt), ZEPQ_STMTSTATUS_PREPARED);
    PQArgBlock id = pq::IntArg(stmt->statementId);
    int32_t ready = 0;
    ASSERT_TRUE(pq::CallInt(conn.get(), kStmtDescribe, &id, 1, &ready));
    ASSERT_GT(ready, 8);

    struct {
        char before[8];
        char buffer[8];
        char after[8];
    } guarded;
    std::memset(&guarded, 'g', sizeof guarded);
    int32_t received = -1;
    EXPECT_FALSE(pq::CallBytes(conn.get(), kStmtGetData, nullptr, 0, guarded.buffer,
                               sizeof guarded.buffer, &received));
    EXPECT_EQ(received, 0);
    for (char c : std::string(reinterpret_cast<char*>(&guarded), sizeof guarded)) {
        EXPECT_EQ(c, 'g');
    }
    const std::string why = ZePQconn_LibpqMessage(conn.get());
    EXPECT_NE(why.find("ZePQsupp_StmtGetData"), std::string::npos) << why;
    EXPECT_NE(why.find("more than the 8 expected"), std::string::npos) << why;

    // The connection goes on; a prepared call that went missing is prepared again.
    Plain(conn.get(), "DEALLOCATE ALL");
    ZePQstmt_SetText(stmt, "SELECT 'still here'");
    EXPECT_EQ(ZePQstmt_Execute(stmt, nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    EXPECT_EQ(stmt->rowsInData, 1);
    EXPECT_STREQ(ZePQconn_LibpqMessage(conn.get()), "");
    ZePQstmt_Free(stmt);
}

class ProtocolTransactions : public ::testing::Test {
protected:
    void SetUp() override {
        conn = OpenServer();
        observer = OpenServer();
        ASSERT_TRUE(conn && observer && conn->status == 0 && observer->status == 0);
        table = UniqueName("proto_xact");
        Query(conn.get(), "DROP TABLE IF EXISTS " + table);
        // Deferred uniqueness lets a COMMIT fail.
        Query(conn.get(),
              "CREATE TABLE " + table + " (id int UNIQUE DEFERRABLE INITIALLY DEFERRED)");
    }
    void TearDown() override {
        if (observer) Query(observer.get(), "DROP TABLE IF EXISTS " + table);
    }
    // Rows of the table as another session sees them.
    size_t Visible() { return Query(observer.get(), "SELECT id FROM " + table).size(); }
    void Insert(int id) {
        Query(conn.get(), "INSERT INTO " + table + " VALUES (" + std::to_string(id) + ")");
    }

    ConnPtr conn;
    ConnPtr observer;
    std::string table;
};

TEST_F(ProtocolTransactions, NothingOpenSendsNothingAndReturnsTheStatus) {
    for (int32_t leftOver : {ZEPQ_CONNSTATUS_OK, ZEPQ_CONNSTATUS_ERROR_LIBPQ}) {
        conn->status = leftOver;
        const uint32_t before = conn->roundTrips;
        EXPECT_EQ(ZePQconn_Commit(conn.get()), leftOver);
        EXPECT_EQ(ZePQconn_Rollback(conn.get()), leftOver);
        // off and on again with nothing in between
        ZePQconn_SetAutocommit(conn.get(), 0);
        ZePQconn_SetAutocommit(conn.get(), 1);
        ZePQconn_SetAutocommit(conn.get(), 7);  // same mode, as booleans
        EXPECT_EQ(conn->roundTrips, before);
        EXPECT_EQ(conn->status, leftOver);
    }
}

TEST_F(ProtocolTransactions, ManualCommitBeginsLazilyAndEndsWithCommitRollbackOrAutocommit) {
    struct Case {
        const char* ending;
        size_t visibleAfter;
    };
    const Case cases[] = {{"commit", 1}, {"rollback", 0}, {"autocommit on", 1}, {"close", 0}};
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        Query(observer.get(), "DELETE FROM " + table);
        ZePQconn_SetAutocommit(conn.get(), 0);
        EXPECT_EQ(conn->inTransaction, 0);  // nothing begun yet
        Insert(++id);
        EXPECT_EQ(conn->inTransaction, 1);
        EXPECT_EQ(Visible(), 0u);
        const std::string ending = c.ending;
        if (ending == "commit") {
            EXPECT_EQ(ZePQconn_Commit(conn.get()), 0);
        } else if (ending == "rollback") {
            EXPECT_EQ(ZePQconn_Rollback(conn.get()), 0);
        } else if (ending == "autocommit on") {
            ZePQconn_SetAutocommit(conn.get(), 1);
            EXPECT_EQ(conn->autocommit, 1);
        } else {
            // Closing sends neither COMMIT nor ROLLBACK: the work ends with the connection.
            conn.reset();
            EXPECT_EQ(Visible(), c.visibleAfter);
            conn = OpenServer();
            continue;
        }
        EXPECT_EQ(conn->inTransaction, 0);
        EXPECT_EQ(Visible(), c.visibleAfter);
    }
}

// A failed COMMIT is reported as the failure it is, once; the server has ended the transaction
// and the connection follows it, so the statements after it run on.
TEST_F(ProtocolTransactions, FailedCommitIsReportedOnceAndTheServersStateFollowed) {
    ZePQconn_SetAutocommit(conn.get(), 0);
    Insert(1);
    Insert(1);  // the duplicate is found at COMMIT
    EXPECT_EQ(ZePQconn_Commit(conn.get()), ZEPQ_CONNSTATUS_ERROR_LIBPQ);
    EXPECT_EQ(conn->status, ZEPQ_CONNSTATUS_ERROR_LIBPQ);
    EXPECT_EQ(conn->inTransaction, 0);
    const std::string reported = ReportedText(conn.get());
    EXPECT_EQ(reported.rfind("[Velquor Quillbase]libPQ Connection Error: ERROR:", 0), 0u)
        << reported;
    EXPECT_NE(reported.find("duplicate key"), std::string::npos) << reported;
    EXPECT_EQ(ReportedText(conn.get()), "<nothing posted>");

    const uint32_t before = conn->roundTrips;
    EXPECT_EQ(ZePQconn_Rollback(conn.get()), ZEPQ_CONNSTATUS_OK);
    EXPECT_EQ(conn->roundTrips, before);
    EXPECT_EQ(Visible(), 0u);
    Insert(2);
    EXPECT_EQ(ZePQconn_Commit(conn.get()), ZEPQ_CONNSTATUS_OK);
    EXPECT_EQ(Visible(), 1u);
}

// COMMIT of a transaction in which a statement failed is answered with ROLLBACK: nothing was
// committed, and that is a failure. Switching autocommit on reports its COMMIT's failure too.
TEST_F(ProtocolTransactions, CommitThatRolledBackOrFailedIsAFailure) {
    for (const bool throughAutocommit : {false, true}) {
        SCOPED_TRACE(throughAutocommit ? "autocommit on" : "commit");
        ZePQconn_SetAutocommit(conn.get(), 0);
        Insert(7);
        std::unique_ptr<ZePQstmt, StmtFreer> bad(ZePQstmt_New(conn.get()));
        ZePQstmt_SetText(bad.get(), "SELECT 1 / 0");
        EXPECT_NE(ZePQstmt_Execute(bad.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
        const int32_t result =
            throughAutocommit ? ZePQconn_SetAutocommit(conn.get(), 1) : ZePQconn_Commit(conn.get());
        EXPECT_EQ(result, ZEPQ_CONNSTATUS_ERROR_LIBPQ);
        EXPECT_EQ(conn->inTransaction, 0);
        EXPECT_EQ(ReportedText(conn.get()),
                  "[Velquor Quillbase]libPQ Connection Error: COMMIT was answered with ROLLBACK: "
                  "a statement of the transaction had failed, and nothing was committed");
        EXPECT_EQ(Visible(), 0u);
        ZePQconn_SetAutocommit(conn.get(), 1);
    }
}

// The connection learns the transaction state from every exchange: a transaction opened by the
// application's own text is known, and a transaction setting in manual-commit mode acts on the
// transaction the driver keeps open.
TEST_F(ProtocolTransactions, TransactionStateIsLearntFromEveryExchange) {
    std::unique_ptr<ZePQstmt, StmtFreer> stmt(ZePQstmt_New(conn.get()));
    ZePQstmt_SetText(stmt.get(), ("BEGIN; INSERT INTO " + table + " VALUES (3)").c_str());
    ASSERT_EQ(ZePQstmt_Execute(stmt.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    EXPECT_EQ(conn->inTransaction, 1);
    EXPECT_EQ(Visible(), 0u);
    EXPECT_EQ(ZePQconn_Commit(conn.get()), ZEPQ_CONNSTATUS_OK);
    EXPECT_EQ(Visible(), 1u);

    ZePQconn_SetAutocommit(conn.get(), 0);
    ZePQstmt_SetText(stmt.get(), "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");
    ASSERT_EQ(ZePQstmt_Execute(stmt.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    EXPECT_EQ(conn->inTransaction, 1);
    EXPECT_EQ(Query(conn.get(), "SHOW transaction_isolation"), (Rows{{"serializable"}}));
    EXPECT_EQ(ZePQconn_Rollback(conn.get()), ZEPQ_CONNSTATUS_OK);
    // Transaction control itself begins nothing first.
    ZePQstmt_SetText(stmt.get(), "/* c */ START TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    ASSERT_EQ(ZePQstmt_Execute(stmt.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    EXPECT_EQ(Query(conn.get(), "SHOW transaction_isolation"), (Rows{{"repeatable read"}}));
    EXPECT_EQ(ZePQconn_Rollback(conn.get()), ZEPQ_CONNSTATUS_OK);
    ZePQconn_SetAutocommit(conn.get(), 1);
}

TEST_F(ProtocolTransactions, CommitAndRollbackCloseOpenCursorsFirst) {
    for (auto end : {ZePQconn_Commit, ZePQconn_Rollback}) {
        ZePQconn_SetAutocommit(conn.get(), 0);
        std::unique_ptr<ZePQstmt, StmtFreer> a(ZePQstmt_New(conn.get()));
        std::unique_ptr<ZePQstmt, StmtFreer> b(ZePQstmt_New(conn.get()));
        std::unique_ptr<ZePQstmt, StmtFreer> idle(ZePQstmt_New(conn.get()));
        for (ZePQstmt* s : {a.get(), b.get()}) {
            ZePQstmt_SetText(s, "SELECT g FROM generate_series(1, 500) g");
            ASSERT_EQ(ZePQstmt_Execute(s, nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
            ASSERT_NE(s->serverCursor, nullptr);
        }
        ASSERT_EQ(ZePQstmt_Fetch(a.get(), 10, nullptr), 10);
        const uint32_t before = conn->roundTrips;
        EXPECT_EQ(end(conn.get()), ZEPQ_CONNSTATUS_OK);
        // one close per open cursor, then the command
        EXPECT_EQ(conn->roundTrips, before + 3);
        EXPECT_EQ(a->serverCursor, nullptr);
        EXPECT_EQ(b->serverCursor, nullptr);
        EXPECT_EQ(a->status, ZEPQ_STMTSTATUS_EXECUTED);
        // Both lost their cursors before the last row: a fetch fails rather than read as the end.
        EXPECT_EQ(ZePQstmt_Fetch(a.get(), 10, nullptr), -1);
        EXPECT_EQ(a->status, ZEPQ_STMTSTATUS_ERROR_EXEC);
        EXPECT_EQ(ZePQstmt_Fetch(b.get(), 10, nullptr), -1);
    }
}

TEST_F(ProtocolTransactions, StatementsThatControlTransactionsAreTracked) {
    // The application's own BEGIN and COMMIT run directly; the server tells the state after each.
    std::unique_ptr<ZePQstmt, StmtFreer> s(ZePQstmt_New(conn.get()));
    struct Step {
        const char* sql;
        int32_t inTransaction;
    };
    const Step steps[] = {{"BEGIN", 1}, {"COMMIT", 0}, {"START TRANSACTION", 1}, {"ROLLBACK", 0}};
    for (const Step& step : steps) {
        ZePQstmt_SetText(s.get(), step.sql);
        EXPECT_EQ(ZePQstmt_Execute(s.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED) << step.sql;
        EXPECT_TRUE(s->kind == kZePQKindDirect || s->kind == kZePQKindDirectOther) << s->kind;
        EXPECT_EQ(conn->inTransaction, step.inTransaction) << step.sql;
    }
}
