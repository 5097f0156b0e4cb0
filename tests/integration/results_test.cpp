// Results through the Driver Manager against the test cluster: description, bound columns and
// SQLGetData over every type of the type map, values read in pieces and long values read in
// chunks, rows of a server cursor in batches, row counts, and text of every byte value.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/handles.h"
#include "odbc_session.h"
#include "statement/statement.h"

namespace quill {
namespace {

using testing::DiagRecords;
using testing::OdbcConnection;
using testing::Succeeded;
using testing::Text;
using testing::UniqueObjectName;

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string ByteRange(int first, int last) {
    std::string bytes;
    for (int b = first; b <= last; ++b) bytes += static_cast<char>(b);
    return bytes;
}

class ResultsServerTest : public ::testing::Test {
protected:
    explicit ResultsServerTest(SQLINTEGER version = SQL_OV_ODBC3) : odbc(version) {}

    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
    }

    void TearDown() override {
        if (stmt != SQL_NULL_HSTMT) {
            SQLFreeStmt(stmt, SQL_CLOSE);
            // The server connection goes back to the pool: session settings must not stay.
            for (const std::string& sql : cleanup) SQLExecDirect(stmt, Text(sql), SQL_NTS);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
    }

    void Exec(const std::string& sql) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt))
            << sql;
    }

    // Executes a query and moves to its first row.
    void OnFirstRow(const std::string& sql) {
        Exec(sql);
        ASSERT_TRUE(Succeeded(SQLFetch(stmt), SQL_HANDLE_STMT, stmt)) << sql;
    }

    std::string NewTable(const std::string& columns) {
        const std::string table = UniqueObjectName("results");
        Exec("CREATE TABLE " + table + " (" + columns + ")");
        cleanup.push_back("DROP TABLE IF EXISTS " + table);
        return table;
    }

    // Value icol of the current row read whole as text.
    std::string TextValue(SQLUSMALLINT icol) {
        std::vector<char> buffer(1 << 16);
        SQLLEN length = 0;
        SQLRETURN rc = SQLGetData(stmt, icol, SQL_C_CHAR, buffer.data(),
                                  static_cast<SQLLEN>(buffer.size()), &length);
        EXPECT_EQ(rc, SQL_SUCCESS);
        if (length == SQL_NULL_DATA) return "<NULL>";
        return std::string(buffer.data(), static_cast<size_t>(length));
    }

    std::string FirstState() {
        auto records = DiagRecords(SQL_HANDLE_STMT, stmt);
        return records.empty() ? "" : records[0].state;
    }

    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::vector<std::string> cleanup;
};

// Reads value icol of the current row piece by piece with a buffer of `piece` bytes and puts
// the pieces together; checks the length reported with each piece (what remained before it)
// and that the pieces end with SQL_SUCCESS and then SQL_NO_DATA_FOUND.
// With utf8 set, no piece may begin inside a character.
std::string ReadInPieces(SQLHSTMT stmt, SQLUSMALLINT icol, SQLSMALLINT cType, size_t piece,
                         size_t expectedSize, bool utf8 = false) {
    std::string whole;
    std::vector<char> buffer(piece);
    const size_t terminator = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0;
    for (int calls = 0;; ++calls) {
        SQLLEN length = 0;
        SQLRETURN rc =
            SQLGetData(stmt, icol, cType, buffer.data(), static_cast<SQLLEN>(piece), &length);
        if (rc == SQL_NO_DATA_FOUND) {
            ADD_FAILURE() << "SQL_NO_DATA_FOUND before the last piece, after " << whole.size();
            break;
        }
        EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc;
        if (!SQL_SUCCEEDED(rc)) break;
        EXPECT_EQ(length, static_cast<SQLLEN>(expectedSize - whole.size()))
            << "remaining length at " << whole.size();
        size_t got = static_cast<size_t>(length);
        if (rc == SQL_SUCCESS_WITH_INFO) {
            if (cType == SQL_C_CHAR) {
                got = std::strlen(buffer.data());
            } else if (cType == SQL_C_WCHAR) {
                got = 0;
                while (buffer[got] != 0 || buffer[got + 1] != 0) got += 2;
            } else {
                got = piece;
            }
            EXPECT_GT(got + terminator + 4, piece) << "a piece far shorter than the buffer";
        }
        if (utf8 && got > 0) {
            EXPECT_NE(static_cast<unsigned char>(buffer[0]) & 0xC0, 0x80)
                << "a piece begins inside a character, at " << whole.size();
        }
        whole.append(buffer.data(), got);
        if (rc == SQL_SUCCESS) break;
        if (calls > 100000) {
            ADD_FAILURE() << "no end";
            break;
        }
    }
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, icol, cType, buffer.data(), static_cast<SQLLEN>(piece), &length),
              SQL_NO_DATA_FOUND);
    return whole;
}

