// What the server says reaches the application through the Driver Manager: the server's own
// SQLSTATE of a failure (for ODBC 3 and ODBC 2 applications), notices and warnings as
// SQL_SUCCESS_WITH_INFO with "01000", and row counts of results read from a cursor.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "odbc_session.h"

namespace quill {
namespace {

using testing::DiagRecords;
using testing::OdbcConnection;
using testing::OdbcSession;
using testing::Succeeded;
using testing::TakeError;
using testing::Text;
using testing::UniqueObjectName;

class ServerAnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
    }

    void TearDown() override {
        if (stmt == SQL_NULL_HSTMT) return;
        SQLFreeStmt(stmt, SQL_CLOSE);
        for (const std::string& sql : cleanup) SQLExecDirect(stmt, Text(sql), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    SQLRETURN Run(const std::string& sql) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQLExecDirect(stmt, Text(sql), SQL_NTS);
    }

    void Exec(const std::string& sql) {
        ASSERT_TRUE(Succeeded(Run(sql), SQL_HANDLE_STMT, stmt)) << sql;
    }

    std::string NewTable(const std::string& columns) {
        const std::string table = UniqueObjectName("answers");
        Exec("CREATE TABLE " + table + " (" + columns + ")");
        cleanup.push_back("DROP TABLE IF EXISTS " + table);
        return table;
    }

    void SetAutocommit(bool on) {
        ASSERT_TRUE(Succeeded(
            SQLSetConnectAttr(
                odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
            SQL_HANDLE_DBC, odbc.dbc));
    }

    SQLLEN RowCount() {
        SQLLEN count = -2;
        EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
        return count;
    }

    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::vector<std::string> cleanup;
};

TEST_F(ServerAnswersTest, FailuresCarryTheServersState) {
    const std::string table = NewTable("k int PRIMARY KEY, v int CHECK (v > 0)");
    Exec("INSERT INTO " + table + " VALUES (1, 1)");
    struct Case {
        std::string sql;
        const char* state;
        const char* words;  // in the server's message, which reaches the application unchanged
    };
    const Case cases[] = {
        {"INSERT INTO " + table + " VALUES (1, 2)", "23505", "duplicate key value"},
        {"INSERT INTO " + table + " VALUES (2, -1)", "23514", "violates check constraint"},
        {"INSERT INTO " + table + " VALUES (NULL, 1)", "23502", "null value"},
        {"SELEC 1", "42601", "syntax error"},
        {"SELECT * FROM no_such_table_anywhere", "42P01", "does not exist"},
        {"SELECT 1/0", "22012", "division by zero"},
        {"SELECT 'x'::int", "22P02", "invalid input syntax"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_EQ(Run(c.sql), SQL_ERROR);
        const auto records = DiagRecords(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].state, c.state);
        EXPECT_EQ(records[0].message.rfind("[Velquor Quillbase]", 0), 0U) << records[0].message;
        EXPECT_NE(records[0].message.find(c.words), std::string::npos) << records[0].message;
    }
    // A failure the driver finds itself has no server state.
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(stmt, Text("SELECT ?"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_ERROR);
    const auto records = DiagRecords(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].state, "HY000") << records[0].message;
}

// Two serializable transactions that each read what the other writes: the second to commit
// fails with the server's serialization failure, which an application retries.
TEST_F(ServerAnswersTest, ASerializationFailureCanBeToldApart) {
    const std::string table = NewTable("k int");
    OdbcConnection other;
    ASSERT_TRUE(other.Connect());
    SQLHSTMT second = other.NewStatement();
    struct Side {
        SQLHDBC dbc;
        SQLHSTMT stmt;
    };
    const Side sides[] = {{odbc.dbc, stmt}, {other.dbc, second}};
    for (const Side& side : sides) {
        ASSERT_EQ(SQLSetConnectAttr(side.dbc, SQL_ATTR_TXN_ISOLATION,
                                    reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetConnectAttr(side.dbc, SQL_ATTR_AUTOCOMMIT,
                                    reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
    }
    for (int i = 0; i < 2; ++i) {
        SQLFreeStmt(sides[i].stmt, SQL_CLOSE);
        ASSERT_TRUE(Succeeded(SQLExecDirect(sides[i].stmt,
                                            Text("SELECT count(*) FROM " + table +
                                                 " WHERE k = " + std::to_string(i + 1)),
                                            SQL_NTS),
                              SQL_HANDLE_STMT, sides[i].stmt));
        ASSERT_EQ(SQLFetch(sides[i].stmt), SQL_SUCCESS);  // the cursor reads the table now
        SQLFreeStmt(sides[i].stmt, SQL_CLOSE);
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Succeeded(
            SQLExecDirect(sides[i].stmt,
                          Text("INSERT INTO " + table + " VALUES (" + std::to_string(2 - i) + ")"),
                          SQL_NTS),
            SQL_HANDLE_STMT, sides[i].stmt));
    }
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_COMMIT), SQL_ERROR);
    const auto records = DiagRecords(SQL_HANDLE_DBC, other.dbc);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].state, "40001") << records[0].message;
    for (const Side& side : sides) {
        SQLEndTran(SQL_HANDLE_DBC, side.dbc, SQL_ROLLBACK);
        SQLSetConnectAttr(side.dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        SQLSetConnectAttr(side.dbc, SQL_ATTR_TXN_ISOLATION,
                          reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_COMMITTED), 0);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, second);
}

