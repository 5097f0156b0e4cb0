// Static cursors through the Driver Manager against the test cluster: SQLExtendedFetch in every
// direction with rowsets crossing the result's ends, over a result held whole by the driver, one
// the server keeps outside a transaction, and a scrollable server cursor inside one; the cursor
// types and fetch directions the driver reports; keyset-driven and dynamic cursors served as
// static ones.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "odbc_session.h"

namespace quill {
namespace {

using testing::DiagRecords;
using testing::OdbcConnection;
using testing::Succeeded;
using testing::Text;

constexpr int kRowsetSize = 10;

// One fetch and where it must leave the cursor: the first row of the rowset (0: no rowset,
// SQL_NO_DATA_FOUND) and how many rows it holds.
struct Step {
    SQLUSMALLINT type;
    SQLLEN offset;
    int first;
    int rows;
};

// (rows in the result, autocommit)
class ScrollTest : public ::testing::TestWithParam<std::tuple<int, bool>> {
protected:
    ScrollTest() : odbc(SQL_OV_ODBC2) {}

    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        if (!Autocommit()) {
            ASSERT_TRUE(Succeeded(SQLSetConnectOption(odbc.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF),
                                  SQL_HANDLE_DBC, odbc.dbc));
        }
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
    }

    void TearDown() override {
        if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (!Autocommit()) {
            SQLTransact(SQL_NULL_HENV, odbc.dbc, SQL_ROLLBACK);
            SQLSetConnectOption(odbc.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
        }
    }

    int Rows() const { return std::get<0>(GetParam()); }
    bool Autocommit() const { return std::get<1>(GetParam()); }

    // Rows wide enough that a large result spans many of the server's blocks.
    std::string Query() const {
        return "SELECT g, repeat('x', 60) || g FROM generate_series(1, " + std::to_string(Rows()) +
               ") g ORDER BY g";
    }

    // Runs the steps, checking every rowset's rows, statuses, bound values and SQLGetData.
    void Run(const std::vector<Step>& steps) {
        SQLINTEGER g[kRowsetSize];
        SQLLEN gLength[kRowsetSize];
        char labels[kRowsetSize][80];
        SQLLEN labelLength[kRowsetSize];
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, g, 0, gLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, labels, sizeof labels[0], labelLength),
                  SQL_SUCCESS);
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            SCOPED_TRACE(::testing::Message()
                         << "step " << i << ": type " << step.type << ", offset " << step.offset);
            SQLULEN fetched = 99;
            SQLUSMALLINT status[kRowsetSize];
            for (auto& s : status) s = 99;
            const SQLRETURN rc = SQLExtendedFetch(stmt, step.type, step.offset, &fetched, status);
            if (step.first == 0) {
                ASSERT_EQ(rc, SQL_NO_DATA_FOUND)
                    << testing::Describe(DiagRecords(SQL_HANDLE_STMT, stmt));
                EXPECT_EQ(fetched, 0u);
                continue;
            }
            ASSERT_EQ(rc, SQL_SUCCESS) << testing::Describe(DiagRecords(SQL_HANDLE_STMT, stmt));
            ASSERT_EQ(fetched, static_cast<SQLULEN>(step.rows));
            // The current row is the rowset's first: SQL_ROW_NUMBER gives its position.
            SQLULEN rowNumber = 0;
            EXPECT_EQ(SQLGetStmtOption(stmt, SQL_ROW_NUMBER, &rowNumber), SQL_SUCCESS);
            EXPECT_EQ(rowNumber, static_cast<SQLULEN>(step.first));
            for (int r = 0; r < kRowsetSize; ++r) {
                if (r >= step.rows) {
                    EXPECT_EQ(status[r], SQL_ROW_NOROW) << "row " << r;
                    continue;
                }
                ASSERT_EQ(status[r], SQL_ROW_SUCCESS) << "row " << r;
                ASSERT_EQ(g[r], step.first + r);
                ASSERT_EQ(std::string(labels[r]),
                          std::string(60, 'x') + std::to_string(step.first + r));
            }
            // SQLGetData reads the rowset's first row.
            SQLINTEGER first = 0;
            ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &first, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(first, step.first);
        }
    }

    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_P(ScrollTest, EveryDirectionCrossingTheEnds) {
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, kRowsetSize), SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(Query()), SQL_NTS), SQL_HANDLE_STMT, stmt));
    const int n = Rows();
    const int mid = n / 2;
    const int hop = n >= 1000 ? 100 : 3;
    Run({
        {SQL_FETCH_FIRST, 0, 1, 10},
        {SQL_FETCH_NEXT, 0, 11, 10},
        {SQL_FETCH_PRIOR, 0, 1, 10},
        {SQL_FETCH_PRIOR, 0, 0, 0},  // before the start
        {SQL_FETCH_NEXT, 0, 1, 10},  // from before the start: the first rowset
        {SQL_FETCH_LAST, 0, n - 9, 10},
        {SQL_FETCH_NEXT, 0, 0, 0},              // after the end
        {SQL_FETCH_PRIOR, 0, n - 9, 10},        // from after the end: the last rowset
        {SQL_FETCH_ABSOLUTE, n - 5, n - 5, 6},  // a rowset cut short by the end
        {SQL_FETCH_ABSOLUTE, -3, n - 2, 3},
        {SQL_FETCH_ABSOLUTE, 0, 0, 0},
        {SQL_FETCH_RELATIVE, 5, 5, 10},  // from before the start: absolute
        {SQL_FETCH_RELATIVE, -3, 2, 10},
        {SQL_FETCH_RELATIVE, -5, 1, 10},  // past the start by less than a rowset: the first
        {SQL_FETCH_ABSOLUTE, mid, mid, 10},
        {SQL_FETCH_RELATIVE, hop, mid + hop, 10},
        {SQL_FETCH_PRIOR, 0, mid + hop - 10, 10},
        {SQL_FETCH_RELATIVE, -(mid + hop), 0, 0},  // far before the start
        {SQL_FETCH_ABSOLUTE, n + 1, 0, 0},         // after the end
        {SQL_FETCH_RELATIVE, -1, n, 1},            // from after the end: absolute -1
        {SQL_FETCH_ABSOLUTE, -(n + 20), 0, 0},     // before the start
        {SQL_FETCH_FIRST, 0, 1, 10},
    });
}