TEST_F(ResultsServerTest, GetDataWholeInPiecesInAnyOrderAndNull) {
    OnFirstRow("SELECT 'abcdefghijklmnopqrstuvwxy'::text, 'first'::varchar, NULL::text");
    // 25 characters through a 10-byte buffer: 9, 9 and 7, then nothing.
    struct Step {
        SQLRETURN rc;
        SQLLEN length;
        const char* text;
    };
    const Step steps[] = {{SQL_SUCCESS_WITH_INFO, 25, "abcdefghi"},
                          {SQL_SUCCESS_WITH_INFO, 16, "jklmnopqr"},
                          {SQL_SUCCESS, 7, "stuvwxy"}};
    for (const Step& step : steps) {
        char buffer[10];
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), step.rc);
        EXPECT_EQ(length, step.length);
        EXPECT_STREQ(buffer, step.text);
        if (step.rc == SQL_SUCCESS_WITH_INFO) {
            auto records = DiagRecords(SQL_HANDLE_STMT, stmt);
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records[0].state, "01004");
            EXPECT_EQ(records[0].message, "[Velquor Quillbase]Data Truncated");
        }
    }
    char buffer[26];
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, 10, &length), SQL_NO_DATA_FOUND);

    // Column 2 whole, column 1 whole twice (a value that fits can be read again), column 2
    // again from its beginning.
    EXPECT_EQ(TextValue(2), "first");
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
        EXPECT_STREQ(buffer, "abcdefghijklmnopqrstuvwxy");
        EXPECT_EQ(length, 25);
    }
    char small[4];
    ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, small, sizeof small, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "fir");
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, small, sizeof small, &length), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, small, sizeof small, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "fir");
    EXPECT_EQ(length, 5);

    // NULL: SQL_NULL_DATA, an empty buffer, SQL_SUCCESS.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQL_NULL_DATA);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_NO_DATA);
}

// Inside a transaction the rows stay in a server cursor and come in batches: 100 rows first, so
// that a short read fetches little more than it reads, then batches that double in bytes up to a
// few megabytes while the application keeps reading. The ODBC 2 application calls SQLFetch
// itself; for the ODBC 3 one the Driver Manager calls SQLExtendedFetch.
class ResultsBatchTest : public ResultsServerTest,
                         public ::testing::WithParamInterface<SQLINTEGER> {
protected:
    ResultsBatchTest() : ResultsServerTest(GetParam()) {}
};

TEST_P(ResultsBatchTest, BatchesOfACursorGrowByBytes) {
    ASSERT_TRUE(Succeeded(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                          SQL_HANDLE_DBC, odbc.dbc));
    constexpr int kRows = 60000;
    constexpr int kRowBytes = 110;  // framing and the two values
    Exec("SELECT g, repeat('x', 100) FROM generate_series(1, 60000) g");
    SQLINTEGER g = 0;
    char label[128];
    SQLLEN gLength = 0, labelLength = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &g, 0, &gLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, label, sizeof label, &labelLength), SQL_SUCCESS);
    std::vector<int> batchSizes;
    int inBatch = 0;
    for (int row = 1; row <= kRows; ++row) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << "row " << row;
        ASSERT_EQ(g, row);
        ASSERT_EQ(labelLength, 100);
        if (inBatch == 0) {
            // The rows the batch just received, as the driver holds them.
            const auto* driver = static_cast<const Statement*>(odbc.DriverStatement(stmt));
            ASSERT_NE(driver, nullptr);
            batchSizes.push_back(driver->rows.RowsHeld());
            inBatch = driver->rows.RowsHeld();
        }
        --inBatch;
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
    ASSERT_GE(batchSizes.size(), 3u) << ::testing::PrintToString(batchSizes);
    EXPECT_EQ(batchSizes[0], 100);
    for (size_t i = 1; i + 1 < batchSizes.size(); ++i) {
        EXPECT_GE(batchSizes[i], batchSizes[i - 1]) << "batch " << i;
        EXPECT_LE(batchSizes[i] * kRowBytes, 5 * 1024 * 1024) << "batch " << i;
    }
    EXPECT_LE(batchSizes.size(), 9u) << "a long read takes few round trips";
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT), SQL_SUCCESS);
    SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

