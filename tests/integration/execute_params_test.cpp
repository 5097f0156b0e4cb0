// Prepare, execute and parameters through the unixODBC Driver Manager against the test cluster.
// What reached the server is read back over a separate protocol-level connection, as text the
// server produced itself.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include "connection/connection.h"
#include "odbc_session.h"
#include "protocol_server.h"
#include "statement/statement.h"

namespace quill::testing {
namespace {

// Two lowercase hex digits per byte, so "\0\\A" gives "005c41"; this matches what the server's
// encode(..., 'hex') writes.
std::string Hex(const std::string& bytes) {
    std::string hex;
    char two[3];
    for (unsigned char c : bytes) {
        // The three-byte buffer holds two digits and the terminator.
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

// Every byte value from first to last, in order.
std::string ByteRange(int first, int last) {
    std::string bytes;
    // ByteRange(0, 255) gives 256 bytes, including the zero byte, which a std::string carries
    // without ending.
    for (int b = first; b <= last; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// Today's local date with a time of day, as the server writes a timestamp.
std::string TodayAt(const char* time) {
    // A time-only C value bound to a timestamp column is stored with the local date of today, so
    // the expected text is built from the date when the test runs.
    const time_t now = ::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return std::string(date) + " " + time;
}

template <typename T>
std::string RawBytes(const T& value) {
    // Copies the value's bytes as they lie in memory, so a case table can carry an integer, float
    // or ODBC struct in the same std::string field as plain text.
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

class ExecuteParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // odbc reaches the driver under test through the Driver Manager; server is a separate
        // protocol-level connection, so what the tests read back never passes through the driver.
        ASSERT_TRUE(odbc.Connect());
        server = OpenServer();
        ASSERT_NE(server, nullptr);
        // A unique name keeps tables from different runs or tests apart.
        table = UniqueObjectName("exec_params");
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
        // One column per type the tests bind; k is the key each test uses to find the row it
        // inserted.
        ExecOk("CREATE TABLE " + table +
               " (k int, i2 int2, i4 int4, i8 int8, f4 float4, f8 float8, num numeric(12,2),"
               " d date, t time, ts timestamp, b bool, by bytea, tx text, vc varchar(10))");
    }

    void TearDown() override {
        // The server connection goes back to the pool: it must not keep another encoding.
        if (encodingChanged) SQLExecDirect(stmt, Text("RESET client_encoding"), SQL_NTS);
        if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        // Dropped through the separate connection, which still works when a test has left stmt in
        // a failed state.
        if (server != nullptr) Query(server.get(), "DROP TABLE IF EXISTS " + table);
    }

    void ExecOk(const std::string& sql) {
        SQLRETURN rc = SQLExecDirect(stmt, Text(sql), SQL_NTS);
        // EXPECT rather than ASSERT, so a failing statement is reported with its text and the test
        // goes on.
        EXPECT_TRUE(Succeeded(rc, SQL_HANDLE_STMT, stmt)) << sql;
    }

    // The first value of the first row the server gives for sql ("<NULL>" for NULL).
    std::string ServerValue(const std::string& sql) {
        Rows rows = Query(server.get(), sql);
        if (rows.empty() || rows[0].empty()) return "<no row>";
        return rows[0][0];
    }

    // A server-side text of every value of column `column` of row k.
    std::string Stored(int k, const std::string& column) {
        // bytea is compared as hex, matching Hex(); every other column by the server's own ::text
        // cast.
        const std::string expression = column == "by" ? "encode(by, 'hex')" : column + "::text";
        return ServerValue("SELECT " + expression + " FROM " + table +
                           " WHERE k = " + std::to_string(k));
    }

    OdbcConnection odbc;
    ConnPtr server;
    std::string table;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool encodingChanged = false;
};

// A length no case uses as a real one; a case carrying it is bound with a null length pointer, so
// the driver has to find the length from the buffer alone.
constexpr SQLLEN kNoLengthPointer = -12345;

TEST_F(ExecuteParamsTest, ParametersOfEveryCTypeReachTheServer) {
    DATE_STRUCT date{2024, 2, 29};
    TIME_STRUCT time{13, 14, 15};
    TIMESTAMP_STRUCT stamp{2023, 12, 31, 23, 59, 58, 123456789};
    struct Case {
        const char* column;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLULEN columnSize;
        std::string value;  // the bytes of the C value
        SQLLEN length;      // through pcbValue, or kNoLengthPointer for none
        std::string expected;
    };
    // For example, "hello\0" with no length pointer gives "hello"; "abcdef" with length 3 gives
    // "abc"; 4000000000 is above the int32 maximum, so it goes to bigint; -9007199254740993 is
    // -(2^53 + 1), which no double holds exactly, so an exact result shows the value never passed
    // through floating point.
    const Case cases[] = {
        {"tx", SQL_C_CHAR, SQL_VARCHAR, 0, std::string("hello\0", 6), kNoLengthPointer, "hello"},
        {"tx", SQL_C_CHAR, SQL_LONGVARCHAR, 0, "abcdef", 3, "abc"},
        {"tx", SQL_C_CHAR, SQL_VARCHAR, 0, std::string("ä€😀\0", 10), SQL_NTS, "ä€😀"},
        {"vc", SQL_C_CHAR, SQL_VARCHAR, 4, "abcdefg", 7, "abcdefg"},  // sent whole
        {"i4", SQL_C_CHAR, SQL_INTEGER, 0, "42", 2, "42"},
        {"d", SQL_C_CHAR, SQL_DATE, 0, "{d '2020-01-02'}", SQL_NTS, "2020-01-02"},
        {"tx", SQL_C_CHAR, SQL_VARCHAR, 0, "x", SQL_NULL_DATA, "<NULL>"},
        {"i4", SQL_C_LONG, SQL_INTEGER, 0, RawBytes(int32_t{-123456}), 4, "-123456"},
        {"i4", SQL_C_SLONG, SQL_INTEGER, 0, RawBytes(int32_t{2147483647}), 4, "2147483647"},
        {"i8", SQL_C_ULONG, SQL_BIGINT, 0, RawBytes(uint32_t{4000000000u}), 4, "4000000000"},
        {"i8", SQL_C_SBIGINT, SQL_BIGINT, 0, RawBytes(int64_t{-9007199254740993}), 8,
         "-9007199254740993"},
        {"i2", SQL_C_SHORT, SQL_SMALLINT, 0, RawBytes(int16_t{-32768}), 2, "-32768"},
        {"i2", SQL_C_SSHORT, SQL_SMALLINT, 0, RawBytes(int16_t{32767}), 2, "32767"},
        {"i4", SQL_C_USHORT, SQL_INTEGER, 0, RawBytes(uint16_t{65535}), 2, "65535"},
        {"i2", SQL_C_TINYINT, SQL_SMALLINT, 0, RawBytes(int8_t{-5}), 1, "-5"},
        {"i2", SQL_C_STINYINT, SQL_SMALLINT, 0, RawBytes(int8_t{-128}), 1, "-128"},
        {"i2", SQL_C_UTINYINT, SQL_SMALLINT, 0, RawBytes(uint8_t{255}), 1, "255"},
        {"b", SQL_C_BIT, SQL_BIT, 0, RawBytes(uint8_t{1}), 1, "true"},
        {"b", SQL_C_BIT, SQL_BIT, 0, RawBytes(uint8_t{0}), 1, "false"},
        {"b", SQL_C_LONG, SQL_BIT, 0, RawBytes(int32_t{7}), 4, "true"},
        {"f4", SQL_C_FLOAT, SQL_REAL, 0, RawBytes(1.5f), 4, "1.5"},
        {"f8", SQL_C_DOUBLE, SQL_DOUBLE, 0, RawBytes(0.1), 8, "0.1"},
        {"num", SQL_C_DOUBLE, SQL_NUMERIC, 0, RawBytes(1234.5), 8, "1234.50"},
        {"num", SQL_C_CHAR, SQL_NUMERIC, 0, "-98765.43", SQL_NTS, "-98765.43"},
        {"d", SQL_C_DATE, SQL_DATE, 0, RawBytes(date), sizeof date, "2024-02-29"},
        {"t", SQL_C_TIME, SQL_TIME, 0, RawBytes(time), sizeof time, "13:14:15"},
        {"ts", SQL_C_TIME, SQL_TIMESTAMP, 0, RawBytes(time), sizeof time, TodayAt("13:14:15")},
        {"ts", SQL_C_TIMESTAMP, SQL_TIMESTAMP, 0, RawBytes(stamp), sizeof stamp,
         "2023-12-31 23:59:58.123456"},
        {"by", SQL_C_BINARY, SQL_LONGVARBINARY, 0, std::string("\0\\A\xff\n", 5), 5, "005c41ff0a"},
        {"by", SQL_C_BINARY, SQL_VARBINARY, 0, ByteRange(0, 255), 256, Hex(ByteRange(0, 255))},
        {"tx", SQL_C_BINARY, SQL_VARCHAR, 0, std::string("abcdef", 6), 6, "abcdef"},
        {"i4", SQL_C_DEFAULT, SQL_INTEGER, 0, RawBytes(int32_t{77}), 4, "77"},
    };
    // More examples: 1234.5 into numeric(12,2) reads back "1234.50"; a fraction of 123456789 ns
    // keeps its microseconds, 123456; SQL_C_LONG 7 sent as a bit reads true.
    int k = 0;
    for (const Case& c : cases) {
        ++k;
        SCOPED_TRACE("case " + std::to_string(k) + ": column " + c.column + ", C type " +
                     std::to_string(c.cType));
        // SQLBindParameter keeps only the addresses of buffer and length and reads them at
        // SQLExecDirect, so both are copies that live until the end of the iteration.
        std::string buffer = c.value;
        SQLLEN length = c.length;
        ASSERT_TRUE(
            Succeeded(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, c.columnSize,
                                       0, buffer.data(), static_cast<SQLLEN>(buffer.size()),
                                       c.length == kNoLengthPointer ? nullptr : &length),
                      SQL_HANDLE_STMT, stmt));
        // Case k inserts row k, so Stored reads only the value of its own case.
        ExecOk("INSERT INTO " + table + " (k, " + c.column + ") VALUES (" + std::to_string(k) +
               ", ?)");
        EXPECT_EQ(Stored(k, c.column), c.expected);
    }
}

// Nothing given is changed or cut behind a success: a value longer than its declared size goes
// whole (the server judges it), and a zero byte inside a counted text or parameter is refused
// instead of ending it there.
TEST_F(ExecuteParamsTest, ValuesGoWholeOrAreRefused) {
    // Two rows give the statement below something to delete if it ran cut short.
    ExecOk("INSERT INTO " + table + " (k, tx) VALUES (1, 'one'), (2, 'two')");

    // Cut at the zero byte, the text would read as a DELETE of every row; the explicit length
    // covers the whole string, so the zero byte lies inside it.
    const std::string cut = "DELETE FROM " + table + std::string(1, '\0') + " WHERE k = 1";
    SQLRETURN rc = SQLExecDirect(stmt, Text(cut), static_cast<SQLINTEGER>(cut.size()));
    EXPECT_TRUE(HasDiagnostic(rc, SQL_ERROR, SQL_HANDLE_STMT, stmt, "HY000",
                              "[Velquor Quillbase]The SQL text holds a zero byte inside its given "
                              "length"));
    // Both rows remain, so nothing ran.
    EXPECT_EQ(ServerValue("SELECT count(*) FROM " + table), "2");

    struct Case {
        const char* what;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        std::string value;
        SQLRETURN rc;
        const char* stored;  // tx of row 3 afterwards
    };
    // The two failing cases must come first: the third one inserts row 3, which would break their
    // "<no row>" checks.
    const Case cases[] = {
        {"zero byte in characters", SQL_C_CHAR, SQL_VARCHAR, std::string("ab\0cd", 5), SQL_ERROR,
         "<no row>"},
        {"zero byte in bytes for text", SQL_C_BINARY, SQL_VARCHAR, std::string("ab\0cd", 5),
         SQL_ERROR, "<no row>"},
        {"longer than the declared size", SQL_C_CHAR, SQL_VARCHAR, "abcdefghij", SQL_SUCCESS,
         "abcdefghij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string buffer = c.value;
        SQLLEN length = static_cast<SQLLEN>(buffer.size());
        // Declared column size is 3 for every case, yet the ten characters of the last case still
        // go whole.
        ASSERT_TRUE(Succeeded(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 3, 0,
                                               buffer.data(), length, &length),
                              SQL_HANDLE_STMT, stmt));
        rc = SQLExecDirect(stmt, Text("INSERT INTO " + table + " (k, tx) VALUES (3, ?)"),
                           SQL_NTS);
        if (c.rc == SQL_ERROR) {
            EXPECT_TRUE(HasDiagnostic(rc, SQL_ERROR, SQL_HANDLE_STMT, stmt, "HY000",
                                      "[Velquor Quillbase]Parameter 1 holds a zero byte inside "
                                      "its length; character data cannot carry one."));
        } else {
            EXPECT_TRUE(Succeeded(rc, SQL_HANDLE_STMT, stmt));
        }
        EXPECT_EQ(Stored(3, "tx"), c.stored);
    }
    // The server, not the driver, refuses a value its column cannot hold.
    std::string tooLong = "eleven char";
    SQLLEN length = static_cast<SQLLEN>(tooLong.size());
    ASSERT_TRUE(Succeeded(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10,
                                           0, tooLong.data(), length, &length),
                          SQL_HANDLE_STMT, stmt));
    rc = SQLExecDirect(stmt, Text("INSERT INTO " + table + " (k, vc) VALUES (4, ?)"), SQL_NTS);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(Stored(4, "vc"), "<no row>");
}

// Floating-point parameters arrive bit for bit, and read back bit for bit: random values of
// every magnitude and the edges of both types.
TEST_F(ExecuteParamsTest, FloatsRoundTripBitForBit) {
    // A fixed seed makes the random values the same on every run.
    std::mt19937_64 random(20261213);
    // 0.1 + 0.2 is not exactly 0.3; the list adds the largest, smallest normal and subnormal
    // doubles, a negative zero, both infinities and NaN.
    std::vector<double> doubles = {0.1 + 0.2,
                                   std::numeric_limits<double>::max(),
                                   -std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::denorm_min(),
                                   -0.0,
                                   1.0 / 3,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN()};
    // 16777216 is 2^24; the rest mirror the double edges for float.
    std::vector<float> floats = {16777216.0f,
                                 0.1f,
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::denorm_min(),
                                 -0.0f,
                                 std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    // Each 64-bit draw is read as a double and its upper 32 bits as a float; non-finite draws are
    // skipped, so the two lists grow unevenly until doubles holds 500.
    while (doubles.size() < 500) {
        const uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) doubles.push_back(d);
        const auto half = static_cast<uint32_t>(bits >> 32);
        float f;
        std::memcpy(&f, &half, sizeof f);
        if (std::isfinite(f)) floats.push_back(f);
    }
    // Pads floats with 1.0f or drops the surplus, so both lists have exactly one entry per row.
    floats.resize(doubles.size(), 1.0f);

    SQLINTEGER k = 0;
    double d = 0;
    float f = 0;
    ASSERT_TRUE(Succeeded(
        SQLPrepare(stmt, Text("INSERT INTO " + table + " (k, f8, f4) VALUES (?, ?, ?)"), SQL_NTS),
        SQL_HANDLE_STMT, stmt));
    // Fixed-size C types need no length pointer; the buffers are read at each SQLExecute, so the
    // loop only changes k, d and f.
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, 0, nullptr);
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 0, 0, &f, 0, nullptr);
    for (size_t i = 0; i < doubles.size(); ++i) {
        k = static_cast<SQLINTEGER>(i);
        d = doubles[i];
        f = floats[i];
        ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt)) << doubles[i];
    }
    // Unbinds the parameters so the SELECT below has none to send.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);

    ASSERT_TRUE(Succeeded(
        SQLExecDirect(stmt, Text("SELECT f8, f4 FROM " + table + " ORDER BY k"), SQL_NTS),
        SQL_HANDLE_STMT, stmt));
    // d and f now receive each fetched row.
    SQLBindCol(stmt, 1, SQL_C_DOUBLE, &d, 0, nullptr);
    SQLBindCol(stmt, 2, SQL_C_FLOAT, &f, 0, nullptr);
    size_t differing = 0;
    for (size_t i = 0; i < doubles.size(); ++i) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        // NaN is matched by isnan alone because its payload bits may differ; everything else by
        // memcmp, so a negative zero coming back as 0.0 counts as a difference.
        const bool sameDouble = std::isnan(doubles[i])
                                    ? std::isnan(d)
                                    : std::memcmp(&d, &doubles[i], sizeof d) == 0;
        const bool sameFloat =
            std::isnan(floats[i]) ? std::isnan(f) : std::memcmp(&f, &floats[i], sizeof f) == 0;
        if (!sameDouble || !sameFloat) {
            ++differing;
            ADD_FAILURE() << "row " << i << ": " << doubles[i] << " came back as " << d << ", "
                          << floats[i] << " as " << f;
        }
    }
    // Every row is checked before this, so one run reports all mismatches at once.
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

