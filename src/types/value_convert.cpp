#include "types/value_convert.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

#include "types/buffer_copy.h"
#include "types/bytea.h"
#include "types/escapes.h"
#include "types/guid.h"
#include "types/numeric_struct.h"
#include "types/type_map.h"
#include "types/utf.h"

namespace quill {

namespace {

static_assert(sizeof(SQLGUID) == 16);
static_assert(sizeof(SQL_NUMERIC_STRUCT) == 19);

// Integers are written by copying the low bytes of a wider value.
static_assert(std::endian::native == std::endian::little);

using Int = __int128;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Fixed-size C types: width and the integer range each one holds.

struct IntegerCType {
    SQLSMALLINT cType;
    size_t width;
    Int min;
    Int max;
    bool isSigned;
};

constexpr IntegerCType kIntegerCTypes[] = {
    {SQL_C_BIT, 1, 0, UINT8_MAX, false},
    {SQL_C_UTINYINT, 1, 0, UINT8_MAX, false},
    {SQL_C_TINYINT, 1, INT8_MIN, INT8_MAX, true},
    {SQL_C_STINYINT, 1, INT8_MIN, INT8_MAX, true},
    {SQL_C_SHORT, 2, INT16_MIN, INT16_MAX, true},
    {SQL_C_SSHORT, 2, INT16_MIN, INT16_MAX, true},
    {SQL_C_USHORT, 2, 0, UINT16_MAX, false},
    {SQL_C_LONG, 4, INT32_MIN, INT32_MAX, true},
    {SQL_C_SLONG, 4, INT32_MIN, INT32_MAX, true},
    {SQL_C_ULONG, 4, 0, UINT32_MAX, false},
    {SQL_C_SBIGINT, 8, INT64_MIN, INT64_MAX, true},
    {SQL_C_UBIGINT, 8, 0, UINT64_MAX, false},
};

const IntegerCType* FindIntegerCType(SQLSMALLINT cType) {
    for (const IntegerCType& t : kIntegerCTypes) {
        if (t.cType == cType) return &t;
    }
    return nullptr;
}

// Size of a fixed-size C type, 0 for the others.
size_t FixedSize(SQLSMALLINT cType) {
    if (const IntegerCType* t = FindIntegerCType(cType)) return t->width;
    switch (cType) {
        case SQL_C_FLOAT:
            return sizeof(SQLREAL);
        case SQL_C_DOUBLE:
            return sizeof(SQLDOUBLE);
        case SQL_C_DATE:
            return sizeof(DATE_STRUCT);
        case SQL_C_TIME:
            return sizeof(TIME_STRUCT);
        case SQL_C_TIMESTAMP:
            return sizeof(TIMESTAMP_STRUCT);
        case SQL_C_GUID:
            return sizeof(SQLGUID);
        case SQL_C_NUMERIC:
            return sizeof(SQL_NUMERIC_STRUCT);
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Reading server text.

// kDropped: a value was read, but part of the text did not fit the C type (a fraction read as an
// integer, fractional seconds or a time zone offset read as a time).
enum class Parse { kOk, kInvalid, kOutOfRange, kDropped };

// Whether a decimal text that does not fit a double is too large (rather than too small): its
// decimal magnitude, from the digits before the point or the zeros after it plus the exponent,
// is above zero.
bool BeyondDoubleRange(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    long magnitude = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++magnitude;
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; magnitude == 0 && i < s.size() && s[i] == '0'; ++i) --magnitude;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        const bool negative = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

// A decimal text as a double or a float, read straight into that type so the value is the one
// nearest to the text (reading a float through a double could round twice). "Infinity",
// "-Infinity" and "NaN", as the server writes them, are read too.
template <typename Float>
Parse ParseFloating(std::string_view s, Float& value) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return Parse::kInvalid;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (end != s.data() + s.size()) return Parse::kInvalid;
    if (ec == std::errc::result_out_of_range) {
        if (BeyondDoubleRange(s)) return Parse::kOutOfRange;
        value = s.front() == '-' ? Float(-0.0) : Float(0.0);  // too small: zero
        return Parse::kOk;
    }
    if (ec != std::errc()) return Parse::kInvalid;
    return Parse::kOk;
}

Parse ParseDouble(std::string_view s, double& value) {
    return ParseFloating(s, value);
}

// An integer in [min, max]. Surrounding white space is allowed; any other number (a fraction, an
// exponent, Infinity) is read as a double whose fraction is cut off.
Parse ParseInteger(std::string_view s, Int min, Int max, Int& value) {
    s = Trim(s);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    constexpr Int kCap = Int{1} << 100;
    Int magnitude = 0;
    const size_t digitsStart = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (magnitude < kCap) magnitude = magnitude * 10 + (s[i] - '0');
    }
    if (i < s.size()) {
        // Not a plain integer: it may still be a number with a fraction or an exponent.
        double d = 0.0;
        const Parse p = ParseDouble(s, d);
        if (p != Parse::kOk) return p;
        if (!std::isfinite(d)) return std::isnan(d) ? Parse::kInvalid : Parse::kOutOfRange;
        const double whole = std::trunc(d);
        if (whole < static_cast<double>(min) || whole > static_cast<double>(max)) {
            return Parse::kOutOfRange;
        }
        value = static_cast<Int>(whole);
        // A double at the top of the 64-bit range can round past it.
        if (value < min || value > max) return Parse::kOutOfRange;
        return whole != d ? Parse::kDropped : Parse::kOk;
    }
    if (i == digitsStart) return Parse::kInvalid;
    value = negative ? -magnitude : magnitude;
    if (value < min || value > max) return Parse::kOutOfRange;
    return Parse::kOk;
}

// Minimal scanner for the server's ISO date and time output.
struct Scanner {
    std::string_view s;
    size_t pos = 0;

