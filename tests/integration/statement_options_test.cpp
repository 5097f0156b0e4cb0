// Every statement option of the ODBC 2 headers through the Driver Manager: SQLGetStmtOption
// writes a value for each (the statement's own, or the default), an option the driver cannot
// honour takes its default only, and an unknown option is an error with a diagnostic.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include "odbc_session.h"

namespace quill {
namespace {

using testing::HasDiagnostic;
using testing::OdbcSession;
using testing::Succeeded;
using testing::Text;

class StatementOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ODBC 2 application: its calls reach the driver's functions as they are.
        ASSERT_TRUE(SQL_SUCCEEDED(session.Connect("hvquill", testing::EnvValue("PGUSER").c_str(),
                                                  testing::EnvValue("PGPASSWORD").c_str())));
        ASSERT_EQ(SQLAllocStmt(session.hdbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        if (stmt != SQL_NULL_HSTMT) SQLFreeStmt(stmt, SQL_DROP);
    }

    SQLULEN Get(SQLUSMALLINT option) {
        SQLULEN value = 0xdeadbeef;
        EXPECT_EQ(SQLGetStmtOption(stmt, option, &value), SQL_SUCCESS) << option;
        return value;
    }

    OdbcSession session;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_F(StatementOptionsTest, EveryOptionHasAValue) {
    struct Case {
        SQLUSMALLINT option;
        SQLULEN value;
    };
    const Case defaults[] = {
        {SQL_QUERY_TIMEOUT, 0},
        {SQL_MAX_ROWS, 0},
        {SQL_NOSCAN, SQL_NOSCAN_OFF},
        {SQL_MAX_LENGTH, 0},
        {SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF},
        {SQL_BIND_TYPE, SQL_BIND_BY_COLUMN},
        {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
        {SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY},
        {SQL_KEYSET_SIZE, 0},
        {SQL_ROWSET_SIZE, 1},
        {SQL_SIMULATE_CURSOR, SQL_SC_UNIQUE},
        {SQL_RETRIEVE_DATA, SQL_RD_ON},
        {SQL_USE_BOOKMARKS, SQL_UB_OFF},
    };
    for (const Case& c : defaults) EXPECT_EQ(Get(c.option), c.value) << c.option;

    // The query timeout is kept; the row number follows the fetches (the Driver Manager asks for
    // it only while positioned on a row).
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, 30), SQL_SUCCESS);
    EXPECT_EQ(Get(SQL_QUERY_TIMEOUT), 30U);
    ASSERT_TRUE(
        Succeeded(SQLExecDirect(stmt, Text("SELECT g FROM generate_series(1, 3) g"), SQL_NTS),
                  SQL_HANDLE_STMT, stmt));
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(Get(SQL_ROW_NUMBER), 1U);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(Get(SQL_ROW_NUMBER), 2U);
    // No bookmarks: there is none to give.
    SQLULEN value = 0;
    EXPECT_TRUE(HasDiagnostic(SQLGetStmtOption(stmt, SQL_GET_BOOKMARK, &value), SQL_ERROR,
                              SQL_HANDLE_STMT, stmt, "S1011",
                              "[Velquor Quillbase]Bookmarks are not supported"));
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, 0), SQL_SUCCESS);
}

TEST_F(StatementOptionsTest, OptionsTheDriverCannotHonourKeepTheirDefault) {
    struct Case {
        SQLUSMALLINT option;
        SQLULEN asked;
        SQLULEN kept;
    };
    const Case cases[] = {
        {SQL_MAX_ROWS, 10, 0},
        {SQL_NOSCAN, SQL_NOSCAN_ON, SQL_NOSCAN_OFF},
        {SQL_MAX_LENGTH, 255, 0},
        {SQL_RETRIEVE_DATA, SQL_RD_OFF, SQL_RD_ON},
        {SQL_USE_BOOKMARKS, SQL_UB_ON, SQL_UB_OFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_TRUE(HasDiagnostic(SQLSetStmtOption(stmt, c.option, c.asked), SQL_SUCCESS_WITH_INFO,
                                  SQL_HANDLE_STMT, stmt, "01S02",
                                  "[Velquor Quillbase]Option value changed: only the default "
                                  "value of this statement option is supported"));
        EXPECT_EQ(Get(c.option), c.kept);
        EXPECT_EQ(SQLSetStmtOption(stmt, c.option, c.kept), SQL_SUCCESS);
    }
}

TEST_F(StatementOptionsTest, AnUnknownOptionIsAnError) {
    for (SQLUSMALLINT option : {SQL_ROW_NUMBER + 1, 999}) {
        SCOPED_TRACE(option);
        SQLULEN value = 0xdeadbeef;
        EXPECT_TRUE(HasDiagnostic(SQLGetStmtOption(stmt, option, &value), SQL_ERROR,
                                  SQL_HANDLE_STMT, stmt, "S1092",
                                  "[Velquor Quillbase]Unknown statement option"));
        EXPECT_EQ(value, 0xdeadbeefU);
        EXPECT_TRUE(HasDiagnostic(SQLSetStmtOption(stmt, option, 1), SQL_ERROR, SQL_HANDLE_STMT,
                                  stmt, "S1092", "[Velquor Quillbase]Unknown statement option"));
    }
    // The read-only options the headers define are no error to set.
    EXPECT_EQ(SQLSetStmtOption(stmt, SQL_ROW_NUMBER, 5), SQL_SUCCESS);
}

}  // namespace
}  // namespace quill