// A value delivered without part of itself says so: a bound column cut to its buffer ("01004"),
// a fraction read as an integer and a time zone offset read as a time ("01S07").
TEST_F(ExecuteParamsTest, ValuesReadWithALossSayWhatWasLost) {
    struct Case {
        const char* select;
        SQLSMALLINT cType;
        SQLLEN bufferLength;
        const char* state;
        std::string value;  // what the buffer then holds, as text
    };
    // A buffer of 4 holds "abc" and its terminator; 2.9 and -2.9 are cut toward zero to 2 and -2;
    // the timetz offset is dropped; 3.0 loses nothing and warns of nothing.
    const Case cases[] = {
        {"SELECT 'abcdef'::text", SQL_C_CHAR, 4, "01004", "abc"},
        {"SELECT 2.9::numeric", SQL_C_SLONG, 0, "01S07", "2"},
        {"SELECT -2.9::float8", SQL_C_SLONG, 0, "01S07", "-2"},
        {"SELECT '12:34:56+02'::timetz", SQL_C_TIME, 0, "01S07", "12:34:56"},
        {"SELECT 3.0::numeric", SQL_C_SLONG, 0, "", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        // Zeroed, so text ends within it, and large enough for an SQLINTEGER or a TIME_STRUCT;
        // buffer length 0 is given for the fixed-size types.
        char buffer[64] = {};
        SQLLEN length = 0;
        ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(c.select), SQL_NTS), SQL_HANDLE_STMT,
                              stmt));
        ASSERT_TRUE(Succeeded(SQLBindCol(stmt, 1, c.cType, buffer, c.bufferLength, &length),
                              SQL_HANDLE_STMT, stmt));
        const SQLRETURN rc = SQLFetch(stmt);
        // An empty state stands for a plain SQL_SUCCESS with no record expected.
        if (c.state[0] == '\0') {
            EXPECT_EQ(rc, SQL_SUCCESS);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
            const std::vector<DiagRecord> records = DiagRecords(SQL_HANDLE_STMT, stmt);
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records[0].state, c.state);
        }
        std::string value;
        if (c.cType == SQL_C_CHAR) {
            value = buffer;
        } else if (c.cType == SQL_C_SLONG) {
            SQLINTEGER n;
            std::memcpy(&n, buffer, sizeof n);
            value = std::to_string(n);
        } else {
            TIME_STRUCT t;
            std::memcpy(&t, buffer, sizeof t);
            char text[32];
            std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{t.hour},
                          unsigned{t.minute}, unsigned{t.second});
            value = text;
        }
        EXPECT_EQ(value, c.value);
        // Closing the cursor and dropping the column binding lets the next case execute and bind
        // from scratch.
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_UNBIND);
    }
}

