// What the driver does to SQL text before the server sees it, observed through the Driver
// Manager: which question marks are parameter markers and which escape clauses are translated.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "odbc_session.h"

namespace quill::testing {
namespace {

class SqlTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
        table = UniqueObjectName("sql_text");
        ExecOk("CREATE TABLE " + table + " (id int, a text, b text)");
    }

    void TearDown() override {
        // The server connection goes back to the pool with the server's defaults.
        SQLFreeStmt(stmt, SQL_CLOSE);
        ExecOk("RESET standard_conforming_strings");
        ExecOk("DROP TABLE IF EXISTS " + table);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    void ExecOk(const std::string& sql) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_TRUE(Succeeded(SQLExecDirect(stmt, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt))
            << sql;
    }

    // The first column of each row of a query, rows separated by "|" ("<NULL>" for NULL).
    std::string Column(const std::string& sql) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        if (!Succeeded(SQLExecDirect(stmt, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt))
            return "<failed: " + sql + ">";
        std::string out;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            char value[256] = {};
            SQLLEN length = 0;
            SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &length);
            if (!out.empty()) out += "|";
            out += length == SQL_NULL_DATA ? "<NULL>" : value;
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        return out;
    }

    // Prepares `sql` (which names the table as T), checks it has one parameter, and executes it
    // with `value` bound to that parameter.
    void ExecuteWithOneParameter(std::string sql, const std::string& value) {
        SCOPED_TRACE(sql);
        sql.replace(sql.find(" T "), 3, " " + table + " ");
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_TRUE(Succeeded(SQLPrepare(stmt, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt));
        SQLSMALLINT params = -1;
        ASSERT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS);
        EXPECT_EQ(params, 1);
        SQLLEN length = static_cast<SQLLEN>(value.size());
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0,
                                   const_cast<char*>(value.data()), 0, &length),
                  SQL_SUCCESS);
        EXPECT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }

    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::string table;
};

TEST_F(SqlTextTest, QuestionMarksAreMarkersOnlyWhereTheServerSeesPlainSql) {
    const struct {
        const char* sql;
        const char* a;  // what column a must then hold
    } cases[] = {
        {"INSERT INTO T (a, b) VALUES ('C:\\', ?)", "C:\\"},
        {"INSERT INTO T (a, b) -- what?\n VALUES ('x', ?)", "x"},
        {"INSERT INTO T (a, b) /* ? /* ? */ ? */ VALUES ('x', ?)", "x"},
        {"INSERT INTO T (a, b) VALUES ($$?$$, ?)", "?"},
        {"INSERT INTO T (a, b) VALUES ($q$ '? $q$, ?)", " '? "},
        {"INSERT INTO T (a, b) VALUES (E'it\\'s?', ?)", "it's?"},
        {"INSERT INTO T (\"a\", b) VALUES ('?''?', ?)", "?'?"},
    };
    for (const auto& c : cases) {
        ExecuteWithOneParameter(c.sql, "param");
        EXPECT_EQ(Column("SELECT a || '/' || b FROM " + table), std::string(c.a) + "/param")
            << c.sql;
        ExecOk("DELETE FROM " + table);
    }
}

TEST_F(SqlTextTest, BackslashesFollowTheServersSettingAfterItChanges) {
    ExecOk("SET standard_conforming_strings = off");
    ExecuteWithOneParameter("INSERT INTO T (a, b) VALUES ('it\\'s?', ?)", "param");
    ExecOk("RESET standard_conforming_strings");
    ExecuteWithOneParameter("INSERT INTO T (a, b) VALUES ('C:\\', ?)", "param");
    EXPECT_EQ(Column("SELECT a || '/' || b FROM " + table + " ORDER BY a"),
              "C:\\/param|it's?/param");
}

TEST_F(SqlTextTest, EscapeClausesOnlyInPlainSqlAndOnlyWhenClosed) {
    EXPECT_EQ(Column("SELECT $${d '2020-01-01'}$$"), "{d '2020-01-01'}");
    EXPECT_EQ(Column("SELECT '{d ''2020-01-01''}' -- {d '2020-01-01'}"), "{d '2020-01-01'}");
    EXPECT_EQ(Column("SELECT {d '2020-01-01'}::text /* {t '1'} */"), "2020-01-01");

    // A clause opened in a comment and never closed leaves the rest of the text as it stands.
    ExecOk("INSERT INTO " + table + " (id) VALUES (1), (2)");
    ExecOk("DELETE FROM " + table + " -- older than {ts 'yyyy-mm-dd'\nWHERE id = 1");
    EXPECT_EQ(Column("SELECT id FROM " + table), "2");
    // Outside a comment the server reports it.
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(
        SQLExecDirect(stmt, Text("DELETE FROM " + table + " WHERE {ts '2020-01-01' "), SQL_NTS),
        SQL_ERROR);
    EXPECT_EQ(Column("SELECT id FROM " + table), "2");
}

}  // namespace
}  // namespace quill::testing
