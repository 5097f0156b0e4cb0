// Large results through the Driver Manager against the test cluster, outside a transaction
// (rows kept on the server) and inside one (a server cursor): a result read half-way and then
// closed, freed or left by a disconnect leaves no temporary file behind and no growth in the
// backend's memory; an error the server meets late in producing a result outside a transaction
// is the execution's. An observer session of the cluster's superuser, over the local socket,
// looks at the backend's temporary files.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "odbc_session.h"

namespace quill {
namespace {

using testing::DiagRecords;
using testing::OdbcConnection;
using testing::Succeeded;
using testing::Text;

// 200,000 rows of about 110 bytes: far beyond a block of kept rows and beyond work_mem.
constexpr char kQuery[] = "SELECT g, repeat('x', 100) FROM generate_series(1, 200000) g";

struct PgFinish {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// (autocommit)
class LargeResultsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const std::string conninfo = "host=" + Env("QUILL_PG_SOCKET") + " port=" + Env("PGPORT") +
                                     " user=postgres dbname=" + Env("PGDATABASE");
        observer.reset(PQconnectdb(conninfo.c_str()));
        ASSERT_EQ(PQstatus(observer.get()), CONNECTION_OK) << PQerrorMessage(observer.get());
        Observe("GRANT pg_read_all_stats TO CURRENT_USER");  // harmless; the next line matters
        Observe("GRANT pg_read_all_stats TO \"" + Env("PGUSER") + "\"");
        ASSERT_TRUE(Open(odbc, stmt));
    }

    void TearDown() override { Close(odbc, stmt); }

    bool Autocommit() const { return GetParam(); }