// A prepared statement runs again with the values its buffers hold at each execution, and a
// parameter bound again with another type makes it prepare again.
TEST_F(ExecuteParamsTest, PreparedStatementRunsWithTheCurrentBufferValues) {
    ASSERT_TRUE(Succeeded(
        SQLPrepare(stmt, Text("INSERT INTO " + table + " (k, tx) VALUES (?, ?)"), SQL_NTS),
        SQL_HANDLE_STMT, stmt));
    SQLINTEGER k = 0;
    char text[32] = {};
    SQLLEN textLength = SQL_NTS;
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, text,
                               sizeof text, &textLength),
              SQL_SUCCESS);
    // k and text are read from their buffers at each SQLExecute; SQL_NTS makes the driver measure
    // text at its terminator every time.
    for (k = 1; k <= 50; ++k) {
        std::snprintf(text, sizeof text, "row %d", static_cast<int>(k));
        ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt)) << k;
    }
    // 50 rows, 1 + 2 + ... + 50 = 1275, and the largest text is "row 9" because text compares
    // character by character and '9' beats '5' in "row 50".
    EXPECT_EQ(ServerValue("SELECT count(*) || ' ' || sum(k) || ' ' || max(tx) FROM " + table),
              "50 1275 row 9");
    EXPECT_EQ(Stored(37, "tx"), "row 37");

    // Parameter 2 as an integer now: the text column takes the server's text of it.
    SQLINTEGER number = 12;
    // Parameter 2 now has another C and SQL type on the same prepared statement.
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &number, 0,
                               nullptr),
              SQL_SUCCESS);
    k = 100;
    ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
    // The text column holds the server's text of the integer 12.
    EXPECT_EQ(Stored(100, "tx"), "12");
}

