// Large results through the Driver Manager, kept on the server outside a transaction and read
// from a server cursor inside one: a result far larger than a block of kept rows, than a cursor
// batch and than the server's work_mem (so the kept rows spill to a temporary file) is read to the
// end with every value checked, through bound columns and through SQLGetData, with long values
// among the rows.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>

#include "odbc_session.h"

namespace quill {
namespace {

using testing::OdbcConnection;
using testing::Succeeded;
using testing::Text;

constexpr int kRows = 100000;
constexpr int kLongEvery = 997;  // rows whose 4th value is a long value (80 kB)

// Row g: g, 'row g', 'ab' repeated g % 50 times, and every kLongEvery-th row a long value.
constexpr char kQuery[] =
    "SELECT g, 'row ' || g, repeat('ab', g % 50), "
    "CASE WHEN g % 997 = 0 THEN repeat(lpad(g::text, 8, '0'), 10000) END "
    "FROM generate_series(1, 100000) g";

std::string Label(int g) {
    return "row " + std::to_string(g);
}
std::string Pad(int g) {
    std::string pad;
    for (int i = 0; i < g % 50; ++i) pad += "ab";
    return pad;
}
std::string LongValue(int g) {
    char unit[16];
    std::snprintf(unit, sizeof unit, "%08d", g);
    std::string value;
    for (int i = 0; i < 10000; ++i) value += unit;
    return value;
}

// (autocommit)
class KeptResultsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
        // Rows kept beyond 64 kB go to a temporary file.
        Exec("SET work_mem = '64kB'");
        if (!GetParam()) {
            ASSERT_TRUE(
                Succeeded(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                          SQL_HANDLE_DBC, odbc.dbc));
        }
    }

    void TearDown() override {
        if (stmt != SQL_NULL_HSTMT) {
            SQLFreeStmt(stmt, SQL_CLOSE);
            if (!GetParam()) {
                SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_ROLLBACK);
                SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                  reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
            }
            // The server connection goes back to the pool: session settings must not stay.
            SQLExecDirect(stmt, Text("RESET work_mem"), SQL_NTS);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
    }

    void Exec(const std::string& sql) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt))
            << sql;
    }

    // The whole text value of a column of the current row, read in pieces of 30000 bytes; null
    // for SQL NULL.
    ::testing::AssertionResult ReadText(SQLUSMALLINT column, std::string* value, bool* isNull) {
        value->clear();
        *isNull = false;
        char piece[30000];
        for (;;) {
            SQLLEN length = 0;
            const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, piece, sizeof piece, &length);
            if (rc == SQL_NO_DATA_FOUND) return ::testing::AssertionSuccess();
            if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
                return ::testing::AssertionFailure()
                       << "SQLGetData of column " << column << " (" << rc
                       << "): " << testing::Describe(testing::DiagRecords(SQL_HANDLE_STMT, stmt));
            }
            if (length == SQL_NULL_DATA) {
                *isNull = true;
                return ::testing::AssertionSuccess();
            }
            value->append(piece,
                          rc == SQL_SUCCESS ? static_cast<size_t>(length) : sizeof piece - 1);
            if (rc == SQL_SUCCESS) return ::testing::AssertionSuccess();
        }
    }

    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_P(KeptResultsTest, TheDriverAsksForBlocksOfAMegabyte) {
    Exec("SHOW hvquill.result_batch_size");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    std::string value;
    bool isNull = false;
    ASSERT_TRUE(ReadText(1, &value, &isNull));
    EXPECT_EQ(value, "1MB");
}

TEST_P(KeptResultsTest, EveryValueThroughBoundColumnsAndLongValuesInPieces) {
    Exec(kQuery);
    SQLINTEGER g = 0;
    char label[32];
    char pad[128];
    SQLLEN gLength = 0, labelLength = 0, padLength = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &g, 0, &gLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, label, sizeof label, &labelLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, pad, sizeof pad, &padLength), SQL_SUCCESS);
    for (int row = 1; row <= kRows; ++row) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << "row " << row;
        ASSERT_EQ(g, row);
        ASSERT_EQ(std::string(label, static_cast<size_t>(labelLength)), Label(row));
        ASSERT_EQ(std::string(pad, static_cast<size_t>(padLength)), Pad(row)) << "row " << row;
        if (row % kLongEvery == 0) {
            std::string value;
            bool isNull = true;
            ASSERT_TRUE(ReadText(4, &value, &isNull)) << "row " << row;
            ASSERT_FALSE(isNull);
            ASSERT_EQ(value, LongValue(row)) << "row " << row;
        }
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
    SQLLEN count = -1;
    ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, kRows);
}