INSTANTIATE_TEST_SUITE_P(OdbcVersions, ResultsBatchTest,
                         ::testing::Values(SQL_OV_ODBC2, SQL_OV_ODBC3),
                         [](const ::testing::TestParamInfo<SQLINTEGER>& info) {
                             return info.param == SQL_OV_ODBC2 ? "Odbc2" : "Odbc3";
                         });

// Values over 64 kB stay on the server and are read in chunks of the buffer's size; text pieces
// end on whole characters.
TEST_F(ResultsServerTest, TenMegabyteTextAndByteaReadInChunks) {
    const std::string unit =
        "a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"
        "b";  // aä€😀b: 11 bytes
    const int repeats = 10 * 1024 * 1024 / 11 + 1;
    std::string text;
    text.reserve(unit.size() * repeats);
    for (int i = 0; i < repeats; ++i) text += unit;
    const std::string bytes = ByteRange(0, 255);
    const int byteRepeats = 10 * 1024 * 1024 / 256;
    std::string blob;
    for (int i = 0; i < byteRepeats; ++i) blob += bytes;

    for (bool transaction : {false, true}) {
        SCOPED_TRACE(transaction ? "inside a transaction" : "outside a transaction");
        if (transaction) {
            ASSERT_EQ(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                      SQL_SUCCESS);
        }
        OnFirstRow(
            "SELECT repeat('a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"
            "b', " +
            std::to_string(repeats) + "), decode(repeat('" + Hex(bytes) + "', " +
            std::to_string(byteRepeats) + "), 'hex')");
        // An odd buffer size, so that pieces fall inside characters.
        const std::string readText = ReadInPieces(stmt, 1, SQL_C_CHAR, 65537, text.size(), true);
        EXPECT_EQ(readText.size(), text.size());
        EXPECT_TRUE(readText == text) << "the text differs";
        const std::string readBlob = ReadInPieces(stmt, 2, SQL_C_BINARY, 65536, blob.size());
        EXPECT_EQ(readBlob.size(), blob.size());
        EXPECT_TRUE(readBlob == blob) << "the bytes differ";
        if (transaction) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT), SQL_SUCCESS);
            SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        }
    }
}

// A long value read as a number is read whole from the server first. (Wide characters never
// reach this driver: the Driver Manager reads them as characters and converts them itself.)
TEST_F(ResultsServerTest, LongValueReadAsANumber) {
    OnFirstRow("SELECT lpad('42', 70000, ' ')");
    SQLINTEGER n = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, &length), SQL_NO_DATA)
        << "the server has handed the value out";
}

// A long value in a bound column fills its buffer with the first piece; the columns after it
// are filled too, and SQLGetData reads on where the bound piece ended.
TEST_F(ResultsServerTest, LongValueInABoundColumn) {
    Exec("SELECT k, repeat('x', 100000) || k, k * 2 FROM generate_series(1, 3) k");
    SQLINTEGER k = 0, twice = 0;
    char head[1000];
    SQLLEN kLength = 0, headLength = 0, twiceLength = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &k, 0, &kLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, head, sizeof head, &headLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_SLONG, &twice, 0, &twiceLength), SQL_SUCCESS);
    for (int row = 1; row <= 3; ++row) {
        ASSERT_TRUE(Succeeded(SQLFetch(stmt), SQL_HANDLE_STMT, stmt));
        EXPECT_EQ(k, row);
        EXPECT_EQ(twice, 2 * row);
        EXPECT_EQ(headLength, 100001);
        EXPECT_EQ(std::string(head), std::string(999, 'x'));
        if (row == 2) {
            std::vector<char> rest(200000);
            SQLLEN length = 0;
            ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, rest.data(), static_cast<SQLLEN>(rest.size()),
                                 &length),
                      SQL_SUCCESS);
            EXPECT_EQ(length, 100001 - 999);
            EXPECT_EQ(std::string(rest.data()), std::string(100000 - 999, 'x') + "2");
        }
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
}