    // Connects, sets a small work_mem (so that kept rows and the cursor's function scan go to
    // temporary files) and, inside a transaction, autocommit off.
    bool Open(OdbcConnection& connection, SQLHSTMT& handle) {
        if (!connection.Connect()) return false;
        handle = connection.NewStatement();
        if (handle == SQL_NULL_HSTMT) return false;
        if (!Succeeded(SQLExecDirect(handle, Text("SET work_mem = '64kB'"), SQL_NTS),
                       SQL_HANDLE_STMT, handle)) {
            return false;
        }
        SQLFreeStmt(handle, SQL_CLOSE);
        if (!Autocommit()) {
            return Succeeded(SQLSetConnectAttr(connection.dbc, SQL_ATTR_AUTOCOMMIT,
                                               reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                             SQL_HANDLE_DBC, connection.dbc);
        }
        return true;
    }

    // Back to the pool as it came: no transaction, the session's settings reset.
    void Close(OdbcConnection& connection, SQLHSTMT& handle) {
        if (handle == SQL_NULL_HSTMT) return;
        SQLFreeStmt(handle, SQL_CLOSE);
        if (!Autocommit()) {
            SQLEndTran(SQL_HANDLE_DBC, connection.dbc, SQL_ROLLBACK);
            SQLSetConnectAttr(connection.dbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        }
        SQLExecDirect(handle, Text("RESET work_mem"), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, handle);
        handle = SQL_NULL_HSTMT;
    }

    void Observe(const std::string& sql) {
        PGresult* result = PQexec(observer.get(), sql.c_str());
        PQclear(result);
    }

    // A number the connection's own session answers (the first column of the first row).
    long long Ask(OdbcConnection& connection, const std::string& sql) {
        SQLHSTMT handle = connection.NewStatement();
        long long value = -1;
        SQLBIGINT number = 0;
        if (Succeeded(SQLExecDirect(handle, Text(sql), SQL_NTS), SQL_HANDLE_STMT, handle) &&
            SQLFetch(handle) == SQL_SUCCESS &&
            SQLGetData(handle, 1, SQL_C_SBIGINT, &number, 0, nullptr) == SQL_SUCCESS) {
            value = number;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, handle);
        return value;
    }

    // The temporary files of backend `pid`.
    long long TempFiles(long long pid) {
        const std::string sql = "SELECT count(*) FROM pg_ls_tmpdir() WHERE name LIKE 'pgsql_tmp" +
                                std::to_string(pid) + ".%'";
        PGresult* result = PQexec(observer.get(), sql.c_str());
        long long count = -1;
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1) {
            count = std::atoll(PQgetvalue(result, 0, 0));
        }
        PQclear(result);
        return count;
    }

    // Executes the large query and reads its first 10 rows.
    void ReadTenRows(SQLHSTMT handle) {
        ASSERT_TRUE(
            Succeeded(SQLExecDirect(handle, Text(kQuery), SQL_NTS), SQL_HANDLE_STMT, handle));
        for (int row = 1; row <= 10; ++row) {
            ASSERT_EQ(SQLFetch(handle), SQL_SUCCESS);
            SQLINTEGER g = 0;
            ASSERT_EQ(SQLGetData(handle, 1, SQL_C_SLONG, &g, 0, nullptr), SQL_SUCCESS);
            ASSERT_EQ(g, row);
        }
    }

    std::unique_ptr<PGconn, PgFinish> observer;
    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_P(LargeResultsTest, HalfReadResultsLeaveNoTemporaryFile) {
    const long long pid = Ask(odbc, "SELECT pg_backend_pid()");
    ASSERT_GT(pid, 0);

    // Closed.
    ReadTenRows(stmt);
    ASSERT_GT(TempFiles(pid), 0) << "the result went to a temporary file";
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(TempFiles(pid), 0) << "after SQL_CLOSE";

    // Freed.
    SQLHSTMT other = odbc.NewStatement();
    ReadTenRows(other);
    ASSERT_GT(TempFiles(pid), 0);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
    EXPECT_EQ(TempFiles(pid), 0) << "after freeing the statement";

    // Left by a disconnect: the server connection goes to the pool, its statements are freed.
    OdbcConnection second;
    SQLHSTMT secondStmt = SQL_NULL_HSTMT;
    ASSERT_TRUE(Open(second, secondStmt));
    const long long secondPid = Ask(second, "SELECT pg_backend_pid()");
    ReadTenRows(secondStmt);
    ASSERT_GT(TempFiles(secondPid), 0);
    if (!Autocommit()) SQLEndTran(SQL_HANDLE_DBC, second.dbc, SQL_ROLLBACK);
    ASSERT_EQ(SQLDisconnect(second.dbc), SQL_SUCCESS);
    second.connected = false;
    EXPECT_EQ(TempFiles(secondPid), 0) << "after the disconnect";
}

TEST_P(LargeResultsTest, HalfReadResultsLeaveNoMemoryGrowth) {
    const auto cycle = [&] {
        ReadTenRows(stmt);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    };
    const std::string used = "SELECT sum(used_bytes) FROM pg_backend_memory_contexts";
    cycle();  // warm the session's caches
    const long long before = Ask(odbc, used);
    ASSERT_GT(before, 0) << "pg_backend_memory_contexts is readable";
    for (int i = 0; i < 5; ++i) cycle();
    const long long after = Ask(odbc, used);
    EXPECT_LT(after - before, 256 * 1024) << before << " bytes before, " << after << " after";
}

// Outside a transaction the statement runs to its end at execution, so a division by zero in row
// 500,000 fails SQLExecDirect itself, and nothing is left to fetch. (Inside one the rows are
// produced as they are read.)
// While the application reads one block, the driver has the next one made (read ahead); other
// statements of the connection go on meanwhile. Two large results read in turn, row by row, with
// a third statement between them now and then, each arrive whole and in order.
TEST_P(LargeResultsTest, ResultsReadInTurnOnOneConnectionArriveWhole) {
    SQLHSTMT other = odbc.NewStatement();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(kQuery), SQL_NTS), SQL_HANDLE_STMT, stmt));
    ASSERT_TRUE(Succeeded(
        SQLExecDirect(other, Text("SELECT -g, md5(g::text) FROM generate_series(1, 150000) g"),
                      SQL_NTS),
        SQL_HANDLE_STMT, other));
    SQLINTEGER g = 0, h = 0;
    char text[128];
    char hash[64];
    SQLLEN textLength = 0, hashLength = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &g, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, text, sizeof text, &textLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(other, 1, SQL_C_SLONG, &h, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(other, 2, SQL_C_CHAR, hash, sizeof hash, &hashLength), SQL_SUCCESS);
    const std::string xs(100, 'x');
    for (int row = 1; row <= 200000; ++row) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << "row " << row;
        ASSERT_EQ(g, row);
        ASSERT_EQ(std::string(text, static_cast<size_t>(textLength)), xs) << "row " << row;
        if (row <= 150000) {
            ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << "row " << row;
            ASSERT_EQ(h, -row);
            ASSERT_EQ(hashLength, 32) << "row " << row;
        }
        if (row % 40000 == 0) {
            ASSERT_EQ(Ask(odbc, "SELECT " + std::to_string(row)), row);
        }
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
    EXPECT_EQ(SQLFetch(other), SQL_NO_DATA_FOUND);
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

// Inside a transaction the rows come from a cursor; an error the server meets producing a later
// batch (read ahead or not) is reported when the application reaches that batch, after every
// row before it arrived.
TEST_P(LargeResultsTest, AnErrorInALaterBatchIsReportedWhereItsRowsBegin) {
    if (Autocommit()) GTEST_SKIP() << "outside a transaction such an error fails the execution";
    ASSERT_TRUE(Succeeded(
        SQLExecDirect(stmt, Text("SELECT g, 1 / (150000 - g) FROM generate_series(1, 200000) g"),
                      SQL_NTS),
        SQL_HANDLE_STMT, stmt));
    SQLINTEGER g = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &g, 0, nullptr), SQL_SUCCESS);
    int row = 1;
    SQLRETURN rc = SQL_SUCCESS;
    for (; row <= 150000; ++row) {
        rc = SQLFetch(stmt);
        if (rc != SQL_SUCCESS) break;
        ASSERT_EQ(g, row);
        if (row == 1000) {
            ASSERT_EQ(Ask(odbc, "SELECT 7"), 7);  // before the failing batch
        }
    }
    ASSERT_EQ(rc, SQL_ERROR) << "row " << row;
    // The batches grow to a few megabytes (tens of thousands of these rows): the error comes
    // with the batch holding row 150,000, not before the rows ahead of that batch.
    EXPECT_GT(row, 100000);
    const auto records = DiagRecords(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].state, "22012") << records[0].message;
}

class LateErrorTest : public LargeResultsTest {};

TEST_P(LateErrorTest, AnErrorInALateRowFailsTheExecution) {
    const SQLRETURN rc = SQLExecDirect(
        stmt, Text("SELECT g, 1 / (500000 - g) FROM generate_series(1, 600000) g"), SQL_NTS);
    ASSERT_EQ(rc, SQL_ERROR);
    const auto records = DiagRecords(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].state, "22012") << records[0].message;
    EXPECT_NE(records[0].message.find("division by zero"), std::string::npos) << records[0].message;
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);  // no result is open
}

INSTANTIATE_TEST_SUITE_P(Autocommit, LateErrorTest, ::testing::Values(true));

INSTANTIATE_TEST_SUITE_P(Paths, LargeResultsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Autocommit" : "Transaction");
                         });

}  // namespace
}  // namespace quill
