// Rowsets of several rows through the Driver Manager against the test cluster: an ODBC 2
// application calling SQLExtendedFetch with SQL_ROWSET_SIZE and column-wise binding, and an ODBC
// 3 application whose SQLFetchScroll with a row array and row-wise binding the Driver Manager
// maps onto it; outside a transaction (rows kept on the server) and inside one (a cursor).

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "odbc_session.h"

namespace quill {
namespace {

using testing::OdbcConnection;
using testing::Succeeded;
using testing::Text;

// The label of row g: long enough that the rows span several of the server's blocks.
std::string Label(int g) {
    char text[32];
    std::snprintf(text, sizeof text, "row %07d", g);
    return std::string(text) + std::string(static_cast<size_t>(g % 200), 'x');
}

constexpr int kRows = 20000;
constexpr char kQuery[] =
    "SELECT g, 'row ' || lpad(g::text, 7, '0') || repeat('x', g % 200) FROM "
    "generate_series(1, 20000) g ORDER BY g";

// (ODBC version, autocommit)
class RowsetTest : public ::testing::TestWithParam<std::tuple<SQLINTEGER, bool>> {
protected:
    RowsetTest() : odbc(std::get<0>(GetParam())) {}

    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        if (!std::get<1>(GetParam())) {
            ASSERT_TRUE(
                Succeeded(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                          SQL_HANDLE_DBC, odbc.dbc));
        }
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
    }

    void TearDown() override {
        if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (!std::get<1>(GetParam())) {
            SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_ROLLBACK);
            SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        }
    }

    bool Odbc2() const { return std::get<0>(GetParam()) == SQL_OV_ODBC2; }

    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

// Every row read in rowsets of 7 (the last one short), each value checked, the row-status array
// marking the rows of the rowset and the missing ones; SQLGetData reads the rowset's first row.
TEST_P(RowsetTest, EveryRowArrivesInRowsetsOfSeven) {
    constexpr int kSize = 7;
    SQLINTEGER g[kSize] = {};
    SQLLEN gLength[kSize] = {};
    struct Record {
        SQLINTEGER g;
        SQLLEN gLength;
        char label[256];
        SQLLEN labelLength;
    } records[kSize] = {};
    char labels[kSize][256] = {};
    SQLLEN labelLength[kSize] = {};
    SQLUSMALLINT status[kSize] = {};
    SQLULEN fetched = 0;

    if (Odbc2()) {
        ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, kSize), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, g, 0, gLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, labels, sizeof labels[0], labelLength),
                  SQL_SUCCESS);
    } else {
        ASSERT_TRUE(Succeeded(
            SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kSize), 0),
            SQL_HANDLE_STMT, stmt));
        ASSERT_TRUE(Succeeded(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE,
                                             reinterpret_cast<SQLPOINTER>(sizeof(Record)), 0),
                              SQL_HANDLE_STMT, stmt));
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &records[0].g, 0, &records[0].gLength),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, records[0].label, sizeof records[0].label,
                             &records[0].labelLength),
                  SQL_SUCCESS);
    }
    ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(kQuery), SQL_NTS), SQL_HANDLE_STMT, stmt));

    int expected = 1;
    for (;;) {
        SQLRETURN rc = Odbc2() ? SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status)
                               : SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
        if (rc == SQL_NO_DATA) break;
        ASSERT_EQ(rc, SQL_SUCCESS) << "rowset at row " << expected;
        const int rows = std::min(kSize, kRows - expected + 1);
        ASSERT_EQ(fetched, static_cast<SQLULEN>(rows));
        for (int i = 0; i < kSize; ++i) {
            if (i >= rows) {
                EXPECT_EQ(status[i], SQL_ROW_NOROW);
                continue;
            }
            ASSERT_EQ(status[i], SQL_ROW_SUCCESS);
            const int value = Odbc2() ? g[i] : records[i].g;
            const std::string label = Odbc2() ? labels[i] : records[i].label;
            const SQLLEN length = Odbc2() ? labelLength[i] : records[i].labelLength;
            ASSERT_EQ(value, expected + i);
            ASSERT_EQ(label, Label(expected + i));
            ASSERT_EQ(length, static_cast<SQLLEN>(label.size()));
        }
        {
            // A rowset that spans two batches of the server still reads its first row, the
            // current row, whose position SQL_ROW_NUMBER gives.
            char label[256];
            ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, label, sizeof label, nullptr), SQL_SUCCESS);
            EXPECT_EQ(std::string(label), Label(expected));
            SQLULEN rowNumber = 0;
            ASSERT_EQ(SQLGetStmtOption(stmt, SQL_ROW_NUMBER, &rowNumber), SQL_SUCCESS);
            EXPECT_EQ(rowNumber, static_cast<SQLULEN>(expected));
        }
        expected += rows;
    }
    EXPECT_EQ(expected, kRows + 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, RowsetTest,
                         ::testing::Combine(::testing::Values(SQL_OV_ODBC2, SQL_OV_ODBC3),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<SQLINTEGER, bool>>& info) {
                             return std::string(std::get<0>(info.param) == SQL_OV_ODBC2 ? "Odbc2"
                                                                                        : "Odbc3") +
                                    (std::get<1>(info.param) ? "Autocommit" : "Transaction");
                         });

}  // namespace
}  // namespace quill