TEST_F(ResultsServerTest, EveryByteValueRoundTripsAsAResult) {
    // A single-byte client encoding carries every byte value as one character.
    cleanup.push_back("RESET client_encoding");
    Exec("SET client_encoding TO 'LATIN1'");
    // Bytes 1-4 and a leading 0x06 cannot travel inside the row framing: such values come as
    // long values; the other one travels inline.
    for (int first : {1, 7}) {
        SCOPED_TRACE(first);
        const std::string bytes = ByteRange(first, 255);
        const std::string sql =
            "SELECT convert_from(decode('" + Hex(bytes) + "', 'hex'), 'LATIN1')";
        OnFirstRow(sql);
        EXPECT_EQ(Hex(TextValue(1)), Hex(bytes));
        // The same through a bound column, and in small pieces.
        Exec(sql);
        char bound[300];
        SQLLEN length = 0;
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, bound, sizeof bound, &length), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(Hex(std::string(bound, static_cast<size_t>(length))), Hex(bytes));
        SQLFreeStmt(stmt, SQL_UNBIND);
        OnFirstRow(sql);
        EXPECT_EQ(Hex(ReadInPieces(stmt, 1, SQL_C_CHAR, 16, bytes.size())), Hex(bytes));
    }
}

TEST_F(ResultsServerTest, RowCountAfterChanges) {
    const std::string table = NewTable("k int, v text");
    Exec("INSERT INTO " + table + " SELECT g, 'v' FROM generate_series(1, 5) g");
    SQLLEN count = -1;
    ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 5);
    Exec("UPDATE " + table + " SET v = 'w' WHERE k <= 3");
    ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    Exec("DELETE FROM " + table + " WHERE k = 42");
    ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
}

TEST_F(ResultsServerTest, AStatementWithoutRowsHasNoColumns) {
    const std::string table = NewTable("k int");
    Exec("INSERT INTO " + table + " VALUES (1)");
    SQLSMALLINT columns = -1;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
}

TEST_F(ResultsServerTest, ATextThatCannotBePreparedFailsItsDescription) {
    ASSERT_EQ(SQLPrepare(stmt, Text("SELEC 1"), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT columns = -1;
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_ERROR);
    auto records = DiagRecords(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].message.rfind("[Velquor Quillbase]Parse Error: ", 0), 0u)
        << records[0].message;
}

TEST_F(ResultsServerTest, DescriptionOfATableAndDisplaySizes) {
    const std::string table =
        NewTable("id int4, body text, label varchar(20), amount numeric(12,2)");
    Exec("SELECT id, body, label, amount FROM " + table);
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    ASSERT_EQ(columns, 4);
    struct Case {
        const char* name;
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
        SQLLEN displaySize;  // numbers: digits plus sign (and point)
        SQLLEN isUnsigned;   // numbers are signed; other types count as unsigned
    };
    const Case cases[] = {{"id", SQL_INTEGER, 10, 0, 11, 0},
                          {"body", SQL_LONGVARCHAR, 16000000, 0, 1000, 1},
                          {"label", SQL_VARCHAR, 20, 0, 20, 1},  // characters
                          {"amount", SQL_NUMERIC, 12, 2, 14, 0}};
    for (SQLUSMALLINT icol = 1; icol <= 4; ++icol) {
        const Case& c = cases[icol - 1];
        SCOPED_TRACE(c.name);
        SQLCHAR name[32];
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, icol, name, sizeof name, &nameLength, &sqlType, &size,
                                 &digits, &nullable),
                  SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char*>(name), c.name);
        EXPECT_EQ(sqlType, c.sqlType);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(nullable, SQL_NULLABLE);
        SQLLEN display = 0;
        ASSERT_EQ(
            SQLColAttributes(stmt, icol, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &display),
            SQL_SUCCESS);
        EXPECT_EQ(display, c.displaySize);
        SQLLEN isUnsigned = -1;
        ASSERT_EQ(
            SQLColAttributes(stmt, icol, SQL_COLUMN_UNSIGNED, nullptr, 0, nullptr, &isUnsigned),
            SQL_SUCCESS);
        EXPECT_EQ(isUnsigned, c.isUnsigned);
        char tableName[128] = {};
        SQLSMALLINT tableLength = 0;
        ASSERT_EQ(SQLColAttributes(stmt, icol, SQL_COLUMN_TABLE_NAME, tableName, sizeof tableName,
                                   &tableLength, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(std::string(tableName), table);
    }
}