TEST_F(ExecuteParamsTest, NumParamsLeavesOutAQuotedQuestionMark) {
    ASSERT_TRUE(Succeeded(
        SQLPrepare(stmt, Text("INSERT INTO " + table + " (k, tx) VALUES (?, 'why?')"), SQL_NTS),
        SQL_HANDLE_STMT, stmt));
    // -1 so an unwritten count would show.
    SQLSMALLINT count = -1;
    ASSERT_EQ(SQLNumParams(stmt, &count), SQL_SUCCESS);
    // The ? inside 'why?' is part of a literal, leaving one marker.
    EXPECT_EQ(count, 1);
    SQLINTEGER k = 5;
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
        SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(Stored(5, "tx"), "why?");
}

TEST_F(ExecuteParamsTest, MissingAndUnconvertibleParametersAreReported) {
    SQLINTEGER k = 1;
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
        SQL_SUCCESS);
    const std::string insert = "INSERT INTO " + table + " (k, tx) VALUES (?, ?)";
    // The text has two markers but only parameter 1 is bound.
    SQLRETURN rc = SQLExecDirect(stmt, Text(insert), SQL_NTS);
    EXPECT_TRUE(HasDiagnostic(rc, SQL_ERROR, SQL_HANDLE_STMT, stmt, "HY000",
                              "[Velquor Quillbase]Parameter 2 is needed, but is not yet bound."));

    char text[] = "abc";
    // Each length is refused with the same conversion message, and the loop variable stays alive
    // through the execution that reads it.
    for (SQLLEN length : {SQLLEN{SQL_DEFAULT_PARAM}, SQLLEN{-7}}) {
        SCOPED_TRACE(static_cast<long>(length));
        ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, text,
                                   sizeof text, &length),
                  SQL_SUCCESS);
        rc = SQLExecDirect(stmt, Text(insert), SQL_NTS);
        EXPECT_TRUE(HasDiagnostic(rc, SQL_ERROR, SQL_HANDLE_STMT, stmt, "HY000",
                                  "[Velquor Quillbase]Problem with data for parameter 2.  Could "
                                  "not convert to Postgres data format."));
    }
    // Neither failed execution inserted a row.
    EXPECT_EQ(ServerValue("SELECT count(*) FROM " + table), "0");

    // The statement keeps its bindings: with parameter 2 fixed it runs.
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, text,
                               sizeof text, &nts),
              SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(Stored(1, "tx"), "abc");
}

// An ODBC 2 application reads the same record through SQLError, with the Driver Manager's
// mapping of the state and its prefix.
TEST(ExecuteParamsOdbc2, UnboundParameterThroughSQLError) {
    OdbcConnection odbc2(SQL_OV_ODBC2);
    ASSERT_TRUE(odbc2.Connect());
    SQLHSTMT stmt = odbc2.NewStatement();
    ASSERT_NE(stmt, nullptr);
    SQLINTEGER one = 1;
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &one, 0, nullptr),
        SQL_SUCCESS);
    // Two markers with only one bound, giving the same missing-parameter error as above.
    EXPECT_EQ(SQLExecDirect(stmt, Text("SELECT ?::int + ?::int"), SQL_NTS), SQL_ERROR);
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = -1;
    SQLSMALLINT length = 0;
    // SQLError reads the record through the ODBC 2 call; the state arrives mapped from HY000 to
    // S1000.
    ASSERT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, message, sizeof message,
                       &length),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "S1000");
    EXPECT_STREQ(reinterpret_cast<char*>(message),
                 "[Velquor Quillbase]Parameter 2 is needed, but is not yet bound.");
    EXPECT_EQ(native, 0);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