TEST_F(ServerAnswersTest, AnOdbc2ApplicationReadsTheStateWithSQLError) {
    const std::string table = NewTable("k int PRIMARY KEY");
    Exec("INSERT INTO " + table + " VALUES (1)");
    OdbcSession session;
    ASSERT_TRUE(SQL_SUCCEEDED(session.Connect("hvquill", testing::EnvValue("PGUSER").c_str(),
                                              testing::EnvValue("PGPASSWORD").c_str())));
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(session.hdbc, &hstmt), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(hstmt, Text("INSERT INTO " + table + " VALUES (1)"), SQL_NTS),
              SQL_ERROR);
    auto error = TakeError(session.hdbc, hstmt);
    EXPECT_EQ(error.rc, SQL_SUCCESS);
    EXPECT_EQ(error.state, "23505") << error.message;
    // A general error reads as ODBC 2's own state.
    ASSERT_EQ(SQLPrepare(hstmt, Text("SELECT ?"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(hstmt), SQL_ERROR);
    error = TakeError(session.hdbc, hstmt);
    EXPECT_EQ(error.state, "S1000") << error.message;
    SQLFreeStmt(hstmt, SQL_DROP);
}

TEST_F(ServerAnswersTest, ALostConnectionIsACommunicationLinkFailure) {
    Exec("SELECT pg_backend_pid()");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLINTEGER pid = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &pid, 0, nullptr), SQL_SUCCESS);
    {
        OdbcConnection other;
        ASSERT_TRUE(other.Connect());
        SQLHSTMT killer = other.NewStatement();
        ASSERT_TRUE(Succeeded(
            SQLExecDirect(killer,
                          Text("SELECT pg_terminate_backend(" + std::to_string(pid) + ", 5000)"),
                          SQL_NTS),
            SQL_HANDLE_STMT, killer));
        SQLFreeHandle(SQL_HANDLE_STMT, killer);
    }
    ASSERT_EQ(Run("SELECT 1"), SQL_ERROR);
    const auto records = DiagRecords(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].state, "08S01") << records[0].message;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = SQL_NULL_HSTMT;
}

TEST_F(ServerAnswersTest, NoticesAndWarningsComeWithSuccess) {
    struct Case {
        const char* sql;
        const char* words;
    };
    const Case cases[] = {
        {"DO $$BEGIN RAISE NOTICE 'hello %', 42; END$$", "hello 42"},
        {"DO $$BEGIN RAISE WARNING 'careful'; END$$", "careful"},
        {"DO $$BEGIN RAISE NOTICE 'first'; RAISE NOTICE 'last'; END$$", "last"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_EQ(Run(c.sql), SQL_SUCCESS_WITH_INFO);
        const auto records = DiagRecords(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].state, "01000");
        EXPECT_NE(records[0].message.find(c.words), std::string::npos) << records[0].message;
    }
    // A query whose function raises a notice for every row: the rows are there as well.
    cleanup.push_back("DROP FUNCTION IF EXISTS pg_temp.noisy(int)");
    Exec(
        "CREATE FUNCTION pg_temp.noisy(n int) RETURNS int LANGUAGE plpgsql AS "
        "$$BEGIN RAISE NOTICE 'row %', n; RETURN n; END$$");
    ASSERT_EQ(Run("SELECT pg_temp.noisy(g) FROM generate_series(1, 3) g"), SQL_SUCCESS_WITH_INFO);
    EXPECT_NE(DiagRecords(SQL_HANDLE_STMT, stmt).at(0).message.find("row 3"), std::string::npos);
    int rows = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) ++rows;
    EXPECT_EQ(rows, 3);
    // A prepared statement that raises a notice at every execution says so every time, and a
    // statement without one afterwards succeeds plainly.
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(stmt, Text("DO $$BEGIN RAISE NOTICE 'again'; END$$"), SQL_NTS),
              SQL_SUCCESS);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(DiagRecords(SQL_HANDLE_STMT, stmt).at(0).state, "01000");
    }
    EXPECT_EQ(Run("SELECT 1"), SQL_SUCCESS);
    // A failure's own record wins over a notice raised before it.
    EXPECT_EQ(Run("DO $$BEGIN RAISE NOTICE 'before'; PERFORM 1/0; END$$"), SQL_ERROR);
    EXPECT_EQ(DiagRecords(SQL_HANDLE_STMT, stmt).at(0).state, "22012");
}

