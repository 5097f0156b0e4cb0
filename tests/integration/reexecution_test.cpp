// A prepared statement executed again and again through the unixODBC Driver Manager: its result
// follows tables that another session alters in between, and executing it again costs no more
// than the execution itself.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "odbc_session.h"
#include "protocol_server.h"

namespace quill::testing {
namespace {

class ReexecutionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        server = OpenServer();
        ASSERT_NE(server, nullptr);
        table = UniqueObjectName("reexec");
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
    }

    void TearDown() override {
        if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_ROLLBACK);
        SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        if (server != nullptr) Query(server.get(), "DROP TABLE IF EXISTS " + table);
    }

    // Runs sql in the other session, which commits it at once.
    void Elsewhere(const std::string& sql) { Query(server.get(), sql); }

    // Column names of the statement's result as SQLDescribeCol gives them.
    std::vector<std::string> ColumnNames() {
        SQLSMALLINT count = 0;
        EXPECT_TRUE(Succeeded(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt));
        std::vector<std::string> names;
        for (SQLUSMALLINT c = 1; c <= count; ++c) {
            SQLCHAR name[64] = {};
            SQLSMALLINT length = 0;
            SQLSMALLINT type = 0;
            SQLULEN size = 0;
            SQLSMALLINT digits = 0;
            SQLSMALLINT nullable = 0;
            EXPECT_EQ(SQLDescribeCol(stmt, c, name, sizeof name, &length, &type, &size, &digits,
                                     &nullable),
                      SQL_SUCCESS);
            names.emplace_back(reinterpret_cast<char*>(name));
        }
        return names;
    }

    // The current row, column by column, as character data.
    std::vector<std::string> RowValues(size_t columns) {
        std::vector<std::string> values;
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            SQLCHAR value[64] = {};
            SQLLEN length = 0;
            EXPECT_EQ(SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof value, &length), SQL_SUCCESS);
            values.emplace_back(length == SQL_NULL_DATA ? "<NULL>"
                                                        : reinterpret_cast<char*>(value));
        }
        return values;
    }

    OdbcConnection odbc;
    ConnPtr server;
    std::string table;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// What an execution of "SELECT *" must deliver: every value under the name of the column it
// belongs to, whatever was described before.
struct Expected {
    std::vector<std::string> names;
    std::map<std::string, std::string> valueOf;  // by column name
};

