// The pool of server connections, seen through Connection objects on the throwaway cluster.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "connection/connection.h"
#include "connection/connection_pool.h"
#include "driver/driver_settings.h"
#include "protocol/zepq_conn.h"
#include "protocol_server.h"

namespace {

using quill::Connection;
using quill::DrvString;
using quill::GetConnectionPool;
using quill::GetDriverSettings;
using quill::ZePQconn;

// Reads an environment variable through the shared test helper; SetUp treats an empty PGHOST as a
// cluster that was never started, and TestConnection builds every field from these values.
std::string EnvText(const char* name) {
    return quill::testing::EnvOrEmpty(name);
}

// Builds an unopened Connection aimed at the cluster from the PG* variables. Only the password can
// be overridden, which is how a test makes a connection that must not match a pooled one.
std::unique_ptr<Connection> TestConnection(const std::string& password = EnvText("PGPASSWORD")) {
    auto connection = std::make_unique<Connection>();
    connection->server.Assign(EnvText("PGHOST").c_str());
    // atoi yields 0 for an unset or non-numeric PGPORT, so a missing port shows up as a failed
    // Open rather than a throw.
    connection->port = std::atoi(EnvText("PGPORT").c_str());
    connection->database.Assign(EnvText("PGDATABASE").c_str());
    connection->user.Assign(EnvText("PGUSER").c_str());
    connection->password.Assign(password.c_str());
    return connection;
}

class PoolTest : public ::testing::Test {
protected:
    // Driver settings are global and outlive each test, so every test starts again from room for
    // ten idle connections and a timeout of 60, whatever size an earlier case left behind.
    void SetUp() override {
        ASSERT_FALSE(EnvText("PGHOST").empty()) << "run eval \"$(scripts/pg-cluster.sh env)\"";
        GetDriverSettings().poolMaxSize = 10;
        GetDriverSettings().poolTimeout = 60;
    }
};

TEST_F(PoolTest, ReconnectTakesTheSameServerConnection) {
    auto connection = TestConnection();
    ASSERT_TRUE(connection->Open());
    // Remembered so the second Open can be shown to take this very server connection out of the
    // pool instead of opening a new one.
    ZePQconn* first = connection->serverConnection;
    time_t openedAt = connection->openedAt;
    // A server connection that was just opened has not yet been taken from the pool.
    EXPECT_EQ(connection->poolUseCount, 0);
    connection->Close();
    // Close hands the server connection to the pool instead of ending it, so exactly one waits
    // idle.
    EXPECT_EQ(GetConnectionPool().IdleCount(), 1);

    auto second = TestConnection();
    ASSERT_TRUE(second->Open());
    EXPECT_EQ(second->serverConnection, first);
    // Each take from the pool raises the use count by one, here from 0 to 1.
    EXPECT_EQ(second->poolUseCount, 1);
    // openedAt keeps the time of the first open across takes; the age limit in the next test is
    // measured from it.
    EXPECT_EQ(second->openedAt, openedAt);
    EXPECT_EQ(GetConnectionPool().IdleCount(), 0);

    // A different password is a different key.
    auto other = TestConnection("not-the-password");
    // second goes back first, so one idle connection waits that other could take if the password
    // were not part of the match.
    second->Close();
    // The wrong password fails to open, and the idle connection is left in place, so the count
    // stays 1.
    EXPECT_FALSE(other->Open());
    EXPECT_EQ(GetConnectionPool().IdleCount(), 1);
}

TEST_F(PoolTest, LimitsCloseWhatThePoolCannotKeep) {
    // One give-back per case, with the fields that decide whether the pool keeps the connection
    // forced just before Close.
    struct Case {
        const char* label;
        int32_t poolMaxSize;
        int32_t useCount;  // forced before the give-back
        time_t age;        // seconds, forced before the give-back
        bool barred;
        int32_t expectedIdle;
    };
    const Case cases[] = {
        {"kept", 10, 0, 0, false, 1},
        {"pooling off", 0, 0, 0, false, 0},
        {"reuse limit reached", 10, quill::MAX_POOL_REUSE, 0, false, 0},
        {"one below the reuse limit", 10, quill::MAX_POOL_REUSE - 1, 0, false, 1},
        {"older than the age limit", 10, 0, 60 * 60 + 1, false, 0},
        {"a server error was reported", 10, 0, 0, true, 0},
    };
    // Each case opens a fresh connection, forces its fields, closes it, counts the idle entries,
    // then empties the pool so the next case starts from zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GetDriverSettings().poolMaxSize = c.poolMaxSize;
        auto connection = TestConnection();
        ASSERT_TRUE(connection->Open());
        connection->poolUseCount = c.useCount;
        // Moving openedAt back ages the connection without waiting; the age case uses 3601
        // seconds, one second past an hour.
        connection->openedAt -= c.age;
        // A barred connection is expected to be ended at Close whatever its age and count.
        connection->poolBarred = c.barred;
        connection->Close();
        EXPECT_EQ(GetConnectionPool().IdleCount(), c.expectedIdle);
        // Empty the pool for the next case.
        auto drain = TestConnection();
        ASSERT_TRUE(drain->Open());
        drain->poolBarred = true;
        drain->Close();
        ASSERT_EQ(GetConnectionPool().IdleCount(), 0);
    }
}

