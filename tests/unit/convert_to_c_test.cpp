/*
 * Unit tests for ConvertToC, which turns a column value's text into an ODBC C type in a caller's
 * buffer. Each test runs a table of cases through the same steps. It converts into a Dest buffer
 * filled with a marker byte, checks the returned status, then checks the value, the stored length
 * and that no byte past the C type's width changed. Cases that fail must leave both the buffer and
 * the length sentinel (-777) as they were. Later tests cover piecewise reads via
 * ToCResult::consumed, measuring with no text or buffer, and C types that no conversion serves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "types/type_map.h"
#include "types/value_convert.h"

namespace quill {
// gtest looks up PrintTo in the argument type's namespace, so failed ASSERT_EQ/EXPECT_EQ on
// statuses print the status name from ConvertStatusName instead of a raw number.
inline void PrintTo(ConvertStatus status, std::ostream* os) {
    *os << ConvertStatusName(status);
}
}  // namespace quill

using quill::ConvertStatus;
using quill::ConvertToC;
using quill::ToCResult;

namespace {

// Marker byte Dest is filled with; any byte still equal to it was never written by a conversion.
constexpr unsigned char kFill = 0xCD;

// Always passes a non-null pointer, even for an empty string, so "" is tested as empty text; a
// null text pointer means no text at all, which NoTextForADestination and
// MeasuringWithoutTextOrBuffer treat differently.
ToCResult ToC(const std::string& text, SQLSMALLINT cType, SQLSMALLINT sqlType, void* buffer,
              SQLLEN bufferLength, SQLLEN* length) {
    return ConvertToC(text.data(), text.size(), cType, sqlType, buffer, bufferLength, length);
}

// A destination with room to spare: bytes past the C type's width must stay untouched.
struct Dest {
    // Every byte starts as kFill, so UntouchedFrom can tell exactly how far a conversion wrote.
    Dest() { std::memset(bytes, kFill, sizeof bytes); }
    // True when every byte from offset to the end of the 32-byte array still holds kFill; offset 0
    // asserts that nothing at all was written.
    bool UntouchedFrom(size_t offset) const {
        for (size_t i = offset; i < sizeof bytes; ++i) {
            if (bytes[i] != kFill) return false;
        }
        return true;
    }
    template <typename T>
    T As() const {
        // Copying with memcpy reads a struct or number from the raw bytes without relying on the
        // array's alignment.
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // 32 bytes leave room past the widest fixed type used here, the 16-byte TIMESTAMP_STRUCT, so
    // overruns are caught.
    unsigned char bytes[32];
};

// Width and signedness of the integer C types as ODBC defines them.
struct IntegerShape {
    size_t width;
    bool isSigned;
};

// Maps each integer C type to its byte width and whether the test must sign-extend the stored
// bits; the default arm covers SQL_C_UBIGINT, which is 8 bytes and unsigned.
IntegerShape ShapeOf(SQLSMALLINT cType) {
    switch (cType) {
        // SQL_C_BIT shares the unsigned one-byte shape, so a bit reads back as 0 or 1.
        case SQL_C_BIT:
        case SQL_C_UTINYINT:
            return {1, false};
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
            return {1, true};
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
            return {2, true};
        case SQL_C_USHORT:
            return {2, false};
        case SQL_C_LONG:
        case SQL_C_SLONG:
            return {4, true};
        case SQL_C_ULONG:
            return {4, false};
        case SQL_C_SBIGINT:
            return {8, true};
        default:
            return {8, false};
    }
}

}  // namespace

TEST(ConvertToC, Integers) {
    const struct {
        const char* text;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        ConvertStatus status;
        // 128 bits hold both UINT64_MAX and INT64_MIN, so one field can carry every expected
        // value, signed or unsigned.
        __int128 value;
    } cases[] = {
        {"1", SQL_C_BIT, SQL_BIT, ConvertStatus::kOk, 1},
        {"t", SQL_C_BIT, SQL_BIT, ConvertStatus::kOk, 1},
        {"f", SQL_C_BIT, SQL_BIT, ConvertStatus::kOk, 0},
        {"t", SQL_C_SLONG, SQL_BIT, ConvertStatus::kOk, 1},
        {"f", SQL_C_USHORT, SQL_BIT, ConvertStatus::kOk, 0},
        {"t", SQL_C_SLONG, SQL_VARCHAR, ConvertStatus::kInvalidValue, 0},  // only bool columns
        {"255", SQL_C_UTINYINT, SQL_SMALLINT, ConvertStatus::kOk, 255},
        {"256", SQL_C_UTINYINT, SQL_SMALLINT, ConvertStatus::kOutOfRange, 0},
        {"-1", SQL_C_UTINYINT, SQL_SMALLINT, ConvertStatus::kOutOfRange, 0},
        {"-128", SQL_C_TINYINT, SQL_SMALLINT, ConvertStatus::kOk, -128},
        {"127", SQL_C_STINYINT, SQL_SMALLINT, ConvertStatus::kOk, 127},
        {"128", SQL_C_STINYINT, SQL_SMALLINT, ConvertStatus::kOutOfRange, 0},
        {"-32768", SQL_C_SHORT, SQL_SMALLINT, ConvertStatus::kOk, -32768},
        {"32767", SQL_C_SSHORT, SQL_SMALLINT, ConvertStatus::kOk, 32767},
        {"32768", SQL_C_SHORT, SQL_INTEGER, ConvertStatus::kOutOfRange, 0},
        {"65535", SQL_C_USHORT, SQL_INTEGER, ConvertStatus::kOk, 65535},
        {"65536", SQL_C_USHORT, SQL_INTEGER, ConvertStatus::kOutOfRange, 0},
        {"-1", SQL_C_USHORT, SQL_INTEGER, ConvertStatus::kOutOfRange, 0},
        {"-2147483648", SQL_C_LONG, SQL_INTEGER, ConvertStatus::kOk, INT32_MIN},
        {"2147483647", SQL_C_SLONG, SQL_INTEGER, ConvertStatus::kOk, INT32_MAX},
        {"5000000000", SQL_C_SLONG, SQL_BIGINT, ConvertStatus::kOutOfRange, 0},
        {"4294967295", SQL_C_ULONG, SQL_BIGINT, ConvertStatus::kOk, UINT32_MAX},
        {"4294967296", SQL_C_ULONG, SQL_BIGINT, ConvertStatus::kOutOfRange, 0},
        {"-9223372036854775808", SQL_C_SBIGINT, SQL_BIGINT, ConvertStatus::kOk, INT64_MIN},
        {"9223372036854775807", SQL_C_SBIGINT, SQL_BIGINT, ConvertStatus::kOk, INT64_MAX},
        {"9223372036854775808", SQL_C_SBIGINT, SQL_NUMERIC, ConvertStatus::kOutOfRange, 0},
        {"18446744073709551615", SQL_C_UBIGINT, SQL_NUMERIC, ConvertStatus::kOk, UINT64_MAX},
        {"18446744073709551616", SQL_C_UBIGINT, SQL_NUMERIC, ConvertStatus::kOutOfRange, 0},
        {"99999999999999999999999999999999999", SQL_C_UBIGINT, SQL_NUMERIC,
         ConvertStatus::kOutOfRange, 0},
        {"-0", SQL_C_UBIGINT, SQL_NUMERIC, ConvertStatus::kOk, 0},
        // Decimal texts lose their fraction; exponents are understood.
        // A fraction is cut off, and the outcome says so ("01S07").
        {"123.9", SQL_C_SLONG, SQL_NUMERIC, ConvertStatus::kPartDropped, 123},
        {"-123.9", SQL_C_SLONG, SQL_NUMERIC, ConvertStatus::kPartDropped, -123},
        {"2.000", SQL_C_SLONG, SQL_NUMERIC, ConvertStatus::kOk, 2},
        {"1e3", SQL_C_SSHORT, SQL_FLOAT, ConvertStatus::kOk, 1000},
        {"1e+20", SQL_C_SBIGINT, SQL_FLOAT, ConvertStatus::kOutOfRange, 0},
        {"NaN", SQL_C_SLONG, SQL_FLOAT, ConvertStatus::kInvalidValue, 0},
        {"Infinity", SQL_C_SLONG, SQL_FLOAT, ConvertStatus::kOutOfRange, 0},
        {"-1.5e2", SQL_C_SLONG, SQL_FLOAT, ConvertStatus::kOk, -150},
        {"0x10", SQL_C_SLONG, SQL_VARCHAR, ConvertStatus::kInvalidValue, 0},
        // White space around the number (as in blank-padded char columns) is allowed.
        {" 42  ", SQL_C_SLONG, SQL_CHAR, ConvertStatus::kOk, 42},
        {"+7", SQL_C_SLONG, SQL_CHAR, ConvertStatus::kOk, 7},
        {"", SQL_C_SLONG, SQL_VARCHAR, ConvertStatus::kInvalidValue, 0},
        {"abc", SQL_C_SLONG, SQL_VARCHAR, ConvertStatus::kInvalidValue, 0},
        {"12abc", SQL_C_SLONG, SQL_VARCHAR, ConvertStatus::kInvalidValue, 0},
        {"-", SQL_C_SLONG, SQL_VARCHAR, ConvertStatus::kInvalidValue, 0},
    };
    // Each case is converted and checked for status, stored length, the value read back at the C
    // type's width, and untouched bytes past that width.
    for (const auto& c : cases) {
        // SCOPED_TRACE tags any failure with the input text and numeric C type, since one test
        // body serves every row.
        SCOPED_TRACE(testing::Message() << c.text << " as " << c.cType);
        Dest dest;
        // -777 is a sentinel: when it survives, the conversion did not write the length.
        SQLLEN length = -777;
        // A buffer length of 0 still gets the full value written and the width stored, so
        // fixed-width integer conversions do not consult the buffer length.
        const ToCResult r = ToC(c.text, c.cType, c.sqlType, dest.bytes, 0, &length);
        ASSERT_EQ(r.status, c.status);
        const IntegerShape shape = ShapeOf(c.cType);
        // Statuses that deliver nothing (invalid value, out of range) must write neither the
        // length nor any byte; Delivered is found by argument-dependent lookup in quill.
        if (!Delivered(c.status)) {
            EXPECT_EQ(length, -777);
            EXPECT_TRUE(dest.UntouchedFrom(0));
            continue;
        }
        // The stored length of a fixed-width type is its width, e.g. 2 for SQL_C_USHORT,
        // regardless of the text's length.
        EXPECT_EQ(length, static_cast<SQLLEN>(shape.width));
        EXPECT_TRUE(dest.UntouchedFrom(shape.width));
        uint64_t bits = 0;
        // Copies only the type's width into the low bytes of a zeroed 64-bit value, so narrower
        // results read back zero-extended.
        std::memcpy(&bits, dest.bytes, shape.width);
        __int128 got = bits;
        // For width 1, shift is 56; width 8 gives shift 0, which leaves 64-bit values unchanged.
        const unsigned shift = 64 - 8 * static_cast<unsigned>(shape.width);
        // Sign-extends: for -128 in one byte, bits 0x80 shifted left 56 becomes the top bit of an
        // int64, and the arithmetic right shift by 56 brings back -128.
        if (shape.isSigned) got = static_cast<int64_t>(bits << shift) >> shift;
        // Standard streams have no operator for __int128, so the value is cast to long long for
        // the failure message.
        EXPECT_TRUE(got == c.value) << static_cast<long long>(got);
    }
}

// Covers text to SQL_C_DOUBLE and SQL_C_FLOAT. Overflow past the type's range, as with 1e400 or
// 1e39 into a float, is out of range. Underflow such as 1e-400 is accepted as 0. Infinity and NaN
// convert as values.
TEST(ConvertToC, FloatingPoint) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        SQLSMALLINT cType;
        ConvertStatus status;
        double value;
    } cases[] = {
        {"0.1", SQL_C_DOUBLE, ConvertStatus::kOk, 0.1},
        {"-1.5e-300", SQL_C_DOUBLE, ConvertStatus::kOk, -1.5e-300},
        {"1.7976931348623157e308", SQL_C_DOUBLE, ConvertStatus::kOk, 1.7976931348623157e308},
        {"Infinity", SQL_C_DOUBLE, ConvertStatus::kOk, inf},
        {"-Infinity", SQL_C_DOUBLE, ConvertStatus::kOk, -inf},
        {"12345678901234567890.5", SQL_C_DOUBLE, ConvertStatus::kOk, 12345678901234567890.5},
        {" 2.5 ", SQL_C_DOUBLE, ConvertStatus::kOk, 2.5},
        {"1e400", SQL_C_DOUBLE, ConvertStatus::kOutOfRange, 0},
        {"1e-400", SQL_C_DOUBLE, ConvertStatus::kOk, 0.0},
        {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
         SQL_C_DOUBLE, ConvertStatus::kOk, 0.0},
        {"0.00001e400", SQL_C_DOUBLE, ConvertStatus::kOutOfRange, 0},
        {"100000e-400", SQL_C_DOUBLE, ConvertStatus::kOk, 0.0},
        {"3.25", SQL_C_FLOAT, ConvertStatus::kOk, 3.25},
        {"1e39", SQL_C_FLOAT, ConvertStatus::kOutOfRange, 0},
        {"-Infinity", SQL_C_FLOAT, ConvertStatus::kOk, -inf},
        {"t", SQL_C_FLOAT, ConvertStatus::kInvalidValue, 0},
        {"1,5", SQL_C_DOUBLE, ConvertStatus::kInvalidValue, 0},
        {"", SQL_C_DOUBLE, ConvertStatus::kInvalidValue, 0},
    };
    // Every row uses SQL_FLOAT as the column type; only the C type and the text vary.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Dest dest;
        SQLLEN length = -777;
        const ToCResult r = ToC(c.text, c.cType, SQL_FLOAT, dest.bytes, 0, &length);
        ASSERT_EQ(r.status, c.status);
        // Failure statuses must leave every destination byte unwritten; the length is not checked
        // on this path.
        if (c.status != ConvertStatus::kOk) {
            EXPECT_TRUE(dest.UntouchedFrom(0));
            continue;
        }
        // A double fills all 8 bytes, so only a float also checks that the bytes past its 4 are
        // untouched.
        if (c.cType == SQL_C_DOUBLE) {
            EXPECT_EQ(length, 8);
            EXPECT_EQ(dest.As<double>(), c.value);
        } else {
            EXPECT_EQ(length, 4);
            // The expected double is narrowed to float first, so 3.25 and -infinity compare
            // exactly.
            EXPECT_EQ(dest.As<float>(), static_cast<float>(c.value));
            EXPECT_TRUE(dest.UntouchedFrom(4));
        }
    }
    // NaN compares unequal to itself.
    Dest dest;
    // NaN is checked apart from the table because EXPECT_EQ would never match it; a null length
    // pointer is also accepted here.
    ASSERT_EQ(ToC("NaN", SQL_C_DOUBLE, SQL_FLOAT, dest.bytes, 0, nullptr).status,
              ConvertStatus::kOk);
    EXPECT_TRUE(std::isnan(dest.As<double>()));
}

// Covers text to DATE_STRUCT, TIME_STRUCT and TIMESTAMP_STRUCT. Each case's expected value is held
// in a full TIMESTAMP_STRUCT, and only the fields that the C type has are compared. BC dates and
// the infinity words are rejected. Parts that a time cannot hold, such as a fractional second or a
// time's own offset, give kPartDropped.
TEST(ConvertToC, DatesTimesAndTimestamps) {
    const struct {
        const char* text;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        ConvertStatus status;
        // A date row fills only year, month and day; a time row fills only hour, minute and
        // second; unused fields are zero.
        TIMESTAMP_STRUCT v;  // the fields the C type has
    } cases[] = {
        {"2024-02-29", SQL_C_DATE, SQL_DATE, ConvertStatus::kOk, {2024, 2, 29, 0, 0, 0, 0}},
        {"0044-03-15", SQL_C_DATE, SQL_DATE, ConvertStatus::kOk, {44, 3, 15, 0, 0, 0, 0}},
        {"12345-01-02", SQL_C_DATE, SQL_DATE, ConvertStatus::kOk, {12345, 1, 2, 0, 0, 0, 0}},
        {"2024-02-29 13:14:15",
         SQL_C_DATE,
         SQL_TIMESTAMP,
         ConvertStatus::kOk,
         {2024, 2, 29, 0, 0, 0, 0}},
        {"0044-03-15 BC", SQL_C_DATE, SQL_DATE, ConvertStatus::kInvalidValue, {}},
        {"infinity", SQL_C_DATE, SQL_DATE, ConvertStatus::kInvalidValue, {}},
        {"13:14:15", SQL_C_TIME, SQL_TIME, ConvertStatus::kOk, {0, 0, 0, 13, 14, 15, 0}},
        // Fractional seconds and a time zone's own offset have no place in a time.
        {"13:14:15.999",
         SQL_C_TIME,
         SQL_TIME,
         ConvertStatus::kPartDropped,
         {0, 0, 0, 13, 14, 15, 0}},
        {"13:14:15.000", SQL_C_TIME, SQL_TIME, ConvertStatus::kOk, {0, 0, 0, 13, 14, 15, 0}},
        {"13:14:15+02",
         SQL_C_TIME,
         SQL_TIME,
         ConvertStatus::kPartDropped,
         {0, 0, 0, 13, 14, 15, 0}},
        {"2024-02-29 13:14:15+01",
         SQL_C_TIME,
         SQL_TIMESTAMP,
         ConvertStatus::kOk,
         {0, 0, 0, 13, 14, 15, 0}},
        {"24:00:00", SQL_C_TIME, SQL_TIME, ConvertStatus::kOk, {0, 0, 0, 24, 0, 0, 0}},
        {"2024-02-29 13:14:15.5",
         SQL_C_TIME,
         SQL_TIMESTAMP,
         ConvertStatus::kPartDropped,
         {0, 0, 0, 13, 14, 15, 0}},
        {"2024-02-29", SQL_C_TIME, SQL_DATE, ConvertStatus::kInvalidValue, {}},
        {"noon", SQL_C_TIME, SQL_TIME, ConvertStatus::kInvalidValue, {}},
        // Fractions are scaled to nanoseconds by their number of digits.
        {"2024-02-29 13:14:15",
         SQL_C_TIMESTAMP,
         SQL_TIMESTAMP,
         ConvertStatus::kOk,
         {2024, 2, 29, 13, 14, 15, 0}},
        {"2024-02-29 13:14:15.5",
         SQL_C_TIMESTAMP,
         SQL_TIMESTAMP,
         ConvertStatus::kOk,
         {2024, 2, 29, 13, 14, 15, 500000000}},
        {"2024-02-29 13:14:15.123",
         SQL_C_TIMESTAMP,
         SQL_TIMESTAMP,
         ConvertStatus::kOk,
         {2024, 2, 29, 13, 14, 15, 123000000}},
        {"2024-02-29 13:14:15.123456",
         SQL_C_TIMESTAMP,
         SQL_TIMESTAMP,
         ConvertStatus::kOk,
         {2024, 2, 29, 13, 14, 15, 123456000}},
        {"2024-02-29 13:14:15.000001",
         SQL_C_TIMESTAMP,
         SQL_TIMESTAMP,
         ConvertStatus::kOk,
         {2024, 2, 29, 13, 14, 15, 1000}},
        {"2024-02-29 13:14:15.1234567891",
         SQL_C_TIMESTAMP,
         SQL_TIMESTAMP,
         ConvertStatus::kOk,
         {2024, 2, 29, 13, 14, 15, 123456789}},
        {"2024-02-29 13:14:15.25+01",
         SQL_C_TIMESTAMP,
         SQL_TIMESTAMP,
         ConvertStatus::kOk,
         {2024, 2, 29, 13, 14, 15, 250000000}},
        {"2024-02-29 13:14:15-07:30",
         SQL_C_TIMESTAMP,
         SQL_TIMESTAMP,
         ConvertStatus::kOk,
         {2024, 2, 29, 13, 14, 15, 0}},
        {"2024-02-29", SQL_C_TIMESTAMP, SQL_DATE, ConvertStatus::kOk, {2024, 2, 29, 0, 0, 0, 0}},
        {"2024-02-29 13:14:15 BC",
         SQL_C_TIMESTAMP,
         SQL_TIMESTAMP,
         ConvertStatus::kInvalidValue,
         {}},
        {"-infinity", SQL_C_TIMESTAMP, SQL_TIMESTAMP, ConvertStatus::kInvalidValue, {}},
    };
    // Each row is converted, then checked for status, stored length (6 for date and time, 16 for
    // timestamp), the fields the C type has, and untouched bytes past that size.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " as " << c.cType);
        Dest dest;
        SQLLEN length = -777;
        const ToCResult r = ToC(c.text, c.cType, c.sqlType, dest.bytes, 0, &length);
        ASSERT_EQ(r.status, c.status);
        // Undelivered results must write no byte and leave the -777 length sentinel in place.
        if (!Delivered(c.status)) {
            EXPECT_TRUE(dest.UntouchedFrom(0));
            EXPECT_EQ(length, -777);
            continue;
        }
        if (c.cType == SQL_C_DATE) {
            const auto d = dest.As<DATE_STRUCT>();
            EXPECT_EQ(length, 6);
            EXPECT_EQ(d.year, c.v.year);
            EXPECT_EQ(d.month, c.v.month);
            EXPECT_EQ(d.day, c.v.day);
            EXPECT_TRUE(dest.UntouchedFrom(6));
        } else if (c.cType == SQL_C_TIME) {
            const auto t = dest.As<TIME_STRUCT>();
            EXPECT_EQ(length, 6);
            EXPECT_EQ(t.hour, c.v.hour);
            EXPECT_EQ(t.minute, c.v.minute);
            EXPECT_EQ(t.second, c.v.second);
            EXPECT_TRUE(dest.UntouchedFrom(6));
        } else {
            const auto t = dest.As<TIMESTAMP_STRUCT>();
            EXPECT_EQ(length, 16);
            // Compares the whole struct bytewise, so fraction is checked too; the scaling works by
            // digit count, e.g. ".5" is 5 × 10^8 = 500000000 and ".000001" is 1000 nanoseconds.
            // Digits past the ninth are cut without a status change, so ".1234567891" gives
            // 123456789.
            EXPECT_EQ(std::memcmp(&t, &c.v, sizeof t), 0)
                << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute
                << ":" << t.second << "." << t.fraction;
            EXPECT_TRUE(dest.UntouchedFrom(16));
        }
    }
    // A time read as a timestamp stands on today's date, as ODBC defines that conversion.
    Dest dest;
    SQLLEN length = 0;
    // The date is read before the conversion, so the expected date is the current local date, as
    // localtime_r gives it.
    const time_t before = time(nullptr);
    ASSERT_EQ(ToC("13:14:15.5", SQL_C_TIMESTAMP, SQL_TIME, dest.bytes, 0, &length).status,
              ConvertStatus::kOk);
    const auto ts = dest.As<TIMESTAMP_STRUCT>();
    struct tm today {};
    localtime_r(&before, &today);
    EXPECT_EQ(ts.year, today.tm_year + 1900);
    EXPECT_EQ(ts.month, today.tm_mon + 1);
    EXPECT_EQ(ts.day, today.tm_mday);
    EXPECT_EQ(ts.hour, 13);
    EXPECT_EQ(ts.minute, 14);
    EXPECT_EQ(ts.second, 15);
    // Half a second scales to 500000000 nanoseconds, the same as the timestamp rows.
    EXPECT_EQ(ts.fraction, 500000000u);
}

// Covers SQL_C_CHAR. The stored length is always the full text length. The buffer gets as many
// whole bytes as fit, followed by a zero, and consumed counts the bytes written without that zero.
// Booleans and integers stay as their text.
TEST(ConvertToC, CharacterData) {
    const std::string e2 = "\xC3\xA9";  // é
    const struct {
        std::string text;
        SQLSMALLINT sqlType;
        SQLLEN bufferLength;
        ConvertStatus status;
        std::string expect;
    } cases[] = {
        {"hello", SQL_VARCHAR, 6, ConvertStatus::kOk, "hello"},
        {"hello", SQL_VARCHAR, 5, ConvertStatus::kTruncated, "hell"},  // cut so the zero fits
        {"hello", SQL_VARCHAR, 1, ConvertStatus::kTruncated, ""},
        {"", SQL_VARCHAR, 1, ConvertStatus::kOk, ""},
        {"t", SQL_BIT, 8, ConvertStatus::kOk, "t"},  // booleans stay "t"/"f" as characters
        {"f", SQL_BIT, 8, ConvertStatus::kOk, "f"},
        {"12345678901", SQL_BIGINT, 32, ConvertStatus::kOk, "12345678901"},
        {"h" + e2 + "llo", SQL_VARCHAR, 3, ConvertStatus::kTruncated, "h"},
        {"h" + e2 + "llo", SQL_VARCHAR, 4, ConvertStatus::kTruncated, "h" + e2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " into " + std::to_string(c.bufferLength));
        Dest dest;
        SQLLEN length = -777;
        const ToCResult r = ToC(c.text, SQL_C_CHAR, c.sqlType, dest.bytes, c.bufferLength, &length);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(length, static_cast<SQLLEN>(c.text.size()));  // always the full length
        // Reading dest.bytes as a C string relies on the zero the conversion writes after the kept
        // bytes.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dest.bytes)), c.expect);
        EXPECT_EQ(r.consumed, c.expect.size());
        // Nothing past bufferLength may be written; with bufferLength 1 only the terminating zero
        // goes in.
        EXPECT_TRUE(dest.UntouchedFrom(static_cast<size_t>(c.bufferLength)));
    }
    // A buffer of size 0 receives nothing; without a buffer only the length is told.
    Dest dest;
    SQLLEN length = 0;
    // A zero-length buffer gets no byte, not even a zero, and the result is kTruncated while the
    // full length is still stored.
    EXPECT_EQ(ToC("abc", SQL_C_CHAR, SQL_VARCHAR, dest.bytes, 0, &length).status,
              ConvertStatus::kTruncated);
    EXPECT_EQ(length, 3);
    EXPECT_TRUE(dest.UntouchedFrom(0));
    // A null buffer with a nonzero length only measures: status is kOk and length is 4.
    EXPECT_EQ(ToC("abcd", SQL_C_CHAR, SQL_VARCHAR, nullptr, 2, &length).status, ConvertStatus::kOk);
    EXPECT_EQ(length, 4);
    // A negative buffer length is rejected with kInvalidLength before any byte is written.
    EXPECT_EQ(ToC("abc", SQL_C_CHAR, SQL_VARCHAR, dest.bytes, -1, &length).status,
              ConvertStatus::kInvalidLength);
    EXPECT_TRUE(dest.UntouchedFrom(0));
}

// Bytea text read as characters: two upper-case hexadecimal digits per byte, from the escape
// form and the hex form alike; a cut keeps the terminating zero and reports the full length.
TEST(ConvertToC, ByteaAsCharacterDataIsHexDigits) {
    const struct {
        std::string text;
        SQLLEN bufferLength;
        ConvertStatus status;
        std::string expect;
        SQLLEN length;
    } cases[] = {
        {"\\000\\377A\\\\", 16, ConvertStatus::kOk, "00FF415C", 8},
        {"\\x00ff41", 16, ConvertStatus::kOk, "00FF41", 6},
        {"\\000\\377A", 5, ConvertStatus::kTruncated, "00FF", 6},
        {"", 4, ConvertStatus::kOk, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Dest dest;
        SQLLEN length = -777;
        EXPECT_EQ(
            ToC(c.text, SQL_C_CHAR, SQL_LONGVARBINARY, dest.bytes, c.bufferLength, &length).status,
            c.status);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dest.bytes)), c.expect);
    }
    SQLLEN length = 0;
    // Without a buffer, two escaped bytes are measured as 4 hex digits.
    EXPECT_EQ(ToC("\\001\\002", SQL_C_CHAR, SQL_LONGVARBINARY, nullptr, 0, &length).status,
              ConvertStatus::kOk);
    EXPECT_EQ(length, 4);
}

// Reading a long value in pieces: each call starts where the previous piece ended.
TEST(ConvertToC, PiecewiseReadsReassemble) {
    // The value is sized so that a buffer of 10 has to cut it several times.
    const std::string ascii = "abcdefghijklmnopqrstuvwxy";  // 25 characters
    std::string mixed;
    // Each repetition holds characters of one to four UTF-8 bytes, the same as in
    // WideCharacterData, so cuts fall next to multibyte sequences.
    for (int i = 0; i < 20; ++i) mixed += "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
    for (const std::string& value : {ascii, mixed}) {
        for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
            // Both even and odd byte counts are used, so for SQL_C_WCHAR some buffers end halfway
            // through a UTF-16 unit.
            for (SQLLEN bufferLength : {6, 7, 10, 11}) {
                SCOPED_TRACE(testing::Message() << cType << " buffer " << bufferLength);
                std::string assembled;
                std::vector<SQLLEN> lengths;
                size_t offset = 0;
                // Each call is given only the rest of the value from offset on; the call count
                // bounds the loop if consumed stopped moving offset forward.
                for (int calls = 0; offset < value.size() && calls < 1000; ++calls) {
                    Dest dest;
                    SQLLEN length = 0;
                    const ToCResult r =
                        ConvertToC(value.data() + offset, value.size() - offset, cType, SQL_VARCHAR,
                                   dest.bytes, bufferLength, &length);
                    ASSERT_TRUE(quill::Delivered(r.status));
                    // A piece that consumes nothing would never finish, so every call must move
                    // forward.
                    ASSERT_GT(r.consumed, 0u);
                    EXPECT_TRUE(dest.UntouchedFrom(static_cast<size_t>(bufferLength)));
                    lengths.push_back(length);
                    if (cType == SQL_C_CHAR) {
                        // For SQL_C_CHAR the written bytes are the source bytes, and a zero must
                        // follow the last one.
                        assembled.append(reinterpret_cast<char*>(dest.bytes), r.consumed);
                        EXPECT_EQ(dest.bytes[r.consumed], 0);
                    } else {
                        // SQL_C_WCHAR output is UTF-16, so the reassembly takes the consumed span
                        // from the UTF-8 source to check that the pieces cover the value without
                        // gaps or overlap.
                        assembled.append(value, offset, r.consumed);
                    }
                    offset += r.consumed;
                    // kTruncated must be returned exactly when bytes remain after this piece, and
                    // kOk on the final piece.
                    EXPECT_EQ(r.status == ConvertStatus::kTruncated, offset < value.size());
                }
                EXPECT_EQ(assembled, value);
                if (value == ascii && cType == SQL_C_CHAR && bufferLength == 10) {
                    // With 10 bytes, each piece keeps 9 characters plus a zero: the remaining
                    // lengths are 25, then 25-9 = 16, then 16-9 = 7, and 7 fits whole.
                    EXPECT_EQ(lengths, (std::vector<SQLLEN>{25, 16, 7}));
                }
            }
        }
    }
}

// Covers SQL_C_WCHAR. UTF-8 text becomes UTF-16 units followed by a zero unit, and only whole
// characters are written. The stored length is the byte size of the whole value in UTF-16.
// consumed counts the UTF-8 bytes that were converted.
TEST(ConvertToC, WideCharacterData) {
    // "A€" and U+1D11E: 1, 3 and 4 bytes in UTF-8; one, one and two units in UTF-16.
    const std::string text = "A\xE2\x82\xAC\xF0\x9D\x84\x9E";
    const struct {
        SQLLEN bufferLength;
        ConvertStatus status;
        std::vector<uint16_t> units;  // written, then a zero unit
        size_t consumed;
    } cases[] = {
        {10, ConvertStatus::kOk, {0x41, 0x20AC, 0xD834, 0xDD1E}, 8},
        {64, ConvertStatus::kOk, {0x41, 0x20AC, 0xD834, 0xDD1E}, 8},
        {9, ConvertStatus::kTruncated, {0x41, 0x20AC}, 4},  // the pair is not split
        {8, ConvertStatus::kTruncated, {0x41, 0x20AC}, 4},
        {7, ConvertStatus::kTruncated, {0x41, 0x20AC}, 4},
        {4, ConvertStatus::kTruncated, {0x41}, 1},
        {2, ConvertStatus::kTruncated, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bufferLength);
        Dest dest;
        SQLLEN length = 0;
        const ToCResult r =
            ToC(text, SQL_C_WCHAR, SQL_VARCHAR, dest.bytes, c.bufferLength, &length);
        EXPECT_EQ(r.status, c.status);
        // Four UTF-16 units make 8 bytes at every buffer size, since the length describes the
        // whole value.
        EXPECT_EQ(length, 8);  // bytes of the whole value, without the zero unit
        EXPECT_EQ(r.consumed, c.consumed);
        std::vector<uint16_t> units(c.units.size() + 1);
        // The expected units plus the zero unit are read back, and the bytes after them must be
        // unwritten.
        std::memcpy(units.data(), dest.bytes, units.size() * 2);
        EXPECT_EQ(units.back(), 0);
        units.pop_back();
        EXPECT_EQ(units, c.units);
        EXPECT_TRUE(dest.UntouchedFrom((c.units.size() + 1) * 2));
    }
    Dest dest;
    SQLLEN length = 0;
    // A one-byte buffer cannot hold even the zero unit, so nothing is written.
    EXPECT_EQ(ToC(text, SQL_C_WCHAR, SQL_VARCHAR, dest.bytes, 1, &length).status,
              ConvertStatus::kTruncated);
    EXPECT_TRUE(dest.UntouchedFrom(0));
    // Bytes that are not UTF-8 become U+FFFD each; a boolean stays a character.
    EXPECT_EQ(ToC("a\xFF", SQL_C_WCHAR, SQL_VARCHAR, dest.bytes, 32, &length).status,
              ConvertStatus::kOk);
    // Two units: 'a' and the replacement character.
    EXPECT_EQ(length, 4);
    // Read as one 32-bit value on a little-endian host, the first unit 0x0061 is the low half and
    // U+FFFD the high half.
    EXPECT_EQ(dest.As<uint32_t>(), 0xFFFD0061u);
    EXPECT_EQ(ToC("t", SQL_C_WCHAR, SQL_BIT, dest.bytes, 32, &length).status, ConvertStatus::kOk);
    // "t" in a bit column converts to the character 't' and its zero unit, not to a number.
    EXPECT_EQ(dest.As<uint32_t>(), 0x74u);
}

// Covers SQL_C_BINARY. Bytea text from long varbinary columns is decoded from its escape or hex
// form. Text from other columns is copied as its bytes, and a bit column yields the character "1".
// length is the decoded size, and consumed counts source text characters.
TEST(ConvertToC, BinaryData) {
    const struct {
        std::string text;
        SQLSMALLINT sqlType;
        SQLLEN bufferLength;
        ConvertStatus status;
        std::string bytes;
        SQLLEN length;
        size_t consumed;
    } cases[] = {
        {"\\000\\377AB", SQL_LONGVARBINARY, 16, ConvertStatus::kOk,
         std::string("\0\xFF"
                     "AB",
                     4),
         4, 10},
        {"\\000\\377AB", SQL_LONGVARBINARY, 4, ConvertStatus::kOk,
         std::string("\0\xFF"
                     "AB",
                     4),
         4, 10},
        {"\\000\\377AB", SQL_LONGVARBINARY, 2, ConvertStatus::kTruncated, std::string("\0\xFF", 2),
         4, 8},
        {"\\x00ff41", SQL_LONGVARBINARY, 16, ConvertStatus::kOk,
         std::string("\0\xFF"
                     "A",
                     3),
         3, 8},
        {"", SQL_LONGVARBINARY, 16, ConvertStatus::kOk, "", 0, 0},
        // Text of other columns is handed over as its bytes.
        {"abc", SQL_VARCHAR, 16, ConvertStatus::kOk, "abc", 3, 3},
        {"abc", SQL_VARCHAR, 2, ConvertStatus::kTruncated, "ab", 3, 2},
        {"\\000", SQL_VARCHAR, 16, ConvertStatus::kOk, "\\000", 4, 4},
        {"t", SQL_BIT, 16, ConvertStatus::kOk, "1", 1, 1},
    };
    // Checks status, decoded length, consumed text, the bytes written, and that nothing lies past
    // them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " into " + std::to_string(c.bufferLength));
        Dest dest;
        SQLLEN length = -777;
        const ToCResult r =
            ToC(c.text, SQL_C_BINARY, c.sqlType, dest.bytes, c.bufferLength, &length);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(r.consumed, c.consumed);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dest.bytes), c.bytes.size()), c.bytes);
        // No terminating zero is expected for binary data, so bytes right after the value must
        // stay untouched.
        EXPECT_TRUE(dest.UntouchedFrom(c.bytes.size()));
    }
}

// With neither text nor buffer the conversion tells the size of the C type; the catalog uses
// this for its LENGTH column.
TEST(ConvertToC, MeasuringWithoutTextOrBuffer) {
    const struct {
        SQLSMALLINT sqlType;
        SQLLEN length;
    } viaDefaultCType[] = {
        {SQL_BIT, 1},
        {SQL_SMALLINT, 2},
        {SQL_INTEGER, 4},
        {SQL_REAL, 4},
        {SQL_FLOAT, 8},
        {SQL_DOUBLE, 8},
        {SQL_DATE, 6},
        {SQL_TIME, 6},
        {SQL_TIMESTAMP, 16},
        {SQL_BIGINT, 20},
        {SQL_LONGVARBINARY, SQL_NO_TOTAL},
        {SQL_VARCHAR, 0},
        {SQL_NUMERIC, 0},
        {SQL_CHAR, 0},
        {SQL_BINARY, 0},
    };
    // DefaultCType picks the C type for each SQL type; fixed-size types report their size, long
    // varbinary reports SQL_NO_TOTAL, and the other variable-length types listed report 0.
    for (const auto& c : viaDefaultCType) {
        SQLLEN length = -777;
        const ToCResult r =
            ConvertToC(nullptr, 0, quill::DefaultCType(c.sqlType), c.sqlType, nullptr, 0, &length);
        EXPECT_EQ(r.status, ConvertStatus::kOk) << c.sqlType;
        EXPECT_EQ(length, c.length) << c.sqlType;
    }
    const struct {
        SQLSMALLINT cType;
        SQLLEN length;
    } direct[] = {
        {SQL_C_TINYINT, 1}, {SQL_C_UTINYINT, 1}, {SQL_C_USHORT, 2}, {SQL_C_ULONG, 4},
        {SQL_C_SBIGINT, 8}, {SQL_C_UBIGINT, 8},  {SQL_C_WCHAR, 0},
    };
    for (const auto& c : direct) {
        SQLLEN length = -777;
        // The column type is fixed at SQL_INTEGER here, so only the explicit C type decides the
        // measured size, e.g. 8 for SQL_C_UBIGINT and 0 for SQL_C_WCHAR.
        ConvertToC(nullptr, 0, c.cType, SQL_INTEGER, nullptr, 0, &length);
        EXPECT_EQ(length, c.length) << c.cType;
    }
    // With text but no buffer, only the length is stored.
    SQLLEN length = 0;
    // The text is converted but, with no buffer, only the 4-byte width of SQL_C_SLONG is stored.
    EXPECT_EQ(ToC("42", SQL_C_SLONG, SQL_INTEGER, nullptr, 0, &length).status, ConvertStatus::kOk);
    EXPECT_EQ(length, 4);
}

// Null text with a real buffer is not measuring: every C type gets kNoText, counts as not
// delivered, and leaves both the buffer and the length unwritten.
TEST(ConvertToC, NoTextForADestination) {
    Dest dest;
    SQLLEN length = -777;
    for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_SLONG, SQL_C_BINARY, SQL_C_WCHAR}) {
        const ToCResult r = ConvertToC(nullptr, 0, cType, SQL_INTEGER, dest.bytes, 16, &length);
        EXPECT_EQ(r.status, ConvertStatus::kNoText);
        EXPECT_FALSE(quill::Delivered(r.status));
    }
    // One length variable is shared across all four calls, so this shows that none of them stored
    // a length.
    EXPECT_EQ(length, -777);
    EXPECT_TRUE(dest.UntouchedFrom(0));
}

// A C type that no conversion serves writes nothing, neither value nor length.
TEST(ConvertToC, UnservedCTypesFail) {
    // Covers SQL_C_DEFAULT, the SQL_C_TYPE_ date and timestamp codes, an interval type and
    // arbitrary numbers; the SQL_C_DATE and SQL_C_TIMESTAMP codes used in the earlier tests do
    // convert.
    const SQLSMALLINT unserved[] = {
        SQL_C_DEFAULT, SQL_C_TYPE_DATE, SQL_C_TYPE_TIMESTAMP, SQL_C_INTERVAL_DAY, 0, 1234, -1234};
    for (SQLSMALLINT cType : unserved) {
        // The status must not depend on the column type, including bit columns, which other C
        // types treat specially.
        for (SQLSMALLINT sqlType : {SQL_VARCHAR, SQL_BIT, SQL_INTEGER}) {
            Dest dest;
            SQLLEN length = -777;
            const ToCResult r = ToC("1", cType, sqlType, dest.bytes, 16, &length);
            EXPECT_EQ(r.status, ConvertStatus::kUnsupportedType) << cType;
            EXPECT_EQ(length, -777);
            EXPECT_TRUE(dest.UntouchedFrom(0)) << cType;
        }
    }
}