// Another session drops a column and adds it again (it moves to the end), changes a column's
// type, renames one, and drops one: each time the next execution of the prepared statement
// describes the result again, warns that it did, and delivers each value under its own column.
// In manual-commit mode the result comes from a server cursor, in autocommit mode whole.
class ReshapedResultTest : public ReexecutionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReshapedResultTest, AlteredTableIsDescribedAgain) {
    const bool manualCommit = GetParam();
    Elsewhere("CREATE TABLE " + table + " (a int, b text, c text)");
    Elsewhere("INSERT INTO " + table + " VALUES (1, 'bee', 'cee')");
    if (manualCommit) {
        ASSERT_EQ(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                    reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
    }
    ASSERT_EQ(SQLPrepare(stmt, Text("SELECT * FROM " + table), SQL_NTS), SQL_SUCCESS);

    struct Step {
        const char* what;
        std::string change;  // run in the other session before the execution; empty: none
        SQLRETURN rc;
        Expected expected;
    };
    const std::vector<Step> steps = {
        {"first execution",
         "",
         SQL_SUCCESS,
         {{"a", "b", "c"}, {{"a", "1"}, {"b", "bee"}, {"c", "cee"}}}},
        {"b dropped and added again",
         "ALTER TABLE " + table + " DROP COLUMN b; ALTER TABLE " + table +
             " ADD COLUMN b text; UPDATE " + table + " SET b = 'new bee'",
         SQL_SUCCESS_WITH_INFO,
         {{"a", "c", "b"}, {{"a", "1"}, {"b", "new bee"}, {"c", "cee"}}}},
        {"nothing changed since",
         "",
         SQL_SUCCESS,
         {{"a", "c", "b"}, {{"a", "1"}, {"b", "new bee"}, {"c", "cee"}}}},
        {"c retyped",
         "ALTER TABLE " + table + " ALTER COLUMN c TYPE int USING 7",
         SQL_SUCCESS_WITH_INFO,
         {{"a", "c", "b"}, {{"a", "1"}, {"b", "new bee"}, {"c", "7"}}}},
        {"a renamed",
         "ALTER TABLE " + table + " RENAME COLUMN a TO z",
         SQL_SUCCESS_WITH_INFO,
         {{"z", "c", "b"}, {{"z", "1"}, {"b", "new bee"}, {"c", "7"}}}},
        {"c dropped",
         "ALTER TABLE " + table + " DROP COLUMN c",
         SQL_SUCCESS_WITH_INFO,
         {{"z", "b"}, {{"z", "1"}, {"b", "new bee"}}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.change.empty()) Elsewhere(step.change);
        const SQLRETURN rc = SQLExecute(stmt);
        if (step.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_TRUE(HasDiagnostic(rc, SQL_SUCCESS_WITH_INFO, SQL_HANDLE_STMT, stmt, "01000",
                                      "[Velquor Quillbase]The result's columns changed since "
                                      "they were described (a table was altered); they are "
                                      "described again"));
        } else {
            ASSERT_EQ(rc, SQL_SUCCESS) << Describe(DiagRecords(SQL_HANDLE_STMT, stmt));
        }
        const std::vector<std::string> names = ColumnNames();
        EXPECT_EQ(names, step.expected.names);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        const std::vector<std::string> values = RowValues(names.size());
        for (size_t c = 0; c < names.size() && c < values.size(); ++c) {
            EXPECT_EQ(values[c], step.expected.valueOf.at(names[c])) << "column " << names[c];
        }
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        // The other session's change waits for no lock of this one.
        if (manualCommit) {
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT), SQL_SUCCESS);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ReshapedResultTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ManualCommit" : "Autocommit";
                         });

// Columns bound before the change are filled by the columns now at their numbers, converted from
// the new columns' types: the integer bound to column 2 receives c's new value, not b's text.
TEST_F(ReexecutionTest, BoundColumnsFollowTheNewDescription) {
    Elsewhere("CREATE TABLE " + table + " (a int, b text, c int)");
    Elsewhere("INSERT INTO " + table + " VALUES (1, 'bee', 3)");
    ASSERT_EQ(SQLPrepare(stmt, Text("SELECT * FROM " + table), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER a = 0;
    SQLCHAR second[32] = {};
    SQLCHAR third[32] = {};
    SQLLEN lengths[3] = {};
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &a, 0, &lengths[0]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, second, sizeof second, &lengths[1]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, third, sizeof third, &lengths[2]), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(second), "bee");
    EXPECT_STREQ(reinterpret_cast<char*>(third), "3");
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);

    Elsewhere("ALTER TABLE " + table + " DROP COLUMN b");
    Elsewhere("ALTER TABLE " + table + " ADD COLUMN b numeric(4,1) DEFAULT 2.5");
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(a, 1);
    EXPECT_STREQ(reinterpret_cast<char*>(second), "3");
    EXPECT_STREQ(reinterpret_cast<char*>(third), "2.5");
    EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"a", "c", "b"}));
}

// A prepared text of several statements runs each of them afresh at every execution: its first
// result, read by column, follows the altered table too.
TEST_F(ReexecutionTest, SeveralStatementsFollowTheAlteredTable) {
    Elsewhere("CREATE TABLE " + table + " (a int, b text, c text)");
    Elsewhere("INSERT INTO " + table + " VALUES (1, 'bee', 'cee')");
    ASSERT_EQ(SQLPrepare(stmt, Text("SELECT * FROM " + table + "; SELECT 2"), SQL_NTS),
              SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    Elsewhere("ALTER TABLE " + table + " DROP COLUMN b");
    ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"a", "c"}));
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(RowValues(2), (std::vector<std::string>{"1", "cee"}));
}