// Every server type of the type map: its SQL type, its value in its default C type and as
// character data.
TEST_F(ResultsServerTest, EveryTypeOfTheTypeMap) {
    cleanup.push_back("RESET TIME ZONE");
    Exec("SET TIME ZONE 'UTC'");
    struct Case {
        const char* expression;
        SQLSMALLINT sqlType;
        const char* text;          // as SQL_C_CHAR
        std::string defaultBytes;  // the default C type's bytes
    };
    auto bytesOf = [](const auto& value) {
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const DATE_STRUCT date{2024, 2, 29};
    const TIME_STRUCT time{13, 14, 15};
    const TIMESTAMP_STRUCT stamp{2023, 12, 31, 23, 59, 58, 500000000};
    const TIMESTAMP_STRUCT stampTz{2023, 12, 31, 22, 59, 58, 0};
    const Case cases[] = {
        {"true", SQL_BIT, "t", std::string(1, '\1')},
        {"'\\x00ff41'::bytea", SQL_LONGVARBINARY, "00FF41",
         std::string("\0\xff"
                     "A",
                     3)},
        {"'x'::\"char\"", SQL_CHAR, "x", "x"},
        {"'nm'::name", SQL_CHAR, "nm", "nm"},
        {"9000000000::int8", SQL_BIGINT, "9000000000", "9000000000"},
        {"(-12)::int2", SQL_SMALLINT, "-12", bytesOf(int16_t{-12})},
        {"123456::int4", SQL_INTEGER, "123456", bytesOf(int32_t{123456})},
        {"'some text'::text", SQL_LONGVARCHAR, "some text", "some text"},
        {"1234::oid", SQL_INTEGER, "1234", bytesOf(int32_t{1234})},
        {"'77'::xid", SQL_INTEGER, "77", bytesOf(int32_t{77})},
        {"1.5::float4", SQL_REAL, "1.5", bytesOf(1.5f)},
        {"0.25::float8", SQL_FLOAT, "0.25", bytesOf(0.25)},
        {"'ab'::char(4)", SQL_CHAR, "ab  ", "ab  "},
        {"'2024-02-29'::date", SQL_DATE, "2024-02-29", bytesOf(date)},
        {"'13:14:15'::time", SQL_TIME, "13:14:15", bytesOf(time)},
        {"'2023-12-31 23:59:58.5'::timestamp", SQL_TIMESTAMP, "2023-12-31 23:59:58.5",
         bytesOf(stamp)},
        {"'2023-12-31 23:59:58+01'::timestamptz", SQL_TIMESTAMP, "2023-12-31 22:59:58+00",
         bytesOf(stampTz)},
        {"B'1'::bit", SQL_BIT, "1", std::string(1, '\1')},
        {"12.34::numeric(12,2)", SQL_NUMERIC, "12.34", "12.34"},
        {"'vc'::varchar(10)", SQL_VARCHAR, "vc", "vc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        OnFirstRow(std::string("SELECT ") + c.expression);
        SQLSMALLINT sqlType = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &sqlType, nullptr, nullptr, nullptr),
                  SQL_SUCCESS);
        // The Driver Manager gives an ODBC 3 application the new date and time type codes.
        const SQLSMALLINT expected = c.sqlType == SQL_DATE        ? SQL_TYPE_DATE
                                     : c.sqlType == SQL_TIME      ? SQL_TYPE_TIME
                                     : c.sqlType == SQL_TIMESTAMP ? SQL_TYPE_TIMESTAMP
                                                                  : c.sqlType;
        EXPECT_EQ(sqlType, expected);
        EXPECT_EQ(TextValue(1), c.text);
        // The default C type, named by SQL_C_DEFAULT.
        char buffer[64];
        std::memset(buffer, 0, sizeof buffer);
        SQLLEN length = 0;
        ASSERT_TRUE(Succeeded(SQLGetData(stmt, 1, SQL_C_DEFAULT, buffer, sizeof buffer, &length),
                              SQL_HANDLE_STMT, stmt));
        EXPECT_EQ(length, static_cast<SQLLEN>(c.defaultBytes.size()));
        EXPECT_EQ(Hex(std::string(buffer, c.defaultBytes.size())), Hex(c.defaultBytes));
    }
}