TEST_F(PoolTest, ElevenGiveBacksKeepTenAndCloseTheOldest) {
    std::vector<std::unique_ptr<Connection>> connections;
    // All eleven are open at once, so none can come from the pool and each holds its own server
    // connection.
    for (int i = 0; i < 11; ++i) {
        connections.push_back(TestConnection());
        ASSERT_TRUE(connections.back()->Open());
    }
    // The first connection is also the first given back, so it is the oldest entry once all are
    // closed.
    ZePQconn* oldest = connections.front()->serverConnection;
    // With room for ten, the eleventh give-back leaves ten idle and the oldest closed.
    for (auto& connection : connections) connection->Close();
    EXPECT_EQ(GetConnectionPool().IdleCount(), 10);
    // Every take now finds one of the ten most recent server connections, never the oldest.
    for (int i = 0; i < 10; ++i) {
        // The same Connection objects are opened again; each take must come from the ten that were
        // kept.
        ASSERT_TRUE(connections[static_cast<size_t>(i)]->Open());
        EXPECT_NE(connections[static_cast<size_t>(i)]->serverConnection, oldest);
    }
    // All ten idle connections have been taken, leaving none.
    EXPECT_EQ(GetConnectionPool().IdleCount(), 0);
}

TEST_F(PoolTest, OpenTransactionIsRolledBackBeforeTheNextConnectSeesIt) {
    const std::string table = quill::testing::UniqueName("pool_rollback");
    auto connection = TestConnection();
    ASSERT_TRUE(connection->Open());
    // The table is created while autocommit is still on, so it is committed and visible to the
    // next connection even though the insert below is not.
    quill::testing::Query(connection->serverConnection, "CREATE TABLE " + table + " (id int)");
    connection->SetAutoCommit(false);
    quill::testing::Query(connection->serverConnection, "INSERT INTO " + table + " VALUES (1)");
    // A nonzero inTransaction shows the insert is still uncommitted when Close gives the
    // connection back.
    ASSERT_NE(connection->serverConnection->inTransaction, 0);
    connection->Close();

    // The next connect runs with autocommit on; it must not commit the other application's work.
    auto next = TestConnection();
    ASSERT_TRUE(next->Open());
    // A use count of 1 proves next took the same server connection, so a count of 0 below means
    // the insert was rolled back on give-back, not lost with a closed session.
    EXPECT_EQ(next->poolUseCount, 1);
    auto rows = quill::testing::Query(next->serverConnection, "SELECT count(*) FROM " + table);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "0");
    // Dropped through the pooled connection so the next run can reuse nothing of it.
    quill::testing::Query(next->serverConnection, "DROP TABLE " + table);
}

TEST_F(PoolTest, AutocommitOffRollbackUndoesAndSwitchingOnCommits) {
    const std::string table = quill::testing::UniqueName("autocommit");
    auto connection = TestConnection();
    ASSERT_TRUE(connection->Open());
    ZePQconn* server = connection->serverConnection;
    quill::testing::Query(server, "CREATE TABLE " + table + " (id int)");
    connection->SetAutoCommit(false);
    quill::testing::Query(server, "INSERT INTO " + table + " VALUES (1)");
    // Undoes the insert of 1 that autocommit off left uncommitted.
    EXPECT_EQ(connection->Rollback(), SQL_SUCCESS);
    // A second Rollback with no transaction open still returns SQL_SUCCESS.
    EXPECT_EQ(connection->Rollback(), SQL_SUCCESS);  // nothing open: nothing sent
    quill::testing::Query(server, "INSERT INTO " + table + " VALUES (2)");
    connection->SetAutoCommit(true);  // commits the open transaction
    // Switching autocommit on committed the transaction holding the insert of 2, so none stays
    // open.
    EXPECT_EQ(server->inTransaction, 0);
    auto rows = quill::testing::Query(server, "SELECT string_agg(id::text, ',') FROM " + table);
    ASSERT_EQ(rows.size(), 1u);
    // Only 2 survives: 1 was rolled back, 2 was committed by the switch.
    EXPECT_EQ(rows[0][0], "2");
    quill::testing::Query(server, "DROP TABLE " + table);
}