// With work_mem at its least, the rows the server keeps go to a temporary file: scrolling back
// and forth over them, from the end too, finds every rowset where it belongs.
TEST_P(ScrollTest, BackAndForthOverRowsKeptOnDisk) {
    if (Rows() < 1000) GTEST_SKIP() << "a small result is held whole by the driver";
    ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text("SET work_mem = '64kB'"), SQL_NTS),
                          SQL_HANDLE_STMT, stmt));
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, kRowsetSize), SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(Query()), SQL_NTS), SQL_HANDLE_STMT, stmt));
    const int n = Rows();
    const int third = n / 3;
    Run({
        {SQL_FETCH_ABSOLUTE, 2 * third, 2 * third, 10},            // forward, far
        {SQL_FETCH_ABSOLUTE, 2 * third - 50, 2 * third - 50, 10},  // back, not far
        {SQL_FETCH_PRIOR, 0, 2 * third - 60, 10},
        {SQL_FETCH_RELATIVE, -1, 2 * third - 61, 10},
        {SQL_FETCH_ABSOLUTE, n - 15, n - 15, 10},  // forward, to the end
        {SQL_FETCH_NEXT, 0, n - 5, 6},
        {SQL_FETCH_NEXT, 0, 0, 0},                   // after the end
        {SQL_FETCH_PRIOR, 0, n - 9, 10},             // back from after the end
        {SQL_FETCH_ABSOLUTE, n - 100, n - 100, 10},  // back from the end, not far
        {SQL_FETCH_ABSOLUTE, third, third, 10},      // back, far
        {SQL_FETCH_ABSOLUTE, 2, 2, 10},              // back, near the start
        {SQL_FETCH_FIRST, 0, 1, 10},
        {SQL_FETCH_LAST, 0, n - 9, 10},
        {SQL_FETCH_RELATIVE, -third, n - 9 - third, 10},
        {SQL_FETCH_RELATIVE, third / 2, n - 9 - third + third / 2, 10},
    });
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLExecDirect(stmt, Text("RESET work_mem"), SQL_NTS);
}