std::string UpperHex(const std::string& bytes) {
    std::string hex = Hex(bytes);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// Bytea read as character data is two hexadecimal digits per byte, whole, in pieces, bound, and
// when the value is long enough to stay on the server; read as binary it stays the raw bytes.
TEST_F(ResultsServerTest, ByteaReadAsCharacterDataIsHexDigits) {
    const std::string bytes = ByteRange(0, 255);
    std::string blob;
    for (int i = 0; i < 2000; ++i) blob += bytes;  // 512 000 bytes: a long value
    const std::string hexBytes = UpperHex(bytes);
    const std::string hexBlob = UpperHex(blob);
    const std::string sql = "SELECT decode('" + Hex(bytes) + "', 'hex'), decode(repeat('" +
                            Hex(bytes) + "', 2000), 'hex'), ''::bytea";
    for (bool transaction : {false, true}) {
        SCOPED_TRACE(transaction ? "inside a transaction" : "outside a transaction");
        if (transaction) {
            ASSERT_EQ(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                      SQL_SUCCESS);
        }
        OnFirstRow(sql);
        EXPECT_EQ(TextValue(1), hexBytes);
        EXPECT_EQ(TextValue(3), "");
        // An odd buffer: every piece but the last holds an even or odd count of digits alike.
        EXPECT_EQ(ReadInPieces(stmt, 2, SQL_C_CHAR, 4097, hexBlob.size()), hexBlob);

        OnFirstRow(sql);
        EXPECT_EQ(ReadInPieces(stmt, 1, SQL_C_CHAR, 33, hexBytes.size()), hexBytes);
        EXPECT_EQ(ReadInPieces(stmt, 2, SQL_C_BINARY, 65536, blob.size()), blob);

        // A bound column cut to its buffer reports the full length and "01004".
        SQLFreeStmt(stmt, SQL_CLOSE);
        char small[8] = {};
        SQLLEN length = 0;
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, small, sizeof small, &length), SQL_SUCCESS);
        ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt));
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(FirstState(), "01004");
        EXPECT_EQ(length, static_cast<SQLLEN>(hexBytes.size()));
        EXPECT_STREQ(small, hexBytes.substr(0, 7).c_str());
        SQLFreeStmt(stmt, SQL_UNBIND);
        if (transaction) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT), SQL_SUCCESS);
            SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        }
    }
}

// A value holding a framing byte comes as a long value and reads back byte for byte.
TEST_F(ResultsServerTest, ValuesHoldingFramingBytes) {
    OnFirstRow("SELECT 'a' || chr(1) || 'b', chr(5), chr(6) || 'x', 'plain'");
    EXPECT_EQ(TextValue(1), std::string("a\x01"
                                        "b"));
    EXPECT_EQ(TextValue(2), std::string("\x05"));
    EXPECT_EQ(TextValue(3), std::string("\x06x"));
    EXPECT_EQ(TextValue(4), "plain");
}

}  // namespace
}  // namespace quill
