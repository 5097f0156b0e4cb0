// The driver under threads, called the way a multithreaded application calls it (directly, so
// no Driver Manager serialises the calls): threads on their own connections, threads sharing one
// connection, the pool under concurrent connects and disconnects, cursor names set while
// positioned statements look them up, and SQLError while records are posted. Every row is
// counted; bounded in count so it stays short (also under ThreadSanitizer).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "connection/connection_api.h"
#include "environment.h"
#include "protocol_server.h"
#include "statement/execute_api.h"
#include "statement/fetch_api.h"
#include "statement/statement_api.h"

namespace {

namespace odbc = quill::odbc;
using quill::testing::EnvValue;

constexpr int kThreads = 16;
constexpr int kRounds = 8;
constexpr int kRowsPerQuery = 300;

SQLCHAR* Text(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

SQLHDBC Connect() {
    SQLHDBC dbc = nullptr;
    if (odbc::SQLAllocConnect(nullptr, &dbc) != SQL_SUCCESS) return nullptr;
    const std::string user = EnvValue("PGUSER");
    const std::string password = EnvValue("PGPASSWORD");
    if (odbc::SQLConnect(dbc, Text("hvquill"), SQL_NTS, Text(user), SQL_NTS, Text(password),
                         SQL_NTS) != SQL_SUCCESS) {
        odbc::SQLFreeConnect(dbc);
        return nullptr;
    }
    return dbc;
}

void Disconnect(SQLHDBC dbc) {
    odbc::SQLDisconnect(dbc);
    odbc::SQLFreeConnect(dbc);
}

// Runs the counting query on stmt; the number of rows fetched whose value was the expected one,
// or -1 when a call failed.
long CountRows(SQLHSTMT stmt, int seed) {
    const std::string sql = "SELECT g + " + std::to_string(seed) +
                            " FROM pg_catalog.generate_series(1, " + std::to_string(kRowsPerQuery) +
                            ") g";
    if (odbc::SQLExecDirect(stmt, Text(sql), SQL_NTS) != SQL_SUCCESS) return -1;
    long rows = 0;
    SQLRETURN rc;
    while ((rc = odbc::SQLFetch(stmt)) == SQL_SUCCESS) {
        SQLINTEGER value = 0;
        SQLLEN length = 0;
        if (odbc::SQLGetData(stmt, 1, SQL_C_LONG, &value, sizeof value, &length) != SQL_SUCCESS)
            return -1;
        if (value == rows + 1 + seed) ++rows;
    }
    odbc::SQLFreeStmt(stmt, SQL_CLOSE);
    return rc == SQL_NO_DATA_FOUND ? rows : -1;
}

void RunThreads(int count, const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
    for (std::thread& thread : threads) thread.join();
}

class LoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(EnvValue("PGHOST").empty()) << "run eval \"$(scripts/pg-cluster.sh env)\"";
        ASSERT_FALSE(EnvValue("ODBCSYSINI").empty()) << "run scripts/register-odbc.sh";
    }
};

TEST_F(LoadTest, ThreadsOnTheirOwnConnections) {
    std::atomic<long> rows{0};
    std::atomic<int> failures{0};
    RunThreads(kThreads, [&](int seed) {
        SQLHDBC dbc = Connect();
        if (dbc == nullptr) {
            ++failures;
            return;
        }
        SQLHSTMT stmt = nullptr;
        odbc::SQLAllocStmt(dbc, &stmt);
        for (int round = 0; round < kRounds; ++round) {
            long n = CountRows(stmt, seed);
            if (n < 0)
                ++failures;
            else
                rows += n;
        }
        odbc::SQLFreeStmt(stmt, SQL_DROP);
        Disconnect(dbc);
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rows.load(), static_cast<long>(kThreads) * kRounds * kRowsPerQuery);
}

TEST_F(LoadTest, ThreadsSharingOneConnection) {
    SQLHDBC dbc = Connect();
    ASSERT_NE(dbc, nullptr);
    std::atomic<long> rows{0};
    std::atomic<int> failures{0};
    RunThreads(kThreads, [&](int seed) {
        SQLHSTMT stmt = nullptr;
        if (odbc::SQLAllocStmt(dbc, &stmt) != SQL_SUCCESS) {
            ++failures;
            return;
        }
        for (int round = 0; round < kRounds; ++round) {
            long n = CountRows(stmt, seed);
            if (n < 0)
                ++failures;
            else
                rows += n;
        }
        odbc::SQLFreeStmt(stmt, SQL_DROP);
    });
    Disconnect(dbc);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rows.load(), static_cast<long>(kThreads) * kRounds * kRowsPerQuery);
}

TEST_F(LoadTest, PoolUnderConcurrentConnectsAndDisconnects) {
    std::atomic<long> rows{0};
    std::atomic<int> failures{0};
    RunThreads(kThreads, [&](int seed) {
        for (int round = 0; round < kRounds; ++round) {
            SQLHDBC dbc = Connect();
            if (dbc == nullptr) {
                ++failures;
                continue;
            }
            SQLHSTMT stmt = nullptr;
            odbc::SQLAllocStmt(dbc, &stmt);
            long n = CountRows(stmt, seed);
            if (n < 0)
                ++failures;
            else
                rows += n;
            odbc::SQLFreeStmt(stmt, SQL_DROP);
            Disconnect(dbc);
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rows.load(), static_cast<long>(kThreads) * kRounds * kRowsPerQuery);
}

// Half the threads rename their statements' cursors; the other half run positioned statements
// that look a cursor name up among the connection's statements, and read the records that those
// failing statements post, statement and connection together, with SQLError.
TEST_F(LoadTest, CursorNamesAndSQLErrorUnderThreads) {
    SQLHDBC dbc = Connect();
    ASSERT_NE(dbc, nullptr);
    std::atomic<int> unexpected{0};
    RunThreads(kThreads, [&](int index) {
        SQLHSTMT stmt = nullptr;
        if (odbc::SQLAllocStmt(dbc, &stmt) != SQL_SUCCESS) {
            ++unexpected;
            return;
        }
        for (int round = 0; round < kRounds * 8; ++round) {
            const std::string name = "load_cursor_" + std::to_string(round % 4);
            if (index % 2 == 0) {
                if (odbc::SQLSetCursorName(stmt, Text(name), SQL_NTS) != SQL_SUCCESS) ++unexpected;
                SQLCHAR read[64] = {};
                SQLSMALLINT length = 0;
                if (odbc::SQLGetCursorName(stmt, read, sizeof read, &length) != SQL_SUCCESS)
                    ++unexpected;
            } else {
                // No table of that name: the statement fails after the cursor lookup.
                const std::string sql =
                    "UPDATE load_no_such_table SET x = 1 WHERE CURRENT OF " + name;
                if (odbc::SQLExecDirect(stmt, Text(sql), SQL_NTS) != SQL_ERROR) ++unexpected;
                SQLCHAR state[6] = {};
                SQLCHAR message[256] = {};
                SQLINTEGER native = 0;
                SQLSMALLINT length = 0;
                odbc::SQLError(nullptr, dbc, stmt, state, &native, message, sizeof message,
                               &length);
                odbc::SQLError(nullptr, dbc, nullptr, state, &native, message, sizeof message,
                               &length);
            }
        }
        odbc::SQLFreeStmt(stmt, SQL_DROP);
    });
    Disconnect(dbc);
    EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