TEST_F(ExecuteParamsTest, ServerErrorsCarryTheLabelAndTheServerMessage) {
    // Preparing does not reach the server: the text is only checked at execution.
    ASSERT_EQ(SQLPrepare(stmt, Text("SELEC 1"), SQL_NTS), SQL_SUCCESS);
    SQLRETURN rc = SQLExecute(stmt);
    std::vector<DiagRecord> records = DiagRecords(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(rc, SQL_ERROR);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].state, "42601");  // the server's own state
    EXPECT_EQ(records[0].message.rfind("[Velquor Quillbase]Parse Error: ", 0), 0u)
        << records[0].message;
    EXPECT_NE(records[0].message.find("syntax error"), std::string::npos) << records[0].message;

    char text[] = "not a number";
    // With no length pointer the text is read up to its terminator.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, text,
                               sizeof text, nullptr),
              SQL_SUCCESS);
    rc = SQLExecDirect(stmt, Text("INSERT INTO " + table + " (k) VALUES (?)"), SQL_NTS);
    records = DiagRecords(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(rc, SQL_ERROR);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].message.rfind("[Velquor Quillbase]Execution Error: ", 0), 0u)
        << records[0].message;
    // The server's message quotes the value it could not read as an integer.
    EXPECT_NE(records[0].message.find("not a number"), std::string::npos) << records[0].message;

    // A positioned clause whose cursor no statement carries reaches the server as written.
    rc = SQLExecDirect(stmt, Text("UPDATE " + table + " SET k = 2 WHERE CURRENT OF no_such_cursor"),
                       SQL_NTS);
    records = DiagRecords(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(rc, SQL_ERROR);
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records[0].message.find("no_such_cursor"), std::string::npos) << records[0].message;
}

TEST_F(ExecuteParamsTest, EscapeClausesInTheTextBecomeLiterals) {
    // Escape clauses outside quotes become literals; the one inside '{d ''kept''}' is plain text
    // and stays as written.
    ExecOk("INSERT INTO " + table + " (k, d, t, ts, tx) VALUES (1, {d '2021-03-04'}, " +
           "{t '05:06:07'}, {ts '2021-03-04 05:06:07.5'}, '{d ''kept''}')");
    EXPECT_EQ(ServerValue("SELECT d || ' ' || t || ' ' || ts || ' ' || tx FROM " + table),
              "2021-03-04 05:06:07 2021-03-04 05:06:07.5 {d 'kept'}");
}

// Three data-at-execution parameters of different kinds, each sent in pieces.
TEST_F(ExecuteParamsTest, DataAtExecutionArrivesInPieces) {
    ASSERT_TRUE(Succeeded(
        SQLPrepare(stmt, Text("INSERT INTO " + table + " (k, tx, by, i4) VALUES (?, ?, ?, ?)"),
                   SQL_NTS),
        SQL_HANDLE_STMT, stmt));
    SQLINTEGER k = 0;
    // The buffers are the tokens SQLParamData hands back.
    char textToken = 't', bytesToken = 'b', numberToken = 'n';
    // Parameter 2 uses the form that carries a length, the others the plain form; both are
    // expected to ask for data.
    SQLLEN textLength = SQL_LEN_DATA_AT_EXEC(0), bytesLength = SQL_DATA_AT_EXEC,
           numberLength = SQL_DATA_AT_EXEC;
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                               &textToken, 0, &textLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0,
                               &bytesToken, 0, &bytesLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                               &numberToken, 0, &numberLength),
              SQL_SUCCESS);

    const std::string bytes = ByteRange(0, 255);
    // Two runs show that a second execution asks for every value again and keeps nothing of the
    // first run's pieces.
    for (k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const std::string prefix = "run " + std::to_string(k) + ": ";
        ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << Describe(DiagRecords(SQL_HANDLE_STMT, stmt));
        std::vector<char> asked;
        for (;;) {
            SQLPOINTER token = nullptr;
            // The loop ends at the first return other than SQL_NEED_DATA, which is the execution's
            // own result.
            SQLRETURN rc = SQLParamData(stmt, &token);
            if (rc != SQL_NEED_DATA) {
                ASSERT_TRUE(Succeeded(rc, SQL_HANDLE_STMT, stmt));
                break;
            }
            const char which = *static_cast<char*>(token);
            asked.push_back(which);
            if (which == 't') {
                std::string first = prefix + "Hello, ";
                ASSERT_EQ(SQLPutData(stmt, first.data(), static_cast<SQLLEN>(first.size())),
                          SQL_SUCCESS);
                char second[] = "wide ";
                ASSERT_EQ(SQLPutData(stmt, second, SQL_NTS), SQL_SUCCESS);
                char third[] = "world and more";
                // Only the first five bytes, "world", are sent, so the text ends in "Hello, wide
                // world".
                ASSERT_EQ(SQLPutData(stmt, third, 5), SQL_SUCCESS);
            } else if (which == 'b') {
                std::string data = bytes;
                // 100 bytes, then an empty piece that adds nothing, then 156: 256 bytes in all,
                // matching Hex(bytes).
                ASSERT_EQ(SQLPutData(stmt, data.data(), 100), SQL_SUCCESS);
                ASSERT_EQ(SQLPutData(stmt, data.data() + 100, 0), SQL_SUCCESS);
                ASSERT_EQ(SQLPutData(stmt, data.data() + 100, 156), SQL_SUCCESS);
            } else {
                SQLINTEGER value = 1000 + k;
                // The integer goes as one piece of its own size.
                ASSERT_EQ(SQLPutData(stmt, &value, sizeof value), SQL_SUCCESS);
            }
        }
        // Parameters are asked for in marker order: 2, 3 and then 4.
        EXPECT_EQ(asked, (std::vector<char>{'t', 'b', 'n'}));
        EXPECT_EQ(Stored(k, "tx"), prefix + "Hello, wide world");
        EXPECT_EQ(Stored(k, "by"), Hex(bytes));
        EXPECT_EQ(Stored(k, "i4"), std::to_string(1000 + k));
    }
}

