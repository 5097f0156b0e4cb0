// Values in ODBC's structures: SQLGUID for uuids and SQL_NUMERIC_STRUCT for exact numbers, read
// from server text and written as parameter text, with what cannot be held reported.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "types/guid.h"
#include "types/numeric_struct.h"
#include "types/value_convert.h"

namespace quill {
// Google Test finds this PrintTo through the namespace of ConvertStatus, so a failed EXPECT_EQ on
// a status prints its ConvertStatusName text instead of a bare number.
inline void PrintTo(ConvertStatus status, std::ostream* os) {
    *os << ConvertStatusName(status);
}
}  // namespace quill

using namespace quill;

namespace {

// The 16 bytes of a numeric structure's value as an unsigned 128-bit number, in decimal.
std::string Digits(const SQL_NUMERIC_STRUCT& n) {
    // The bytes are read from val[15] down to val[0], so val[0] is the least significant byte; for
    // example, val[0] = 0xD2 and val[1] = 0x04 with the rest zero give 0x04D2, which is 1234.
    unsigned __int128 v = 0;
    for (size_t b = sizeof n.val; b-- > 0;) v = (v << 8) | n.val[b];
    std::string d;
    // The do-while loop emits at least one digit, so a value of zero gives "0" rather than an
    // empty string.
    do {
        d.insert(d.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return d;
}

// Numeric is the inverse of Digits: val[0] receives the low byte. Precision, scale and sign are
// stored as given with no checks, which lets a case carry sign 2.
SQL_NUMERIC_STRUCT Numeric(int precision, int scale, int sign, unsigned __int128 value) {
    SQL_NUMERIC_STRUCT n{};
    n.precision = static_cast<SQLCHAR>(precision);
    n.scale = static_cast<SQLSCHAR>(scale);
    n.sign = static_cast<SQLCHAR>(sign);
    for (auto& byte : n.val) {
        byte = static_cast<SQLCHAR>(value & 0xFF);
        value >>= 8;
    }
    return n;
}

}  // namespace

TEST(StructValues, UuidTextAndGuid) {
    SQLGUID g{};
    // The first three groups become the numbers Data1, Data2 and Data3. The last sixteen hex
    // digits fill Data4 byte by byte in text order.
    ASSERT_TRUE(ParseGuid("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", g));
    EXPECT_EQ(g.Data1, 0x0a1b2c3du);
    EXPECT_EQ(g.Data2, 0x4e5f);
    EXPECT_EQ(g.Data3, 0x6071);
    const unsigned char data4[8] = {0x82, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9};
    EXPECT_EQ(std::memcmp(g.Data4, data4, 8), 0);
    // GuidText writes the lowercase, hyphenated 8-4-4-4-12 form, so the parse and the text
    // round-trip.
    EXPECT_EQ(GuidText(g), "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    // The forms the server reads are read too; anything else is refused.
    for (const char* same :
         {"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", "0a1b2c3d4e5f60718293a4b5c6d7e8f9",
          " 0a1b-2c3d-4e5f-6071-8293-a4b5-c6d7-e8f9 "}) {
        // Braces with uppercase, bare hex digits, and hyphens after every four digits with spaces
        // around the text must all give the same 16 bytes as g.
        SQLGUID other{};
        EXPECT_TRUE(ParseGuid(same, other)) << same;
        EXPECT_EQ(std::memcmp(&other, &g, sizeof g), 0) << same;
    }
    for (const char* bad :
         {"", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9a",
          "0a1b2c3d--4e5f-6071-8293-a4b5c6d7e8f9", "xa1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9",
          "-0a1b2c3d4e5f60718293a4b5c6d7e8f9"}) {
        // These are refused: empty text, 31 or 33 hex digits, a doubled hyphen, a non-hex
        // character, and a leading hyphen.
        SQLGUID other{};
        EXPECT_FALSE(ParseGuid(bad, other)) << bad;
    }

    // Through the conversions: 16 bytes, and a text that is no uuid fails without writing.
    SQLGUID read{};
    SQLLEN length = 0;
    const std::string text = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
    EXPECT_EQ(ConvertToC(text.data(), text.size(), SQL_C_GUID, SQL_GUID, &read, 0, &length).status,
              ConvertStatus::kOk);
    // The reported length is 16, the size of SQLGUID.
    EXPECT_EQ(length, 16);
    EXPECT_EQ(std::memcmp(&read, &g, sizeof g), 0);
    EXPECT_EQ(ConvertToC("abc", 3, SQL_C_GUID, SQL_VARCHAR, &read, 0, &length).status,
              ConvertStatus::kInvalidValue);
    std::optional<std::string> param;
    // In the other direction, the GUID becomes parameter text in the same lowercase form that
    // GuidText writes.
    EXPECT_EQ(ConvertFromC(SQL_C_GUID, SQL_GUID, 0, &g, 16, param), ConvertStatus::kOk);
    EXPECT_EQ(param, text);
}

// Precision counts the digits kept and scale the digits after the point. "-12.340" keeps its
// trailing zero: 12340, precision 5, scale 3, sign 0. "-0.00" comes back with sign 1. "1.5e3"
// keeps 15 with scale -2, and 15 × 10^2 = 1500. When a 39th digit would fall in the fraction it is
// dropped and reported, or it is just kOk when the dropped digits are zero.
TEST(StructValues, DecimalTextIntoTheNumericStructure) {
    const struct {
        std::string text;
        NumericParse result;
        int precision, scale, sign;
        std::string digits;
    } cases[] = {
        {"12.34", NumericParse::kOk, 4, 2, 1, "1234"},
        {"-12.340", NumericParse::kOk, 5, 3, 0, "12340"},
        {"0", NumericParse::kOk, 1, 0, 1, "0"},
        {"-0.00", NumericParse::kOk, 2, 2, 1, "0"},
        {"0.05", NumericParse::kOk, 2, 2, 1, "5"},
        {"  +7 ", NumericParse::kOk, 1, 0, 1, "7"},
        {"1.5e3", NumericParse::kOk, 2, -2, 1, "15"},
        {"92233720368547758.07", NumericParse::kOk, 19, 2, 1, "9223372036854775807"},
        // 38 digits fit; beyond them fraction digits are dropped and whole digits overflow.
        {"99999999999999999999999999999999999999", NumericParse::kOk, 38, 0, 1,
         "99999999999999999999999999999999999999"},
        {"1.0000000000000000000000000000000000000001", NumericParse::kFractionDropped, 38, 37, 1,
         "10000000000000000000000000000000000000"},
        {"1.00000000000000000000000000000000000000000", NumericParse::kOk, 38, 37, 1,
         "10000000000000000000000000000000000000"},
        {"123456789012345678901234567890123456789", NumericParse::kOutOfRange, 0, 0, 0, ""},
        {"1e38", NumericParse::kOutOfRange, 0, 0, 0, ""},
        {"NaN", NumericParse::kInvalid, 0, 0, 0, ""},
        {"Infinity", NumericParse::kInvalid, 0, 0, 0, ""},
        {"1.2.3", NumericParse::kInvalid, 0, 0, 0, ""},
        {"", NumericParse::kInvalid, 0, 0, 0, ""},
        {"1e", NumericParse::kInvalid, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SQL_NUMERIC_STRUCT n;
        // Filling with 0xAB means any of the 16 value bytes that the parser left unwritten would
        // show up in Digits and fail the case.
        std::memset(&n, 0xAB, sizeof n);
        EXPECT_EQ(ParseNumericStruct(c.text, n), c.result);
        // On refused input the structure's contents are not checked.
        if (c.result != NumericParse::kOk && c.result != NumericParse::kFractionDropped) continue;
        EXPECT_EQ(n.precision, c.precision);
        EXPECT_EQ(n.scale, c.scale);
        EXPECT_EQ(n.sign, c.sign);
        EXPECT_EQ(Digits(n), c.digits);
    }

    // Through ConvertToC: 19 bytes; dropped fraction digits are "part dropped", overflow and
    // text that is no number write nothing.
    SQL_NUMERIC_STRUCT n{};
    SQLLEN length = 0;
    EXPECT_EQ(ConvertToC("12.34", 5, SQL_C_NUMERIC, SQL_NUMERIC, &n, 0, &length).status,
              ConvertStatus::kOk);
    // 19 is the size of SQL_NUMERIC_STRUCT: precision, scale and sign bytes plus 16 value bytes.
    EXPECT_EQ(length, 19);
    EXPECT_EQ(Digits(n), "1234");
    // The text has forty fraction digits, but only 38 fit, so the scale is 38 and the status says
    // part was dropped.
    const std::string longFraction = "0." + std::string(40, '3');
    EXPECT_EQ(ConvertToC(longFraction.data(), longFraction.size(), SQL_C_NUMERIC, SQL_NUMERIC, &n,
                         0, &length)
                  .status,
              ConvertStatus::kPartDropped);
    EXPECT_EQ(n.scale, 38);
    // Forty whole digits cannot be cut down, so the result is out of range.
    const std::string huge(40, '9');
    EXPECT_EQ(
        ConvertToC(huge.data(), huge.size(), SQL_C_NUMERIC, SQL_NUMERIC, &n, 0, &length).status,
        ConvertStatus::kOutOfRange);
    // With an SQL_BIT source, the text "t" converts to the number 1.
    EXPECT_EQ(ConvertToC("t", 1, SQL_C_NUMERIC, SQL_BIT, &n, 0, &length).status,
              ConvertStatus::kOk);
    EXPECT_EQ(Digits(n), "1");
}

// The scale places the decimal point: 5 at scale 3 is padded to "0.005", and 7 at scale -3 gains
// three zeros to give "7000". Sign 0 adds a minus except on zero. All 16 bytes set gives 2^128 -
// 1, a 39-digit text that is still kOk under precision 38. Sign 2 is refused.
TEST(StructValues, NumericStructureAsParameterText) {
    const struct {
        SQL_NUMERIC_STRUCT value;
        ConvertStatus status;
        std::string text;
    } cases[] = {
        {Numeric(4, 2, 1, 1234), ConvertStatus::kOk, "12.34"},
        {Numeric(5, 3, 0, 12340), ConvertStatus::kOk, "-12.340"},
        {Numeric(3, 3, 1, 5), ConvertStatus::kOk, "0.005"},
        {Numeric(1, -3, 1, 7), ConvertStatus::kOk, "7000"},
        {Numeric(1, 0, 0, 0), ConvertStatus::kOk, "0"},
        {Numeric(38, 0, 1, ~static_cast<unsigned __int128>(0)), ConvertStatus::kOk,
         "340282366920938463463374607431768211455"},
        {Numeric(4, 2, 2, 1234), ConvertStatus::kInvalidValue, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<std::string> text;
        // The length 19 passed here is sizeof SQL_NUMERIC_STRUCT.
        EXPECT_EQ(ConvertFromC(SQL_C_NUMERIC, SQL_NUMERIC, 0, &c.value, 19, text), c.status);
        if (c.status == ConvertStatus::kOk) {
            EXPECT_EQ(text, c.text);
        }
    }
}
