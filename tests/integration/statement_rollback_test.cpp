// The server's statement rollback (hvquill.statement_rollback, here switched on through the
// connection string's libpq options) through the Driver Manager: inside a transaction a failed
// statement is reported with the server's texts and undone alone, and the transaction goes on;
// without the setting the first failure aborts the transaction, as PostgreSQL does.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "odbc_session.h"

namespace {

using quill::testing::Env;
using quill::testing::OdbcSession;
using quill::testing::TakeError;
using quill::testing::UniqueObjectName;

constexpr const char* kRollbackOn = "ConnectOptions={options='-c hvquill.statement_rollback=on'}";

class StatementRollbackTest : public ::testing::Test {
protected:
    void Connect(bool rollbackOn) {
        std::string in = "DSN=hvquill;UID=" + Env("PGUSER") + ";PWD=" + Env("PGPASSWORD");
        if (rollbackOn) in += std::string(";") + kRollbackOn;
        ASSERT_EQ(session.DriverConnect(in), SQL_SUCCESS) << TakeError(session.hdbc).message;
        ASSERT_EQ(SQLAllocStmt(session.hdbc, &stmt), SQL_SUCCESS);
        table = UniqueObjectName("rollback");
        ASSERT_EQ(Run("CREATE TABLE " + table + " (id int PRIMARY KEY, v text)"), SQL_SUCCESS);
        ASSERT_EQ(SQLSetConnectOption(session.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF),
                  SQL_SUCCESS);
    }

    void TearDown() override {
        if (stmt == SQL_NULL_HSTMT) return;
        SQLTransact(SQL_NULL_HENV, session.hdbc, SQL_ROLLBACK);
        SQLSetConnectOption(session.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
        Run("DROP TABLE IF EXISTS " + table);
        SQLFreeStmt(stmt, SQL_DROP);
    }

    SQLRETURN Run(const std::string& sql) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                             SQL_NTS);
    }

    // Inserts with a bound parameter, as applications insert rows. The parameters stay bound
    // after the call, so that its diagnostics are still there to read.
    SQLRETURN Insert(SQLINTEGER id) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        insertId = id;
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &insertId, 0,
                         nullptr);
        const std::string sql = "INSERT INTO " + table + " VALUES (?, 'x')";
        return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                             SQL_NTS);
    }

    std::string Ids() {
        std::string ids;
        if (!SQL_SUCCEEDED(Run("SELECT id FROM " + table + " ORDER BY id"))) {
            return "<" + TakeError(session.hdbc, stmt).message + ">";
        }
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            SQLINTEGER id = 0;
            SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, nullptr);
            ids += (ids.empty() ? "" : ",") + std::to_string(id);
        }
        return ids;
    }

    OdbcSession session;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLINTEGER insertId = 0;  // the bound parameter's buffer
    std::string table;
};

TEST_F(StatementRollbackTest, AFailedStatementIsUndoneAloneAndTheTransactionGoesOn) {
    Connect(true);
    ASSERT_EQ(Insert(1), SQL_SUCCESS) << TakeError(session.hdbc, stmt).message;
    // A duplicate key: the server's message and detail, as without the setting.
    ASSERT_EQ(Insert(1), SQL_ERROR);
    const auto duplicate = TakeError(session.hdbc, stmt);
    EXPECT_EQ(duplicate.state, "23505");
    EXPECT_NE(duplicate.message.find("duplicate key value violates unique constraint"),
              std::string::npos)
        << duplicate.state << " " << duplicate.message;
    EXPECT_NE(duplicate.message.find("Key (id)=(1) already exists."), std::string::npos)
        << duplicate.message;
    ASSERT_EQ(Insert(2), SQL_SUCCESS) << TakeError(session.hdbc, stmt).message;
    // A text the server cannot parse, an update that fails halfway, a query failing in a row.
    EXPECT_EQ(Run("SELEC 1"), SQL_ERROR);
    EXPECT_NE(TakeError(session.hdbc, stmt).message.find("syntax error"), std::string::npos);
    EXPECT_EQ(Run("UPDATE " + table + " SET id = 10 / (2 - id)"), SQL_ERROR);
    EXPECT_NE(TakeError(session.hdbc, stmt).message.find("division by zero"), std::string::npos);
    EXPECT_EQ(Ids(), "1,2");
    ASSERT_EQ(SQLTransact(SQL_NULL_HENV, session.hdbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Ids(), "1,2");
    // A rolled-back transaction takes its successful statements with it.
    ASSERT_EQ(Insert(3), SQL_SUCCESS);
    EXPECT_EQ(Insert(3), SQL_ERROR);
    ASSERT_EQ(SQLTransact(SQL_NULL_HENV, session.hdbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Ids(), "1,2");
}

// A query that fails in a row only a fetch reaches (a division by zero in row 5), read by a
// forward-only cursor and by a static cursor's scrolling fetch: the fetch fails with the
// server's text, and the transaction goes on.
TEST_F(StatementRollbackTest, AFailedFetchIsUndoneAlone) {
    Connect(true);
    struct Case {
        const char* name;
        SQLUINTEGER cursorType;
        SQLUSMALLINT fetchType;
    };
    const Case cases[] = {
        {"forward", SQL_CURSOR_FORWARD_ONLY, SQL_FETCH_NEXT},
        {"scrolling", SQL_CURSOR_STATIC, SQL_FETCH_ABSOLUTE},
    };
    SQLINTEGER id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Insert(++id), SQL_SUCCESS) << TakeError(session.hdbc, stmt).message;
        SQLHSTMT cursor = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocStmt(session.hdbc, &cursor), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtOption(cursor, SQL_CURSOR_TYPE, c.cursorType)));
        const char* query = "SELECT 10 / (5 - g) FROM generate_series(1, 10) g";
        ASSERT_EQ(
            SQLExecDirect(cursor, reinterpret_cast<SQLCHAR*>(const_cast<char*>(query)), SQL_NTS),
            SQL_SUCCESS)
            << TakeError(session.hdbc, cursor).message;
        SQLULEN fetched = 0;
        SQLUSMALLINT status[1] = {};
        EXPECT_EQ(SQLExtendedFetch(cursor, c.fetchType, 5, &fetched, status), SQL_ERROR);
        const auto failure = TakeError(session.hdbc, cursor);
        EXPECT_EQ(failure.state, "22012") << failure.message;
        EXPECT_NE(failure.message.find("division by zero"), std::string::npos) << failure.message;
        SQLFreeStmt(cursor, SQL_DROP);
        ASSERT_EQ(Insert(++id), SQL_SUCCESS) << TakeError(session.hdbc, stmt).message;
    }
    ASSERT_EQ(SQLTransact(SQL_NULL_HENV, session.hdbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Ids(), "1,2,3,4");
}

TEST_F(StatementRollbackTest, WithoutTheSettingTheFirstFailureAbortsTheTransaction) {
    Connect(false);
    ASSERT_EQ(Insert(1), SQL_SUCCESS) << TakeError(session.hdbc, stmt).message;
    ASSERT_EQ(Insert(1), SQL_ERROR);
    TakeError(session.hdbc, stmt);
    EXPECT_EQ(Insert(2), SQL_ERROR);
    EXPECT_NE(TakeError(session.hdbc, stmt).message.find("current transaction is aborted"),
              std::string::npos);
    SQLTransact(SQL_NULL_HENV, session.hdbc, SQL_ROLLBACK);
    EXPECT_EQ(Ids(), "");
}

}  // namespace