TEST_F(ServerAnswersTest, RowCountOfAQueryIsKnownOrMinusOne) {
    // Outside a transaction the whole result is counted at once.
    Exec("SELECT g FROM generate_series(1, 250) g");
    EXPECT_EQ(RowCount(), 250);
    // In a transaction the rows come from a cursor: unknown until they are all read.
    SetAutocommit(false);
    Exec("SELECT g FROM generate_series(1, 250) g");
    EXPECT_EQ(RowCount(), -1);
    for (int row = 1; row <= 250; ++row) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << row;
        // The first batch is full (100 rows), so the end is not known yet; later batches grow
        // and the one that ends short tells the count.
        if (row == 100) {
            EXPECT_EQ(RowCount(), -1);
        }
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
    EXPECT_EQ(RowCount(), 250);
    // Exactly one batch: the count is known once the next batch comes back empty.
    Exec("SELECT g FROM generate_series(1, 100) g");
    int rows = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) ++rows;
    EXPECT_EQ(rows, 100);
    EXPECT_EQ(RowCount(), 100);
    // Changes count the rows affected, in a transaction too.
    const std::string table = NewTable("k int");
    Exec("INSERT INTO " + table + " SELECT generate_series(1, 7)");
    EXPECT_EQ(RowCount(), 7);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT), SQL_SUCCESS);
    SetAutocommit(true);
}

// Runs sql on the fixture's statement in a thread of its own; the code comes back with the time
// it took.
struct TimedRun {
    SQLRETURN rc = SQL_SUCCESS;
    std::chrono::milliseconds took{0};
};

TEST_F(ServerAnswersTest, CancelStopsARunningStatementFromAnotherThread) {
    for (const bool autocommit : {true, false}) {
        SCOPED_TRACE(autocommit ? "autocommit" : "in a transaction");
        SetAutocommit(autocommit);
        SQLFreeStmt(stmt, SQL_CLOSE);
        TimedRun run;
        std::thread runner([&] {
            const auto start = std::chrono::steady_clock::now();
            // In a transaction the query runs in a cursor while its rows are fetched.
            run.rc = SQLExecDirect(stmt, Text("SELECT pg_sleep(30)"), SQL_NTS);
            if (run.rc == SQL_SUCCESS) run.rc = SQLFetch(stmt);
            run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
        runner.join();
        EXPECT_EQ(run.rc, SQL_ERROR);
        EXPECT_LT(run.took.count(), 10000);
        const auto records = DiagRecords(SQL_HANDLE_STMT, stmt);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].state, "HY008") << records[0].message;
        EXPECT_NE(records[0].message.find("canceling statement"), std::string::npos);
        // The connection goes on: a cancelled transaction is rolled back by the application.
        if (!autocommit) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        }
        Exec("SELECT 1");
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        if (!autocommit) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT), SQL_SUCCESS);
        }
    }
    SetAutocommit(true);
    // A statement that runs nothing is left as it is (the Driver Manager counts its result as
    // closed), and it runs the next statement.
    Exec("SELECT 1");
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    Exec("SELECT 2");
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
}

TEST_F(ServerAnswersTest, TheQueryTimeoutCancelsALongStatement) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0),
              SQL_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run("SELECT pg_sleep(30)"), SQL_ERROR);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_GE(took.count(), 900);
    EXPECT_LT(took.count(), 10000);
    auto records = DiagRecords(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].state, "HYT00") << records[0].message;
    // A statement within the time runs, and the bound goes with the option.
    Exec("SELECT pg_sleep(0.1)");
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0),
              SQL_SUCCESS);
    Exec("SELECT pg_sleep(1.2)");
    // An ODBC 2 application reads the states of its own version.
    OdbcSession session;
    ASSERT_TRUE(SQL_SUCCEEDED(session.Connect("hvquill", testing::EnvValue("PGUSER").c_str(),
                                              testing::EnvValue("PGPASSWORD").c_str())));
    SQLHSTMT old = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(session.hdbc, &old), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtOption(old, SQL_QUERY_TIMEOUT, 1), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(old, Text("SELECT pg_sleep(30)"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(TakeError(session.hdbc, old).state, "S1T00");
    SQLFreeStmt(old, SQL_DROP);
}

}  // namespace
}  // namespace quill