TEST_F(PoolTest, ATakenConnectionStartsAsANewSession) {
    using quill::testing::Query;
    auto connection = TestConnection();
    ASSERT_TRUE(connection->Open());
    ZePQconn* server = connection->serverConnection;
    // Each statement leaves one kind of session state behind: a temporary table, an advisory lock,
    // changed settings, a prepared statement and a listen.
    Query(server, "CREATE TEMP TABLE pool_left_behind (id int)");
    Query(server, "SELECT pg_catalog.pg_advisory_lock(4242)");
    Query(server, "SET search_path = pg_catalog");
    Query(server, "SET default_transaction_read_only = on");
    Query(server, "SET hvquill.inline_result_limit = 0");
    Query(server, "PREPARE pool_app_statement AS SELECT 1");
    Query(server, "LISTEN pool_channel");
    connection->Close();

    auto next = TestConnection();
    ASSERT_TRUE(next->Open());
    // Asserting identity makes the checks below about a reset of the same session, not about a
    // brand new one.
    ASSERT_EQ(next->serverConnection, server);  // the same server connection, reset
    // One row, one column per leftover: whether the temporary table is gone, advisory locks still
    // held, three settings, the names of prepared statements and the number of listened channels.
    auto rows =
        Query(server,
              "SELECT pg_catalog.to_regclass('pg_temp.pool_left_behind') IS NULL, "
              "(SELECT pg_catalog.count(*) FROM pg_catalog.pg_locks WHERE locktype = 'advisory' "
              "AND pid = pg_catalog.pg_backend_pid()), "
              "pg_catalog.current_setting('search_path'), "
              "pg_catalog.current_setting('default_transaction_read_only'), "
              "pg_catalog.current_setting('hvquill.inline_result_limit'), "
              "(SELECT pg_catalog.string_agg(name, ',' ORDER BY name) "
              "FROM pg_catalog.pg_prepared_statements), "
              "(SELECT pg_catalog.count(*) FROM pg_catalog.pg_listening_channels())");
    ASSERT_EQ(rows.size(), 1u);
    // No temporary table, no advisory lock, the default search_path and read-only off, 8kB for the
    // custom setting, only the five hvquill_call_ statements and no channel; pool_app_statement is
    // not among the names.
    const std::vector<std::string> expected = {
        "t",
        "0",
        "\"$user\", public",
        "off",
        "8kB",
        "hvquill_call_stmtexecute,hvquill_call_stmtfetch,hvquill_call_stmtgetchunk,"
        "hvquill_call_stmtgetdata,hvquill_call_stmtprepare",
        "0"};
    EXPECT_EQ(rows[0], expected);
    // Writing works again, and the name of the dropped temporary table is free.
    Query(server, "CREATE TEMP TABLE pool_left_behind (id int)");
}

TEST_F(PoolTest, AConnectionWhoseServerWentAwayIsNeverHandedOut) {
    using quill::testing::Query;
    // A separate protocol-level connection outside the pool, used to end the backends of the
    // pooled ones.
    auto admin = quill::testing::OpenServer();
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<std::string> pids;
    for (int i = 0; i < 3; ++i) {
        connections.push_back(TestConnection());
        ASSERT_TRUE(connections.back()->Open());
        // The backend pid names the server process behind each connection, so the connects below
        // can be matched against them.
        pids.push_back(Query(connections.back()->serverConnection,
                             "SELECT pg_catalog.pg_backend_pid()")[0][0]);
    }
    for (auto& connection : connections) connection->Close();
    ASSERT_EQ(GetConnectionPool().IdleCount(), 3);
    // Two of the three backends end while their connections wait in the pool.
    Query(admin.get(), "SELECT pg_catalog.pg_terminate_backend(" + pids[0] +
                           ", 5000), pg_catalog.pg_terminate_backend(" + pids[2] + ", 5000)");

    // Every connect succeeds and its first statement too: the dead ones were closed, the
    // live one handed out, and then a new one opened.
    std::vector<std::string> seen;
    // Each connect is barred before closing, so no connection returns to the pool and every later
    // Open must use what the pool still had or open anew.
    for (int i = 0; i < 3; ++i) {
        auto connection = TestConnection();
        ASSERT_TRUE(connection->Open());
        auto rows = Query(connection->serverConnection, "SELECT pg_catalog.pg_backend_pid()");
        ASSERT_EQ(rows.size(), 1u);
        seen.push_back(rows[0][0]);
        connection->poolBarred = true;  // keep the pool empty for the next connect
        connection->Close();
    }
    // The first connect gets the surviving middle connection after the dead ones are dropped.
    EXPECT_EQ(seen[0], pids[1]);
    // The second connect is a new backend, neither of the ended ones.
    EXPECT_NE(seen[1], pids[0]);
    EXPECT_NE(seen[1], pids[2]);
    EXPECT_EQ(GetConnectionPool().IdleCount(), 0);
}

// Each value goes in single quotes with a backslash before any backslash or quote: u'x becomes
// 'u\'x', and p\w' host='evil stays one quoted password whose host text is never read as its own
// keyword. connectOptions follows port unquoted.
TEST(ConnInfo, ValuesAreEscapedAndOptionsAppended) {
    Connection connection;
    connection.database.Assign("db");
    connection.user.Assign("u'x");
    connection.password.Assign("p\\w' host='evil");
    connection.server.Assign("h");
    connection.port = 5432;
    connection.connectOptions.Assign("sslmode=disable");
    EXPECT_STREQ(connection.ConnInfo().CStr(),
                 "dbname='db' user='u\\'x' password='p\\\\w\\' host=\\'evil' host='h' "
                 "port='5432' sslmode=disable");
}

}  // namespace