// SQLCancel during data at execution ends the sequence: nothing runs, and the data already sent
// do not join the next execution's.
TEST_F(ExecuteParamsTest, CancelEndsDataAtExecution) {
    ASSERT_TRUE(Succeeded(
        SQLPrepare(stmt, Text("INSERT INTO " + table + " (k, tx) VALUES (?, ?)"), SQL_NTS),
        SQL_HANDLE_STMT, stmt));
    SQLINTEGER k = 1;
    char token = 't';
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, &token,
                               0, &atExec),
              SQL_SUCCESS);
    SQLPOINTER asked = nullptr;
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, &asked), SQL_NEED_DATA);
    char stale[] = "stale ";
    // The stale piece is accepted, then SQLCancel drops the whole sequence with it.
    ASSERT_EQ(SQLPutData(stmt, stale, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(stmt, &asked), SQL_ERROR);  // no sequence any more
    // Nothing reached the table.
    EXPECT_EQ(ServerValue("SELECT count(*) FROM " + table), "0");

    // A new execution starts its own sequence, so tx reads "fresh" with no "stale " in front.
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << Describe(DiagRecords(SQL_HANDLE_STMT, stmt));
    ASSERT_EQ(SQLParamData(stmt, &asked), SQL_NEED_DATA);
    char fresh[] = "fresh";
    ASSERT_EQ(SQLPutData(stmt, fresh, SQL_NTS), SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLParamData(stmt, &asked), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(Stored(1, "tx"), "fresh");
}

// An empty text is refused, and the statement does not wait for data at execution afterwards.
TEST_F(ExecuteParamsTest, EmptyTextIsRefusedAndNothingWaits) {
    char token = 't';
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    // A data-at-execution binding stays in place so the test can see whether the refused text
    // starts waiting for it.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &token, 0,
                               &atExec),
              SQL_SUCCESS);
    // HY090 is the ODBC state for an invalid string or buffer length.
    EXPECT_EQ(SQLExecDirect(stmt, Text(""), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(DiagRecords(SQL_HANDLE_STMT, stmt).at(0).state, "HY090");
    SQLPOINTER asked = nullptr;
    // An error, not SQL_NEED_DATA, shows no sequence was started.
    EXPECT_EQ(SQLParamData(stmt, &asked), SQL_ERROR);
    // Dropping the binding lets SELECT 1 run without asking for data.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    ExecOk("SELECT 1");
}

// SQL_NULL_DATA through SQLPutData makes the parameter NULL, and whatever else the execution
// carries arrives as usual.
TEST_F(ExecuteParamsTest, DataAtExecutionGivenAsNullIsNull) {
    ASSERT_TRUE(Succeeded(
        SQLPrepare(stmt, Text("INSERT INTO " + table + " (k, tx, i4, vc) VALUES (?, ?, ?, ?)"),
                   SQL_NTS),
        SQL_HANDLE_STMT, stmt));
    SQLINTEGER k = 1;
    char textToken = 't', numberToken = 'n';
    // A plain bound parameter holding one framing byte, sent alongside the NULL data-at-execution
    // values.
    char framed[] = "\x05";
    SQLLEN atExec = SQL_DATA_AT_EXEC, framedLength = 1;
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                               &textToken, 0, &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                               &numberToken, 0, &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, framed,
                               sizeof framed, &framedLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    // Parameter 2's token is asked for first.
    EXPECT_EQ(token, &textToken);
    // (The Driver Manager itself refuses SQL_NULL_DATA after a piece of the same value.)
    ASSERT_EQ(SQLPutData(stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &numberToken);
    ASSERT_EQ(SQLPutData(stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLParamData(stmt, &token), SQL_HANDLE_STMT, stmt));
    // coalesce turns each NULL into the word null; vc's hex 05 shows the plain parameter arrived
    // unchanged.
    EXPECT_EQ(ServerValue("SELECT coalesce(tx, 'null') || ' ' || coalesce(i4::text, 'null') || "
                          "' ' || encode(convert_to(vc, 'UTF8'), 'hex') FROM " +
                          table + " WHERE k = 1"),
              "null null 05");

    // The next execution sends what the application puts again.
    k = 2;
    // The second execution asks for both values again; "given" and 9 arrive, and nothing of the
    // NULLs carries over.
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    char piece[] = "given";
    ASSERT_EQ(SQLPutData(stmt, piece, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    SQLINTEGER number = 9;
    ASSERT_EQ(SQLPutData(stmt, &number, sizeof number), SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLParamData(stmt, &token), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(ServerValue("SELECT tx || ' ' || i4 FROM " + table + " WHERE k = 2"), "given 9");
}

// Values holding the framing bytes reach the server byte for byte, alone, next to ordinary
// values and next to the application's own data at execution.
TEST_F(ExecuteParamsTest, ValuesWithFramingBytesArriveByteForByte) {
    struct Case {
        std::string value;
    };
    // Framing bytes alone, doubled, at the start and between letters, next to plain text;
    // ByteRange(1, 127) is every nonzero ASCII byte, which stays the same bytes in UTF-8.
    const std::string values[] = {
        "\x05",
        "\x06",
        "\x06"
        "abc",
        std::string("a\x01"
                    "b\x02"
                    "c\x03"
                    "d\x04"
                    "e"),
        "\x05\x05",
        "plain",
        ByteRange(1, 127),
    };
    ASSERT_TRUE(Succeeded(
        SQLPrepare(stmt, Text("INSERT INTO " + table + " (k, tx, vc) VALUES (?, ?, ?)"), SQL_NTS),
        SQL_HANDLE_STMT, stmt));
    SQLINTEGER k = 0;
    // Parameter 3 holds the same single byte for every row, so " 01" at the end shows its
    // neighbour did not disturb it.
    char vc[] = "\x01";
    SQLLEN vcLength = 1;
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
        SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, vc,
                               sizeof vc, &vcLength),
              SQL_SUCCESS);
    for (const std::string& value : values) {
        ++k;
        SCOPED_TRACE(Hex(value));
        // Parameter 2 is bound again each round to a copy that lives through SQLExecute.
        std::string buffer = value;
        SQLLEN length = static_cast<SQLLEN>(buffer.size());
        ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                                   buffer.data(), length, &length),
                  SQL_SUCCESS);
        ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
        // convert_to and encode give the stored bytes in hex, to compare with Hex(value).
        EXPECT_EQ(ServerValue("SELECT encode(convert_to(tx, 'UTF8'), 'hex') || ' ' || "
                              "encode(convert_to(vc, 'UTF8'), 'hex') FROM " +
                              table + " WHERE k = " + std::to_string(k)),
                  Hex(value) + " 01");
    }

    // Next to a data-at-execution parameter the driver's own delayed value goes first, unseen.
    char token = 'x';
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    // Parameter 2 is now data at execution, while parameter 3 keeps its bound byte.
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, &token,
                               0, &atExec),
              SQL_SUCCESS);
    k = 100;
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    SQLPOINTER asked = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &asked), SQL_NEED_DATA);
    EXPECT_EQ(asked, &token);
    char piece[] = "\x02piece\x05";
    // SQL_NTS sends the seven bytes before the terminator, the same seven Hex(piece) reads.
    ASSERT_EQ(SQLPutData(stmt, piece, SQL_NTS), SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLParamData(stmt, &asked), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(ServerValue("SELECT encode(convert_to(tx, 'UTF8'), 'hex') || ' ' || "
                          "encode(convert_to(vc, 'UTF8'), 'hex') FROM " +
                          table + " WHERE k = 100"),
              Hex(piece) + " 01");
}

