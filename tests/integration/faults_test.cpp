// Faults an application meets through the Driver Manager: the server ends a session in the
// middle of work, a statement runs into its time limit, a COMMIT on one statement ends another
// statement's cursor. Each must end in an error the application sees, never in a crash, a hang,
// or a result that looks complete.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>

#include "odbc_session.h"

namespace {

using quill::testing::Describe;
using quill::testing::DiagRecords;
using quill::testing::EnvValue;
using quill::testing::OdbcConnection;
using quill::testing::Text;

SQLRETURN Exec(SQLHSTMT stmt, const std::string& sql) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    return SQLExecDirect(stmt, Text(sql), SQL_NTS);
}

// The first column of the first row of sql, or "" when it fails.
std::string Value(SQLHSTMT stmt, const std::string& sql) {
    if (!SQL_SUCCEEDED(Exec(stmt, sql)) || !SQL_SUCCEEDED(SQLFetch(stmt))) return "";
    char text[256] = {};
    SQLLEN length = 0;
    if (!SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length))) return "";
    SQLFreeStmt(stmt, SQL_CLOSE);
    return text;
}

std::string Errors(SQLHSTMT stmt) {
    return Describe(DiagRecords(SQL_HANDLE_STMT, stmt));
}

// Ends the session of the server process pid from a connection of its own, and waits for it.
void Terminate(const std::string& pid) {
    OdbcConnection admin;
    ASSERT_TRUE(admin.Connect());
    SQLHSTMT stmt = admin.NewStatement();
    EXPECT_EQ(Value(stmt, "SELECT pg_catalog.pg_terminate_backend(" + pid + ", 10000)::int"), "1");
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// Fetches until the fetch stops succeeding; returns the last code and counts the rows.
SQLRETURN FetchRest(SQLHSTMT stmt, long& rows) {
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) ++rows;
    return rc;
}

constexpr long kManyRows = 200000;
const std::string kManyRowsQuery =
    "SELECT g, pg_catalog.repeat('x', 40) FROM pg_catalog.generate_series(1, " +
    std::to_string(kManyRows) + ") g";

TEST(Faults, BackendEndedMidFetchFailsTheFetch) {
    OdbcConnection odbc;
    ASSERT_TRUE(odbc.Connect());
    SQLHSTMT stmt = odbc.NewStatement();
    const std::string pid = Value(stmt, "SELECT pg_catalog.pg_backend_pid()");
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(stmt, kManyRowsQuery))) << Errors(stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    Terminate(pid);
    long rows = 1;
    EXPECT_EQ(FetchRest(stmt, rows), SQL_ERROR) << rows << " rows";
    EXPECT_LT(rows, kManyRows);
    EXPECT_NE(Errors(stmt), "");
    // Nothing else works on the lost session either, and says so.
    EXPECT_EQ(Exec(stmt, "SELECT 1"), SQL_ERROR);
}

TEST(Faults, BackendEndedMidTransactionFailsTheCommit) {
    OdbcConnection odbc;
    ASSERT_TRUE(odbc.Connect());
    SQLHSTMT stmt = odbc.NewStatement();
    const std::string table = quill::testing::UniqueObjectName("faults_xact");
    ASSERT_EQ(Exec(stmt, "CREATE TABLE " + table + " (id int)"), SQL_SUCCESS) << Errors(stmt);
    const std::string pid = Value(stmt, "SELECT pg_catalog.pg_backend_pid()");
    ASSERT_EQ(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    ASSERT_EQ(Exec(stmt, "INSERT INTO " + table + " VALUES (1)"), SQL_SUCCESS) << Errors(stmt);
    Terminate(pid);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT), SQL_ERROR);
    EXPECT_NE(Describe(DiagRecords(SQL_HANDLE_DBC, odbc.dbc)), "");
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(odbc.dbc);
    odbc.connected = false;

    // The insert was not committed, and the next connect works.
    OdbcConnection next;
    ASSERT_TRUE(next.Connect());
    SQLHSTMT check = next.NewStatement();
    EXPECT_EQ(Value(check, "SELECT pg_catalog.count(*) FROM " + table), "0");
    EXPECT_EQ(Exec(check, "DROP TABLE " + table), SQL_SUCCESS);
}

