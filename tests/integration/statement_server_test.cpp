// What SQLFreeStmt does to a statement's remote statement on the server, seen through the Driver
// Manager as an application sees it: SQL_CLOSE closes an open server cursor (the session's
// pg_cursors shows it) and the statement runs again, SQL_RESET_PARAMS clears the parameters and
// their server types, SQL_UNBIND leaves the buffers alone, SQL_DROP frees the remote statement.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "odbc_session.h"

namespace quill::testing {
namespace {

class StatementServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
        probe = odbc.NewStatement();
        ASSERT_NE(probe, nullptr);
    }

    void TearDown() override {
        if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (probe != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, probe);
    }

    // One integer the session computes, read through the probe statement of the same connection.
    int SessionValue(const std::string& sql) {
        SQLFreeStmt(probe, SQL_CLOSE);
        SQLINTEGER value = -1;
        EXPECT_TRUE(Succeeded(SQLExecDirect(probe, Text(sql), SQL_NTS), SQL_HANDLE_STMT, probe));
        EXPECT_EQ(SQLFetch(probe), SQL_SUCCESS);
        EXPECT_EQ(SQLGetData(probe, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS);
        SQLFreeStmt(probe, SQL_CLOSE);
        return value;
    }
    // Server cursors open in the session; inside a transaction the probe's own query counts
    // itself each time alike.
    int OpenCursors() { return SessionValue("SELECT count(*)::int FROM pg_cursors"); }

    std::string CursorName() {
        SQLCHAR name[64] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetCursorName(stmt, name, sizeof name, &length), SQL_SUCCESS);
        return reinterpret_cast<char*>(name);
    }

    SQLRETURN ExecDirect(const std::string& sql) { return SQLExecDirect(stmt, Text(sql), SQL_NTS); }

    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLHSTMT probe = SQL_NULL_HSTMT;
};

// Inside a transaction the rows of a query stay in a server cursor; SQL_CLOSE closes it, keeps
// the prepared statement, and the statement executes again.
TEST_F(StatementServerTest, CloseEndsTheServerCursorAndTheStatementRunsAgain) {
    ASSERT_TRUE(Succeeded(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                          SQL_HANDLE_DBC, odbc.dbc));
    ASSERT_TRUE(Succeeded(SQLPrepare(stmt, Text("select generate_series(1, 500)"), SQL_NTS),
                          SQL_HANDLE_STMT, stmt));
    const int before = OpenCursors();
    ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(OpenCursors(), before + 1) << "rows should wait in a cursor";
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    const std::string name = CursorName();

    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(OpenCursors(), before);
    EXPECT_NE(CursorName(), name) << name << " should be gone";

    // Still prepared: it executes again without SQLPrepare.
    EXPECT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(OpenCursors(), before + 1);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(OpenCursors(), before);
    EXPECT_TRUE(
        Succeeded(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_ROLLBACK), SQL_HANDLE_DBC, odbc.dbc));
}

// SQL_RESET_PARAMS unbinds every parameter and takes back the server types they recorded, so
// the next execution asks for the parameter again.
TEST_F(StatementServerTest, ResetParamsUnbindsAndForgetsTheServerTypes) {
    SQLINTEGER first = 41;
    SQLINTEGER second = 1;
    ASSERT_TRUE(Succeeded(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                           &first, 0, nullptr),
                          SQL_HANDLE_STMT, stmt));
    ASSERT_TRUE(Succeeded(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                           &second, 0, nullptr),
                          SQL_HANDLE_STMT, stmt));
    ASSERT_TRUE(Succeeded(ExecDirect("select ? + ?"), SQL_HANDLE_STMT, stmt));
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_TRUE(HasDiagnostic(ExecDirect("select ? + ?"), SQL_ERROR, SQL_HANDLE_STMT, stmt, "HY000",
                              "[Velquor Quillbase]Parameter 1 is needed, but is not yet bound."));
    // The integer types went with the bindings: text parameters are read as their context asks.
    SQLFreeStmt(stmt, SQL_CLOSE);
    char text[] = "text";
    ASSERT_TRUE(Succeeded(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                           text, 0, nullptr),
                          SQL_HANDLE_STMT, stmt));
    ASSERT_TRUE(Succeeded(ExecDirect("select ? || 'ual'"), SQL_HANDLE_STMT, stmt));
    char out[16] = {};
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, out, sizeof out, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(out, "textual");
}

// After SQL_UNBIND a fetch fills no buffer, and binding again reuses the slots.
TEST_F(StatementServerTest, UnbindKeepsTheSlotsAndFetchFillsNothing) {
    SQLINTEGER first = -1;
    SQLINTEGER third = -1;
    SQLLEN firstLength = 0;
    SQLLEN thirdLength = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &first, 0, &firstLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_SLONG, &third, 0, &thirdLength), SQL_SUCCESS);

    ASSERT_TRUE(Succeeded(ExecDirect("select 1, 2, 3"), SQL_HANDLE_STMT, stmt));
    ASSERT_TRUE(Succeeded(SQLFetch(stmt), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(third, 3);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);

    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    first = third = -1;
    firstLength = thirdLength = 77;
    ASSERT_TRUE(Succeeded(ExecDirect("select 4, 5, 6"), SQL_HANDLE_STMT, stmt));
    ASSERT_TRUE(Succeeded(SQLFetch(stmt), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(third, -1);
    EXPECT_EQ(firstLength, 77);
    EXPECT_EQ(thirdLength, 77);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);

    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_SLONG, &third, 0, &thirdLength), SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(ExecDirect("select 7, 8, 9"), SQL_HANDLE_STMT, stmt));
    ASSERT_TRUE(Succeeded(SQLFetch(stmt), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(third, 9);
}

// Dropping a statement frees its remote statement on the server, its open cursor included; the
// others stay.
TEST_F(StatementServerTest, DropFreesTheRemoteStatement) {
    ASSERT_TRUE(Succeeded(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                          SQL_HANDLE_DBC, odbc.dbc));
    SQLHSTMT other = odbc.NewStatement();
    ASSERT_NE(other, nullptr);
    const int before = OpenCursors();
    ASSERT_TRUE(Succeeded(ExecDirect("select generate_series(1, 300)"), SQL_HANDLE_STMT, stmt));
    ASSERT_TRUE(Succeeded(SQLExecDirect(other, Text("select generate_series(1, 300)"), SQL_NTS),
                          SQL_HANDLE_STMT, other));
    EXPECT_EQ(OpenCursors(), before + 2);

    ASSERT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(OpenCursors(), before + 1);
    EXPECT_EQ(SQLFetch(other), SQL_SUCCESS) << "the other statement still works";
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
    EXPECT_EQ(OpenCursors(), before);
    EXPECT_TRUE(
        Succeeded(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_ROLLBACK), SQL_HANDLE_DBC, odbc.dbc));
    SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

}  // namespace
}  // namespace quill::testing