    bool Char(char c) {
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    bool AtDigit() const { return pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; }
    // minDigits..maxDigits decimal digits.
    bool Number(size_t minDigits, size_t maxDigits, uint32_t& value) {
        value = 0;
        size_t n = 0;
        while (n < maxDigits && AtDigit()) {
            value = value * 10 + static_cast<uint32_t>(s[pos++] - '0');
            ++n;
        }
        return n >= minDigits;
    }
};

bool ScanDate(Scanner& sc, DATE_STRUCT& date) {
    uint32_t year, month, day;
    if (!sc.Number(1, 5, year) || !sc.Char('-') || !sc.Number(1, 2, month) || !sc.Char('-') ||
        !sc.Number(1, 2, day)) {
        return false;
    }
    if (year > static_cast<uint32_t>(std::numeric_limits<SQLSMALLINT>::max())) return false;
    date.year = static_cast<SQLSMALLINT>(year);
    date.month = static_cast<SQLUSMALLINT>(month);
    date.day = static_cast<SQLUSMALLINT>(day);
    return true;
}

bool ScanTime(Scanner& sc, TIME_STRUCT& time) {
    uint32_t hour, minute, second;
    if (!sc.Number(1, 2, hour) || !sc.Char(':') || !sc.Number(1, 2, minute) || !sc.Char(':') ||
        !sc.Number(1, 2, second)) {
        return false;
    }
    time.hour = static_cast<SQLUSMALLINT>(hour);
    time.minute = static_cast<SQLUSMALLINT>(minute);
    time.second = static_cast<SQLUSMALLINT>(second);
    return true;
}

// Digits after the point as nanoseconds: ".5" is 500000000, ".123456" 123456000. Digits beyond
// the ninth are dropped.
uint32_t ScanFraction(Scanner& sc) {
    uint32_t nanos = 0;
    size_t digits = 0;
    while (sc.AtDigit()) {
        const uint32_t d = static_cast<uint32_t>(sc.s[sc.pos++] - '0');
        if (digits < 9) {
            nanos = nanos * 10 + d;
            ++digits;
        }
    }
    for (; digits < 9; ++digits) nanos *= 10;
    return nanos;
}

// Years before the common era are printed with a " BC" suffix, which the C structures cannot
// express.
bool IsBeforeCommonEra(std::string_view s) {
    return Trim(s).ends_with(" BC");
}

Parse ParseDate(std::string_view s, DATE_STRUCT& date) {
    Scanner sc{Trim(s)};
    if (IsBeforeCommonEra(s) || !ScanDate(sc, date)) return Parse::kInvalid;
    return Parse::kOk;
}

// Whether a time of day is followed by a time zone offset ("+02", "-05:30").
bool AtOffset(const Scanner& sc) {
    return sc.pos < sc.s.size() && (sc.s[sc.pos] == '+' || sc.s[sc.pos] == '-');
}

// A time, or the time part of a timestamp. Fractional seconds, and the offset of a time with a
// time zone, have no place in the structure: the rest is delivered and kDropped says so.
Parse ParseTime(std::string_view s, TIME_STRUCT& time) {
    Scanner sc{Trim(s)};
    const size_t dash = sc.s.find('-');
    const size_t colon = sc.s.find(':');
    const bool withDate =
        dash != std::string_view::npos && (colon == std::string_view::npos || dash < colon);
    if (withDate) {
        DATE_STRUCT date;
        if (!ScanDate(sc, date) || !(sc.Char(' ') || sc.Char('T'))) return Parse::kInvalid;
    }
    if (!ScanTime(sc, time)) return Parse::kInvalid;
    bool dropped = false;
    if (sc.Char('.')) dropped = ScanFraction(sc) != 0;
    // A timestamp's offset is the session's own time zone, in which its time is already written;
    // a time with a time zone carries an offset of its own.
    if (!withDate && AtOffset(sc)) dropped = true;
    return dropped ? Parse::kDropped : Parse::kOk;
}

// Whether the text is a time of day alone (its first ':' comes before any '-').
bool IsTimeOnly(std::string_view s) {
    const size_t colon = s.find(':');
    return colon != std::string_view::npos &&
           s.substr(0, colon).find('-') == std::string_view::npos;
}

// Today's local date: what ODBC puts in the date fields of a time read as a timestamp.
DATE_STRUCT Today() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return DATE_STRUCT{static_cast<SQLSMALLINT>(local.tm_year + 1900),
                       static_cast<SQLUSMALLINT>(local.tm_mon + 1),
                       static_cast<SQLUSMALLINT>(local.tm_mday)};
}

// A timestamp, a date (time and fraction then 0), or a time (on today's date).
Parse ParseTimestamp(std::string_view s, TIMESTAMP_STRUCT& ts) {
    Scanner sc{Trim(s)};
    DATE_STRUCT date;
    TIME_STRUCT time{0, 0, 0};
    uint32_t fraction = 0;
    bool dropped = false;
    if (IsTimeOnly(sc.s)) {
        date = Today();
        if (!ScanTime(sc, time)) return Parse::kInvalid;
        if (sc.Char('.')) fraction = ScanFraction(sc);
        dropped = AtOffset(sc);  // a time with a time zone
    } else {
        if (IsBeforeCommonEra(s) || !ScanDate(sc, date)) return Parse::kInvalid;
        if (sc.Char(' ') || sc.Char('T')) {
            if (!ScanTime(sc, time)) return Parse::kInvalid;
            if (sc.Char('.')) fraction = ScanFraction(sc);
        }
    }
    ts.year = date.year;
    ts.month = date.month;
    ts.day = date.day;
    ts.hour = time.hour;
    ts.minute = time.minute;
    ts.second = time.second;
    ts.fraction = fraction;
    return dropped ? Parse::kDropped : Parse::kOk;
}

ConvertStatus FromParse(Parse p) {
    switch (p) {
        case Parse::kOk:
            return ConvertStatus::kOk;
        case Parse::kOutOfRange:
            return ConvertStatus::kOutOfRange;
        case Parse::kDropped:
            return ConvertStatus::kPartDropped;
        default:
            return ConvertStatus::kInvalidValue;
    }
}

// Parses text into the fixed-size C type and writes it to buffer.
ConvertStatus WriteFixed(std::string_view text, SQLSMALLINT cType, void* buffer) {
    if (const IntegerCType* t = FindIntegerCType(cType)) {
        Int value = 0;
        const Parse p = ParseInteger(text, t->min, t->max, value);
        if (p != Parse::kOk && p != Parse::kDropped) return FromParse(p);
        // Little-endian: the low bytes of the value are the value in the target width.
        const uint64_t bits = static_cast<uint64_t>(value);
        std::memcpy(buffer, &bits, t->width);
        return FromParse(p);
    }
    switch (cType) {
        case SQL_C_FLOAT: {
            float f = 0.0f;
            const Parse p = ParseFloating(text, f);
            if (p == Parse::kOk) std::memcpy(buffer, &f, sizeof f);
            return FromParse(p);
        }
        case SQL_C_DOUBLE: {
            double d = 0.0;
            const Parse p = ParseDouble(text, d);
            if (p == Parse::kOk) std::memcpy(buffer, &d, sizeof d);
            return FromParse(p);
        }
        case SQL_C_DATE: {
            DATE_STRUCT date;
            const Parse p = ParseDate(text, date);
            if (p == Parse::kOk) std::memcpy(buffer, &date, sizeof date);
            return FromParse(p);
        }
        case SQL_C_TIME: {
            TIME_STRUCT time;
            const Parse p = ParseTime(text, time);
            if (p == Parse::kOk || p == Parse::kDropped) std::memcpy(buffer, &time, sizeof time);
            return FromParse(p);
        }
        case SQL_C_TIMESTAMP: {
            TIMESTAMP_STRUCT ts;
            const Parse p = ParseTimestamp(text, ts);
            if (p == Parse::kOk || p == Parse::kDropped) std::memcpy(buffer, &ts, sizeof ts);
            return FromParse(p);
        }
        case SQL_C_GUID: {
            SQLGUID guid;
            if (!ParseGuid(text, guid)) return ConvertStatus::kInvalidValue;
            std::memcpy(buffer, &guid, sizeof guid);
            return ConvertStatus::kOk;
        }
        case SQL_C_NUMERIC: {
            SQL_NUMERIC_STRUCT number;
            switch (ParseNumericStruct(text, number)) {
                case NumericParse::kOk:
                    std::memcpy(buffer, &number, sizeof number);
                    return ConvertStatus::kOk;
                case NumericParse::kFractionDropped:
                    std::memcpy(buffer, &number, sizeof number);
                    return ConvertStatus::kPartDropped;
                case NumericParse::kOutOfRange:
                    return ConvertStatus::kOutOfRange;
                default:
                    return ConvertStatus::kInvalidValue;
            }
        }
        default:
            return ConvertStatus::kUnsupportedType;
    }
}

bool IsBinarySqlType(SQLSMALLINT narrow) {
    return narrow == SQL_LONGVARBINARY || narrow == SQL_VARBINARY || narrow == SQL_BINARY;
}

ToCResult Done(ConvertStatus status, SQLLEN length, size_t consumed, SQLLEN* lengthOut) {
    if (lengthOut != nullptr) *lengthOut = length;
    return {status, length, consumed};
}

ConvertStatus FromCopy(CopyResult r) {
    return r.status == CopyStatus::kTruncated ? ConvertStatus::kTruncated : ConvertStatus::kOk;
}

ToCResult CharToC(const char* text, size_t textLength, SQLSMALLINT sqlType, void* buffer,
                  SQLLEN bufferLength, SQLLEN* lengthOut) {
    if (text == nullptr) {
        // Measuring: the display size of a big integer, nothing for other character data.
        return Done(ConvertStatus::kOk, sqlType == SQL_BIGINT ? 20 : 0, 0, lengthOut);
    }
    const auto full = static_cast<SQLLEN>(textLength);
    if (buffer == nullptr) return Done(ConvertStatus::kOk, full, 0, lengthOut);
    if (bufferLength < 0) return {ConvertStatus::kInvalidLength, 0, 0};
    const CopyResult r = CopyTextToBuffer(text, textLength, buffer, bufferLength);
    return Done(FromCopy(r), full, r.copied, lengthOut);
}

ToCResult WideToC(const char* text, size_t textLength, void* buffer, SQLLEN bufferLength,
                  SQLLEN* lengthOut) {
    if (text == nullptr) return Done(ConvertStatus::kOk, 0, 0, lengthOut);
    const auto full = static_cast<SQLLEN>(utf::Utf16Units(text, textLength) * sizeof(uint16_t));
    if (buffer == nullptr) return Done(ConvertStatus::kOk, full, 0, lengthOut);
    if (bufferLength < 0) return {ConvertStatus::kInvalidLength, 0, 0};
    const size_t room = static_cast<size_t>(bufferLength) / sizeof(uint16_t);
    if (room == 0) return Done(ConvertStatus::kTruncated, full, 0, lengthOut);
    const utf::WideWrite w = utf::WriteUtf16(text, textLength, buffer, room - 1);
    const uint16_t zero = 0;
    std::memcpy(static_cast<char*>(buffer) + w.unitsWritten * sizeof zero, &zero, sizeof zero);
    const ConvertStatus status =
        w.bytesRead < textLength ? ConvertStatus::kTruncated : ConvertStatus::kOk;
    return Done(status, full, w.bytesRead, lengthOut);
}

ToCResult BinaryToC(const char* text, size_t textLength, SQLSMALLINT sqlType, void* buffer,
                    SQLLEN bufferLength, SQLLEN* lengthOut) {
    const bool bytea = sqlType == SQL_LONGVARBINARY;
    if (text == nullptr) return Done(ConvertStatus::kOk, bytea ? SQL_NO_TOTAL : 0, 0, lengthOut);
    if (!bytea) {
        const auto full = static_cast<SQLLEN>(textLength);
        if (buffer == nullptr) return Done(ConvertStatus::kOk, full, 0, lengthOut);
        if (bufferLength < 0) return {ConvertStatus::kInvalidLength, 0, 0};
        const CopyResult r = CopyBytesToBuffer(text, textLength, buffer, bufferLength);
        return Done(FromCopy(r), full, r.copied, lengthOut);
    }
    size_t used;
    const size_t total = DecodeBytea(text, textLength, nullptr, SIZE_MAX, used);
    const auto full = static_cast<SQLLEN>(total);
    if (buffer == nullptr) return Done(ConvertStatus::kOk, full, 0, lengthOut);
    if (bufferLength < 0) return {ConvertStatus::kInvalidLength, 0, 0};
    const size_t room = static_cast<size_t>(bufferLength);
    const size_t produced =
        DecodeBytea(text, textLength, static_cast<unsigned char*>(buffer), room, used);
    const ConvertStatus status = produced < total ? ConvertStatus::kTruncated : ConvertStatus::kOk;
    return Done(status, full, used, lengthOut);
}

// ---------------------------------------------------------------------------------------------
// Writing parameter text.

template <typename T>
T Load(const void* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

template <typename T>
std::string IntegerText(T value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// The shortest text that reads back as exactly the same value of its type; NaN and the
// infinities as the server spells them. Numbers of everyday size are written without an
// exponent ("100000", not "1e+05"), so that a parameter the server takes as money, whose input
// reads no exponent, still reads them.
template <typename Float>
std::string FloatText(Float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char buf[400];
    const Float magnitude = std::fabs(value);
    const bool everyday = magnitude == 0 || (magnitude >= Float(1e-4) && magnitude < Float(1e17));
    const auto r = everyday ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                            : std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string Format(const char* format, auto... args) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, format, args...);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

constexpr SQLLEN kEmbeddedZero = -2;

// Length of a character value in bytes, -1 when the length means nothing for it, or
// kEmbeddedZero when a counted value holds a zero byte: server text cannot hold one, and
// cutting the value there would store something else than what was given.
SQLLEN CharLength(const char* data, SQLLEN length) {
    if (length == SQL_NTS) return static_cast<SQLLEN>(std::strlen(data));
    if (length < 0) return -1;
    return std::memchr(data, 0, static_cast<size_t>(length)) != nullptr ? kEmbeddedZero : length;
}

ConvertStatus FromCharLength(SQLLEN n) {
    return n == kEmbeddedZero ? ConvertStatus::kEmbeddedZero : ConvertStatus::kInvalidLength;
}

// Number of UTF-16 units of a wide value, -1 (lengths are in bytes), or kEmbeddedZero when a
// counted value holds a zero unit.
SQLLEN WideUnits(const void* data, SQLLEN length) {
    const auto* bytes = static_cast<const char*>(data);
    SQLLEN limit;
    if (length == SQL_NTS) {
        limit = std::numeric_limits<SQLLEN>::max();
    } else if (length < 0 || length % 2 != 0) {
        return -1;
    } else {
        limit = length / 2;
    }
    SQLLEN n = 0;
    while (n < limit && Load<uint16_t>(bytes + n * 2) != 0) ++n;
    if (length != SQL_NTS && n < limit) return kEmbeddedZero;
    return n;
}

// Character data bound to a date, time or timestamp parameter may be one escape clause.
void UnwrapEscapeClause(std::string& value, SQLSMALLINT narrow) {
    if (narrow != SQL_DATE && narrow != SQL_TIME && narrow != SQL_TIMESTAMP) return;
    if (std::optional<std::string> literal = EscapeClauseLiteral(value))
        value = std::move(*literal);
}

}  // namespace

const char* ConvertStatusName(ConvertStatus status) {
    switch (status) {
        case ConvertStatus::kOk:
            return "ok";
        case ConvertStatus::kTruncated:
            return "truncated";
        case ConvertStatus::kNoText:
            return "no text";
        case ConvertStatus::kUnsupportedType:
            return "unsupported C type";
        case ConvertStatus::kInvalidValue:
            return "invalid value";
        case ConvertStatus::kOutOfRange:
            return "out of range";
        case ConvertStatus::kInvalidLength:
            return "invalid length";
        case ConvertStatus::kDefaultParam:
            return "default parameter";
        case ConvertStatus::kPartDropped:
            return "part dropped";
        case ConvertStatus::kEmbeddedZero:
            return "zero byte inside the value";
    }
    return "?";
}

ToCResult ConvertToC(const char* text, size_t textLength, SQLSMALLINT cType, SQLSMALLINT sqlType,
                     void* buffer, SQLLEN bufferLength, SQLLEN* lengthOut) {
    if (buffer != nullptr && text == nullptr) return {ConvertStatus::kNoText, 0, 0};
    if ((cType == SQL_C_CHAR || cType == SQL_C_WCHAR) && text != nullptr &&
        IsBinarySqlType(NarrowSqlType(sqlType))) {
        // Binary data read as characters: two hexadecimal digits per byte, never the server's
        // escaped text. `consumed` then counts digits.
        const std::string hex = ByteaAsHexDigits(text, textLength);
        return ConvertToC(hex.data(), hex.size(), cType, SQL_VARCHAR, buffer, bufferLength,
                          lengthOut);
    }
    switch (cType) {
        case SQL_C_CHAR:
            return CharToC(text, textLength, sqlType, buffer, bufferLength, lengthOut);
        case SQL_C_WCHAR:
            return WideToC(text, textLength, buffer, bufferLength, lengthOut);
        default:
            break;
    }
    // Booleans arrive as "t" and "f"; every type but character data reads them as 1 and 0.
    if (text != nullptr && NarrowSqlType(sqlType) == SQL_BIT && textLength > 0) {
        if (text[0] == 't' || text[0] == 'f') {
            text = text[0] == 't' ? "1" : "0";
            textLength = 1;
        }
    }
    if (cType == SQL_C_BINARY) {
        return BinaryToC(text, textLength, sqlType, buffer, bufferLength, lengthOut);
    }
    const size_t size = FixedSize(cType);
    if (size == 0) return {ConvertStatus::kUnsupportedType, 0, 0};
    const auto length = static_cast<SQLLEN>(size);
    if (buffer == nullptr) return Done(ConvertStatus::kOk, length, 0, lengthOut);
    const ConvertStatus status = WriteFixed(std::string_view(text, textLength), cType, buffer);
    if (!Delivered(status)) return {status, 0, 0};
    return Done(status, length, textLength, lengthOut);
}

ConvertStatus ConvertFromC(SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN /*columnSize*/,
                           const void* data, SQLLEN lengthOrIndicator,
                           std::optional<std::string>& text) {
    text.reset();
    const SQLLEN length = lengthOrIndicator;
    if (length == SQL_NULL_DATA) return ConvertStatus::kOk;
    if (length == SQL_DEFAULT_PARAM) return ConvertStatus::kDefaultParam;
    if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET) {
        text = std::string(1, kDataAtExecMarker);
        return ConvertStatus::kOk;
    }
    if (data == nullptr) return ConvertStatus::kInvalidValue;
    const SQLSMALLINT narrow = NarrowSqlType(sqlType);
    std::string value;
    bool numeric = false;
    bool numericZero = false;

    if (const IntegerCType* t = FindIntegerCType(cType)) {
        numeric = true;
        switch (cType) {
            case SQL_C_BIT:
            case SQL_C_UTINYINT:
                value = IntegerText(unsigned{Load<uint8_t>(data)});
                break;
            case SQL_C_TINYINT:
            case SQL_C_STINYINT:
                value = IntegerText(int{Load<int8_t>(data)});
                break;
            case SQL_C_SHORT:
            case SQL_C_SSHORT:
                value = IntegerText(int{Load<int16_t>(data)});
                break;
            case SQL_C_USHORT:
                value = IntegerText(unsigned{Load<uint16_t>(data)});
                break;
            case SQL_C_LONG:
            case SQL_C_SLONG:
                value = IntegerText(Load<int32_t>(data));
                break;
            case SQL_C_ULONG:
                value = IntegerText(Load<uint32_t>(data));
                break;
            case SQL_C_SBIGINT:
                value = IntegerText(Load<int64_t>(data));
                break;
            default:  // SQL_C_UBIGINT
                value = IntegerText(Load<uint64_t>(data));
                break;
        }
        uint64_t bits = 0;
        std::memcpy(&bits, data, t->width);
        numericZero = bits == 0;
    } else {
        switch (cType) {
            case SQL_C_CHAR: {
                const SQLLEN n = CharLength(static_cast<const char*>(data), length);
                if (n < 0) return FromCharLength(n);
                value.assign(static_cast<const char*>(data), static_cast<size_t>(n));
                UnwrapEscapeClause(value, narrow);
                break;
            }
            case SQL_C_WCHAR: {
                const SQLLEN units = WideUnits(data, length);
                if (units < 0) return FromCharLength(units);
                if (!utf::AppendUtf8FromUtf16(data, static_cast<size_t>(units), value)) {
                    return ConvertStatus::kInvalidValue;
                }
                UnwrapEscapeClause(value, narrow);
                break;
            }
            case SQL_C_BINARY: {
                const auto* bytes = static_cast<const char*>(data);
                SQLLEN n;
                if (length == SQL_NTS) {
                    n = static_cast<SQLLEN>(std::strlen(bytes));
                } else if (length < 0) {
                    return ConvertStatus::kInvalidLength;
                } else {
                    n = length;
                }
                if (IsBinarySqlType(narrow)) {
                    value = EscapeBytea(bytes, static_cast<size_t>(n));
                } else {
                    // Raw bytes standing for text: a zero byte cannot be stored.
                    n = CharLength(bytes, n);
                    if (n < 0) return FromCharLength(n);
                    value.assign(bytes, static_cast<size_t>(n));
                }
                break;
            }
            case SQL_C_FLOAT: {
                const auto f = Load<float>(data);
                numeric = true;
                numericZero = f == 0.0f;
                value = FloatText(f);
                break;
            }
            case SQL_C_DOUBLE: {
                const auto d = Load<double>(data);
                numeric = true;
                numericZero = d == 0.0;
                value = FloatText(d);
                break;
            }
            case SQL_C_DATE: {
                const auto date = Load<DATE_STRUCT>(data);
                if (date.year < 0) return ConvertStatus::kInvalidValue;
                value =
                    Format("%04d-%02u-%02u", date.year, unsigned{date.month}, unsigned{date.day});
                break;
            }
            case SQL_C_TIME: {
                const auto time = Load<TIME_STRUCT>(data);
                const unsigned h = time.hour, m = time.minute, s = time.second;
                if (narrow == SQL_TIME) {
                    value = Format("%02u:%02u:%02u", h, m, s);
                } else {
                    // A time given for a date and time stands on the current date.
                    const DATE_STRUCT today = Today();
                    value = Format("%04d-%02u-%02u %02u:%02u:%02u", today.year,
                                   unsigned{today.month}, unsigned{today.day}, h, m, s);
                }
                break;
            }
            case SQL_C_GUID:
                value = GuidText(Load<SQLGUID>(data));
                break;
            case SQL_C_NUMERIC: {
                const auto number = Load<SQL_NUMERIC_STRUCT>(data);
                if (!NumericStructText(number, value)) return ConvertStatus::kInvalidValue;
                numeric = true;
                numericZero = value.find_first_not_of("-0.") == std::string::npos;
                break;
            }
            case SQL_C_TIMESTAMP: {
                const auto ts = Load<TIMESTAMP_STRUCT>(data);
                if (ts.year < 0 || ts.fraction > 999999999u) return ConvertStatus::kInvalidValue;
                value = Format("%04d-%02u-%02u %02u:%02u:%02u.%06u", ts.year, unsigned{ts.month},
                               unsigned{ts.day}, unsigned{ts.hour}, unsigned{ts.minute},
                               unsigned{ts.second}, unsigned{ts.fraction / 1000});
                break;
            }
            default:
                return ConvertStatus::kUnsupportedType;
        }
    }

    // A boolean parameter given as anything but character data: numbers are false when zero,
    // other texts keep "t"/"f"-like first characters and are true otherwise.
    if (narrow == SQL_BIT && cType != SQL_C_CHAR && cType != SQL_C_WCHAR && !value.empty()) {
        if (numeric) {
            value = numericZero ? "f" : "t";
        } else if (value[0] == '0') {
            value = "f";
        } else if (std::strchr("FTft", value[0]) == nullptr) {
            value = "t";
        }
    }
    text = std::move(value);
    return ConvertStatus::kOk;
}

}  // namespace quill