// Calls of the extension's functions made by this connection's session in its open
// transaction, by function name. The session tracks them once track_functions is on.
std::map<std::string, long> ExtensionCalls(SQLHSTMT stats) {
    std::map<std::string, long> calls;
    EXPECT_TRUE(Succeeded(SQLExecute(stats), SQL_HANDLE_STMT, stats));
    while (SQLFetch(stats) == SQL_SUCCESS) {
        SQLCHAR name[64] = {};
        SQLBIGINT count = 0;
        SQLLEN length = 0;
        SQLGetData(stats, 1, SQL_C_CHAR, name, sizeof name, &length);
        SQLGetData(stats, 2, SQL_C_SBIGINT, &count, 0, &length);
        calls[reinterpret_cast<char*>(name)] = static_cast<long>(count);
    }
    SQLFreeStmt(stats, SQL_CLOSE);
    return calls;
}

// Applications that bind their parameters again before every execution, as pyodbc does (a reset,
// then character data with its type left to the server, and an integer), execute a prepared
// INSERT with one exchange each: the statement is prepared and described once, not again because
// the server resolved the unspecified type or the reset cleared it in between.
TEST_F(ReexecutionTest, ReboundParametersCostOneExchangePerExecution) {
    Elsewhere("CREATE TABLE " + table + " (k int, v text, n int)");
    ASSERT_EQ(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text("SET track_functions = 'all'"), SQL_NTS),
                          SQL_HANDLE_STMT, stmt));
    SQLHSTMT stats = odbc.NewStatement();
    ASSERT_NE(stats, nullptr);
    ASSERT_EQ(SQLPrepare(stats,
                         Text("SELECT funcname, calls FROM pg_stat_xact_user_functions "
                              "WHERE funcname LIKE 'ZePQsupp%'"),
                         SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt, Text("INSERT INTO " + table + " VALUES (?, ?, ?)"), SQL_NTS),
              SQL_SUCCESS);

    constexpr int kExecutions = 10;
    SQLCHAR key[16];
    SQLCHAR value[16];
    SQLINTEGER number = 0;
    auto execute = [&](int i) {
        std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%d", i);
        std::snprintf(reinterpret_cast<char*>(value), sizeof value, "v%d", i);
        number = i;
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, key,
                                   sizeof key, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, value,
                                   sizeof value, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                   &number, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
        SQLSMALLINT columns = -1;
        ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);  // as pyodbc asks
        EXPECT_EQ(columns, 0);
    };
    execute(0);             // prepares, in the transaction the driver keeps open
    ExtensionCalls(stats);  // prepared and described before the count starts
    const std::map<std::string, long> before = ExtensionCalls(stats);
    for (int i = 1; i <= kExecutions; ++i) execute(i);
    std::map<std::string, long> after = ExtensionCalls(stats);

    auto made = [&](const char* function) {
        const auto was = before.find(function);
        return after[function] - (was == before.end() ? 0 : was->second);
    };
    // The reading of the counts before the loop adds its own execution (and its fetches).
    EXPECT_EQ(made("ZePQsupp_StmtExecute"), kExecutions + 1);
    EXPECT_EQ(made("ZePQsupp_StmtPrepare"), 0);
    EXPECT_EQ(made("ZePQsupp_StmtDescribe"), 0);
    EXPECT_EQ(made("ZePQsupp_StmtAlloc"), 0);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Query(server.get(), "SELECT count(*), sum(k), sum(n) FROM " + table),
              (Rows{{std::to_string(kExecutions + 1), "55", "55"}}));
    SQLFreeHandle(SQL_HANDLE_STMT, stats);
    SQLExecDirect(stmt, Text("RESET track_functions"), SQL_NTS);
    SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT);
}

}  // namespace
}  // namespace quill::testing