TEST_P(KeptResultsTest, EveryValueThroughSQLGetData) {
    Exec(kQuery);
    for (int row = 1; row <= kRows; ++row) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << "row " << row;
        std::string value;
        bool isNull = false;
        ASSERT_TRUE(ReadText(1, &value, &isNull));
        ASSERT_EQ(value, std::to_string(row));
        ASSERT_TRUE(ReadText(2, &value, &isNull));
        ASSERT_EQ(value, Label(row));
        ASSERT_TRUE(ReadText(3, &value, &isNull));
        ASSERT_EQ(value, Pad(row)) << "row " << row;
        ASSERT_TRUE(ReadText(4, &value, &isNull));
        if (row % kLongEvery == 0) {
            ASSERT_FALSE(isNull) << "row " << row;
            ASSERT_EQ(value, LongValue(row)) << "row " << row;
        } else {
            ASSERT_TRUE(isNull) << "row " << row;
        }
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
}

// Forward-only rowsets of 10 rows over rows of 5 to 6 kB: blocks of kept rows end at no
// particular row, so some rowsets begin in one block and end in the next. The first row of every
// rowset holds a long value, which SQLGetData still reads whole after the rowset's later rows
// brought the next block.
TEST_P(KeptResultsTest, LongValueOfARowsetSpanningTwoBlocks) {
    constexpr int kRowsetSize = 10;
    constexpr int kSpanRows = 700;
    ASSERT_TRUE(
        Succeeded(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, kRowsetSize), SQL_HANDLE_STMT, stmt));
    Exec(
        "SELECT g, repeat('x', 5000 + g % 700), "
        "CASE WHEN g % 10 = 1 THEN repeat(lpad(g::text, 8, '0'), 10000) END "
        "FROM generate_series(1, 700) g");
    SQLINTEGER g[kRowsetSize] = {};
    SQLLEN gLength[kRowsetSize] = {};
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, g, 0, gLength), SQL_SUCCESS);
    SQLUSMALLINT status[kRowsetSize] = {};
    int first = 1;
    for (; first <= kSpanRows; first += kRowsetSize) {
        SQLULEN fetched = 0;
        ASSERT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status), SQL_SUCCESS)
            << "rowset at row " << first;
        ASSERT_EQ(fetched, static_cast<SQLULEN>(kRowsetSize));
        for (int i = 0; i < kRowsetSize; ++i) ASSERT_EQ(g[i], first + i);
        std::string value;
        bool isNull = true;
        ASSERT_TRUE(ReadText(3, &value, &isNull)) << "rowset at row " << first;
        ASSERT_FALSE(isNull);
        ASSERT_EQ(value, LongValue(first)) << "rowset at row " << first;
    }
    SQLULEN fetched = 0;
    EXPECT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status), SQL_NO_DATA_FOUND);
}

// A long value asked for in another form halfway (a bytea read as text, then as binary data) is
// refused by the server: SQLGetData fails with the server's error, and outside a transaction the
// rows after it, in the next block too, are still read to the end.
TEST_P(KeptResultsTest, AFailedLongValueReadLeavesTheRowsReadable) {
    Exec(
        "SELECT g, CASE WHEN g = 1 THEN decode(repeat('ab', 40000), 'hex') END, "
        "repeat('x', 500) FROM generate_series(1, 3000) g");
    SQLINTEGER g = 0;
    SQLLEN gLength = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &g, 0, &gLength), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char piece[100];
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_BINARY, piece, sizeof piece, &length), SQL_ERROR);
    const auto records = testing::DiagRecords(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].state, "55000") << testing::Describe(records);
    EXPECT_NE(records[0].message.find("cannot be read as binary data"), std::string::npos)
        << records[0].message;
    if (!GetParam()) return;  // inside a transaction the failed call ended it, as PostgreSQL does
    int rows = 1;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
        ++rows;
        ASSERT_EQ(g, rows);
    }
    EXPECT_EQ(rows, 3000) << testing::Describe(testing::DiagRecords(SQL_HANDLE_STMT, stmt));
}

INSTANTIATE_TEST_SUITE_P(Paths, KeptResultsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Autocommit" : "Transaction");
                         });

}  // namespace
}  // namespace quill