// Every byte value 1-255 as one parameter, in a single-byte client encoding: the text reaches
// the server exactly.
TEST_F(ExecuteParamsTest, EveryByteValueRoundTripsAsAParameter) {
    // Set before the change, so TearDown resets the encoding even if a later assertion ends the
    // test early.
    encodingChanged = true;
    // In LATIN1 every byte from 1 to 255 is one character; the zero byte is left out because
    // parameters with one inside are refused.
    ExecOk("SET client_encoding TO 'LATIN1'");
    std::string bytes = ByteRange(1, 255);
    SQLLEN length = static_cast<SQLLEN>(bytes.size());
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                               bytes.data(), length, &length),
              SQL_SUCCESS);
    ExecOk("INSERT INTO " + table + " (k, tx) VALUES (1, ?)");
    // The same text put back through a second parameter compares equal on the server.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                               bytes.data(), length, &length),
              SQL_SUCCESS);
    // The server compares the stored tx with the same bytes sent again, so b is true only if both
    // arrived identical.
    ExecOk("INSERT INTO " + table + " (k, b) SELECT 2, tx = ? FROM " + table + " WHERE k = 1");
    // convert_to with LATIN1 turns the text back into the bytes of that encoding.
    EXPECT_EQ(ServerValue("SELECT encode(convert_to(tx, 'LATIN1'), 'hex') FROM " + table +
                          " WHERE k = 1"),
              Hex(bytes));
    EXPECT_EQ(Stored(2, "b"), "true");

    // Selected back as a result: the application reads the bytes it sent.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0,
                               bytes.data(), length, &length),
              SQL_SUCCESS);
    // The parameter comes back as the query's only column.
    ExecOk("SELECT ?::text");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // 512 bytes hold the 255 bytes and their terminator.
    char back[512] = {};
    SQLLEN backLength = 0;
    ASSERT_TRUE(Succeeded(SQLGetData(stmt, 1, SQL_C_CHAR, back, sizeof back, &backLength),
                          SQL_HANDLE_STMT, stmt));
    // backLength gives the byte count, so no terminator is relied on; hex makes a mismatch
    // readable.
    EXPECT_EQ(Hex(std::string(back, static_cast<size_t>(backLength))), Hex(bytes));
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    // Closes the cursor so TearDown's RESET can run on the statement.
    SQLFreeStmt(stmt, SQL_CLOSE);
}

// Parameters of a query, in both commit modes (inside a transaction the rows wait in a server
// cursor), read back with SQLGetData.
TEST_F(ExecuteParamsTest, QueryParametersComeBackInTheResult) {
    SQLINTEGER count = 0;
    // A framing byte and both quote marks; with a null length pointer the text is read up to its
    // terminator.
    char suffix[] = "-\x05'\"";
    for (SQLULEN mode : {SQL_AUTOCOMMIT_ON, SQL_AUTOCOMMIT_OFF}) {
        SCOPED_TRACE(static_cast<unsigned long>(mode));
        // The same statement is run under each mode; with autocommit off it runs inside a
        // transaction.
        ASSERT_TRUE(Succeeded(
            SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(mode), 0),
            SQL_HANDLE_DBC, odbc.dbc));
        ASSERT_TRUE(Succeeded(
            SQLPrepare(stmt, Text("SELECT g, g::text || ? FROM generate_series(1, ?) g"), SQL_NTS),
            SQL_HANDLE_STMT, stmt));
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, suffix,
                                   sizeof suffix, nullptr),
                  SQL_SUCCESS);
        // count is bound by its address, so each value the loop gives it, 0 and then 150, reaches
        // SQLExecute.
        ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &count,
                                   0, nullptr),
                  SQL_SUCCESS);
        for (count = 0; count <= 150; count += 150) {
            ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
            int rows = 0;
            SQLRETURN rc;
            // Fetches until the first non-success, which must be SQL_NO_DATA after exactly count
            // rows.
            while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
                ++rows;
                SQLINTEGER g = 0;
                char text[32] = {};
                ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &g, 0, nullptr), SQL_SUCCESS);
                ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, nullptr), SQL_SUCCESS);
                EXPECT_EQ(g, rows);
                // Row 12, for example, must read "12" followed by the suffix.
                EXPECT_EQ(std::string(text), std::to_string(rows) + suffix);
            }
            EXPECT_EQ(rc, SQL_NO_DATA);
            EXPECT_EQ(rows, count);
            SQLFreeStmt(stmt, SQL_CLOSE);
        }
        // Ends the transaction opened under autocommit off before the next mode or the reset
        // below.
        SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT);
    }
    // The connection leaves the test in the default autocommit mode.
    SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