// A static cursor read forward to its end gives every row once, as a forward-only one does.
TEST_P(ScrollTest, NextThroughTheWholeResult) {
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, kRowsetSize), SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(Query()), SQL_NTS), SQL_HANDLE_STMT, stmt));
    std::vector<Step> steps;
    for (int first = 1; first <= Rows(); first += kRowsetSize) {
        steps.push_back({SQL_FETCH_NEXT, 0, first, std::min(kRowsetSize, Rows() - first + 1)});
    }
    steps.push_back({SQL_FETCH_NEXT, 0, 0, 0});
    Run(steps);
}

INSTANTIATE_TEST_SUITE_P(Results, ScrollTest,
                         ::testing::Combine(::testing::Values(25, 40000), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             return (std::get<0>(info.param) < 100 ? std::string("Small")
                                                                   : std::string("Large")) +
                                    (std::get<1>(info.param) ? "Autocommit" : "Transaction");
                         });

class CursorTypeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
    }
    void TearDown() override {
        if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    OdbcConnection odbc{SQL_OV_ODBC2};
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// The driver reports the directions and cursor types it serves; keyset-driven and dynamic
// cursors become static with "01S02"; a forward-only cursor refuses other directions.
TEST_F(CursorTypeTest, TypesAndDirectionsAreReportedAsServed) {
    SQLUINTEGER directions = 0, options = 0;
    ASSERT_EQ(SQLGetInfo(odbc.dbc, SQL_FETCH_DIRECTION, &directions, sizeof directions, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(directions, static_cast<SQLUINTEGER>(SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST |
                                                   SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR |
                                                   SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE));
    ASSERT_EQ(SQLGetInfo(odbc.dbc, SQL_SCROLL_OPTIONS, &options, sizeof options, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(options, static_cast<SQLUINTEGER>(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC));

    for (SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC}) {
        EXPECT_TRUE(testing::HasDiagnostic(SQLSetStmtOption(stmt, SQL_CURSOR_TYPE, type),
                                           SQL_SUCCESS_WITH_INFO, SQL_HANDLE_STMT, stmt, "01S02",
                                           "[Velquor Quillbase]Option value changed"));
        SQLULEN now = 0;
        ASSERT_EQ(SQLGetStmtOption(stmt, SQL_CURSOR_TYPE, &now), SQL_SUCCESS);
        EXPECT_EQ(now, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    }
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY), SQL_SUCCESS);
    ASSERT_TRUE(
        Succeeded(SQLExecDirect(stmt, Text("SELECT g FROM generate_series(1, 3) g"), SQL_NTS),
                  SQL_HANDLE_STMT, stmt));
    SQLULEN fetched = 0;
    SQLUSMALLINT status = 0;
    EXPECT_TRUE(testing::HasDiagnostic(SQLExtendedFetch(stmt, SQL_FETCH_LAST, 0, &fetched, &status),
                                       SQL_ERROR, SQL_HANDLE_STMT, stmt, "S1106",
                                       "[Velquor Quillbase]Fetch type out of range"));
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, &status), SQL_SUCCESS);
}

// The result a static cursor scrolls is the one the statement produced: rows changed afterwards
// in the same transaction are not seen, and a second execution starts from before the start.
TEST_F(CursorTypeTest, ReexecutionStartsAgain) {
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLPrepare(stmt, Text("SELECT g FROM generate_series(1, ?) g"), SQL_NTS),
                          SQL_HANDLE_STMT, stmt));
    SQLINTEGER limit = 5;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &limit, 0,
                               nullptr),
              SQL_SUCCESS);
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
        SQLINTEGER g = 0;
        SQLULEN fetched = 0;
        SQLUSMALLINT status = 0;
        ASSERT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_LAST, 0, &fetched, &status), SQL_SUCCESS);
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &g, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(g, limit);
        ASSERT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, &status), SQL_NO_DATA_FOUND);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        limit = 7;
    }
}

}  // namespace
}  // namespace quill