TEST(Faults, BackendEndedDuringPutDataFailsTheExecution) {
    OdbcConnection odbc;
    ASSERT_TRUE(odbc.Connect());
    SQLHSTMT stmt = odbc.NewStatement();
    const std::string table = quill::testing::UniqueObjectName("faults_putdata");
    ASSERT_EQ(Exec(stmt, "CREATE TABLE " + table + " (b text)"), SQL_SUCCESS) << Errors(stmt);
    const std::string pid = Value(stmt, "SELECT pg_catalog.pg_backend_pid()");
    ASSERT_EQ(SQLPrepare(stmt, Text("INSERT INTO " + table + " VALUES (?)"), SQL_NTS), SQL_SUCCESS);
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                               reinterpret_cast<SQLPOINTER>(1), 0, &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << Errors(stmt);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    std::string piece(10000, 'p');
    ASSERT_EQ(SQLPutData(stmt, piece.data(), static_cast<SQLLEN>(piece.size())), SQL_SUCCESS)
        << Errors(stmt);
    Terminate(pid);
    // The next piece or the end of the data fails; the execution never reports success.
    SQLRETURN put = SQLPutData(stmt, piece.data(), static_cast<SQLLEN>(piece.size()));
    if (SQL_SUCCEEDED(put)) {
        EXPECT_EQ(SQLParamData(stmt, &token), SQL_ERROR);
    } else {
        EXPECT_EQ(put, SQL_ERROR);
    }
    EXPECT_NE(Errors(stmt), "");
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);

    OdbcConnection next;
    ASSERT_TRUE(next.Connect());
    SQLHSTMT check = next.NewStatement();
    EXPECT_EQ(Value(check, "SELECT pg_catalog.count(*) FROM " + table), "0");
    EXPECT_EQ(Exec(check, "DROP TABLE " + table), SQL_SUCCESS);
}

TEST(Faults, StatementTimeoutIsAnErrorAndTheConnectionGoesOn) {
    OdbcConnection odbc;
    ASSERT_TRUE(odbc.Connect());
    SQLHSTMT stmt = odbc.NewStatement();
    ASSERT_EQ(Exec(stmt, "SET statement_timeout = 200"), SQL_SUCCESS) << Errors(stmt);
    EXPECT_EQ(Exec(stmt, "SELECT pg_catalog.pg_sleep(10)"), SQL_ERROR);
    EXPECT_NE(Errors(stmt).find("statement timeout"), std::string::npos) << Errors(stmt);
    // A fetch that runs into the limit fails too instead of ending the result early.
    ASSERT_EQ(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    SQLRETURN rc = Exec(stmt,
                        "SELECT g, pg_catalog.pg_sleep(CASE WHEN g = 5000 THEN 10 ELSE 0 END)"
                        " FROM pg_catalog.generate_series(1, 6000) g");
    if (SQL_SUCCEEDED(rc)) {
        long rows = 0;
        EXPECT_EQ(FetchRest(stmt, rows), SQL_ERROR) << rows << " rows";
        EXPECT_LT(rows, 6000);
    } else {
        EXPECT_EQ(rc, SQL_ERROR);
    }
    SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_ROLLBACK);
    EXPECT_EQ(Value(stmt, "SELECT 41 + 1"), "42") << Errors(stmt);
}

// One statement's COMMIT ends the transaction that another statement's cursor lives in: the
// other statement's next fetch that needs the server fails instead of reporting the end. The
// Driver Manager marks the statements of a connection closed after its own SQLEndTran, so the
// commit comes from the driver's SQLTransact directly, as from a thread the Driver Manager does
// not follow, and as SQL text.
TEST(Faults, CommitOnOneStatementFailsTheOthersFetch) {
    OdbcConnection odbc;
    ASSERT_TRUE(odbc.Connect());
    ASSERT_EQ(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    SQLHSTMT reader = odbc.NewStatement();
    SQLHSTMT writer = odbc.NewStatement();
    void* driverConnection = odbc.DriverConnection();
    using TransactFn = SQLRETURN (*)(SQLHENV, SQLHDBC, SQLUSMALLINT);
    auto transact = quill::testing::ModuleFunction<TransactFn>("SQLTransact");
    ASSERT_NE(transact, nullptr);
    for (bool bySql : {false, true}) {
        SCOPED_TRACE(bySql ? "COMMIT as SQL" : "SQLTransact");
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(reader, kManyRowsQuery))) << Errors(reader);
        ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS);
        if (bySql) {
            EXPECT_EQ(Exec(writer, "COMMIT"), SQL_SUCCESS) << Errors(writer);
        } else {
            EXPECT_EQ(transact(nullptr, driverConnection, SQL_COMMIT), SQL_SUCCESS);
        }
        long rows = 1;
        EXPECT_EQ(FetchRest(reader, rows), SQL_ERROR) << rows << " rows";
        EXPECT_LT(rows, kManyRows);
        SQLFreeStmt(reader, SQL_CLOSE);
    }
    // A new execution reads its whole result again.
    ASSERT_TRUE(SQL_SUCCEEDED(Exec(reader, kManyRowsQuery))) << Errors(reader);
    long rows = 0;
    EXPECT_EQ(FetchRest(reader, rows), SQL_NO_DATA);
    EXPECT_EQ(rows, kManyRows);
}

}  // namespace