TEST_F(ExecuteParamsTest, ExecutionInsideATransactionFollowsCommitAndRollback) {
    ASSERT_TRUE(Succeeded(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                          SQL_HANDLE_DBC, odbc.dbc));
    SQLINTEGER k = 1;
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
        SQL_SUCCESS);
    const std::string insert = "INSERT INTO " + table + " (k) VALUES (?)";
    ExecOk(insert);
    // The separate connection cannot see a row whose transaction is not yet committed.
    EXPECT_EQ(ServerValue("SELECT count(*) FROM " + table), "0") << "not committed yet";
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    k = 2;
    ExecOk(insert);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT), SQL_SUCCESS);
    // Only 2: the rollback removed 1, and the commit kept 2.
    EXPECT_EQ(ServerValue("SELECT string_agg(k::text, ',') FROM " + table), "2");
    SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

// What an execution leaves for fetching: a result to read after a query, none after a change or
// a failure, and a server error leaves the connection usable.
TEST_F(ExecuteParamsTest, ExecutionRecordsWhetherRowsFollow) {
    struct Case {
        const char* sql;
        SQLRETURN rc;
        SQLSMALLINT columns;  // what SQLNumResultCols reports after the execution
        SQLRETURN fetch;      // the first SQLFetch
    };
    const std::string insert = "INSERT INTO " + table + " (k) VALUES (1)";
    const std::string select = "SELECT k FROM " + table;
    // A select on the empty table has one column and no row; an insert has no columns; the failing
    // select is skipped by continue; the insert after it shows the connection still works; the
    // last select finds the two rows.
    const Case cases[] = {
        {select.c_str(), SQL_SUCCESS, 1, SQL_NO_DATA},
        {insert.c_str(), SQL_SUCCESS, 0, SQL_NO_DATA},
        {"SELECT 1 FROM no_such_table_here", SQL_ERROR, -1, SQL_NO_DATA},
        {insert.c_str(), SQL_SUCCESS, 0, SQL_NO_DATA},
        {select.c_str(), SQL_SUCCESS, 1, SQL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Closes any cursor the previous case left open, since ODBC refuses to execute on a
        // statement with an open cursor.
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_EQ(SQLExecDirect(stmt, Text(c.sql), SQL_NTS), c.rc)
            << Describe(DiagRecords(SQL_HANDLE_STMT, stmt));
        if (c.rc != SQL_SUCCESS) continue;
        SQLSMALLINT columns = -1;
        ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
        EXPECT_EQ(columns, c.columns);
        if (c.columns > 0) {
            EXPECT_EQ(SQLFetch(stmt), c.fetch);
        }
    }
}

// The driver reports SQLDescribeParam as not implemented, so the Driver Manager answers IM001 for
// it; an application that calls the module directly gets every output written.
TEST_F(ExecuteParamsTest, DescribeParamWritesEveryOutputGiven) {
    ASSERT_EQ(SQLPrepare(stmt, Text("SELECT ?::int"), SQL_NTS), SQL_SUCCESS);
    // Preset to values the driver would not write, so each expected value proves it was written.
    SQLSMALLINT type = -99, scale = -99, nullable = -99;
    SQLULEN size = 999;
    // Reported by SQLGetFunctions, so the Driver Manager passes it on.
    ASSERT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &scale, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(scale, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE_UNKNOWN);
}

// Applications that know no better bind every value as character data; the server reads each
// one as the type of the column it goes into, as it would an untyped literal.
TEST_F(ExecuteParamsTest, CharacterParametersTakeTheTypeOfTheirColumn) {
    ASSERT_EQ(SQLPrepare(stmt,
                         Text("INSERT INTO " + table + " (k, i4, i8, num, d, ts, b, tx) VALUES "
                              "(?, ?, ?, ?, ?, ?, ?, ?)"),
                         SQL_NTS),
              SQL_SUCCESS);
    // All eight go as text with SQL_NTS; each has its own lengths slot because the bound pointers
    // are read at SQLExecute.
    const char* values[] = {"7",          "-42",  "9000000000",          "12.50",
                            "2024-02-29", "2024-01-02 03:04:05.25", "t", "plain"};
    SQLLEN lengths[8];
    for (SQLUSMALLINT n = 1; n <= 8; ++n) {
        lengths[n - 1] = SQL_NTS;
        ASSERT_EQ(SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                                   const_cast<char*>(values[n - 1]), 0, &lengths[n - 1]),
                  SQL_SUCCESS);
    }
    ASSERT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(Stored(7, "i4"), "-42");
    EXPECT_EQ(Stored(7, "i8"), "9000000000");
    EXPECT_EQ(Stored(7, "num"), "12.50");
    EXPECT_EQ(Stored(7, "d"), "2024-02-29");
    EXPECT_EQ(Stored(7, "ts"), "2024-01-02 03:04:05.25");
    // The text "t" becomes the bool true.
    EXPECT_EQ(Stored(7, "b"), "true");
    EXPECT_EQ(Stored(7, "tx"), "plain");
}

// Applications (pyodbc among them) reset their parameters right after executing; the result of
// that execution must still be there to fetch, and the next execution runs with the new types.
TEST_F(ExecuteParamsTest, ResettingParametersKeepsThePendingResult) {
    ASSERT_EQ(SQLPrepare(stmt, Text("SELECT ?::text || 'x'"), SQL_NTS), SQL_SUCCESS);
    SQLCHAR value[8] = "a";
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, value,
                               sizeof value, &length),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    // Parameters are dropped between execution and fetch.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    SQLCHAR out[16] = {};
    SQLLEN outLength = 0;
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, out, sizeof out, &outLength), SQL_SUCCESS);
    // The result from before the reset is still there to fetch.
    EXPECT_STREQ(reinterpret_cast<char*>(out), "ax");
    // SQL_NO_DATA_FOUND is the ODBC 2 name for SQL_NO_DATA.
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);

    SQLINTEGER number = 7;
    // Bound again as an integer on the same prepared statement.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number,
                               0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, out, sizeof out, &outLength), SQL_SUCCESS);
    // "7x" shows the new type reached the server.
    EXPECT_STREQ(reinterpret_cast<char*>(out), "7x");
}

}  // namespace
}  // namespace quill::testing
