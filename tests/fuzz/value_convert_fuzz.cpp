// Arbitrary server text through the conversion to every C type, into buffers of every size the
// first bytes choose. Besides the sanitizers' checks (a write past a buffer of the given size is
// caught by AddressSanitizer), the target stops on a broken promise: a character value delivered
// without its terminating zero, a delivered length that is negative without meaning "no total",
// or more text consumed than there was (for binary data read as characters, more than its
// hexadecimal digits).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "types/bytea.h"
#include "types/type_map.h"
#include "types/value_convert.h"

using namespace quill;

namespace {

void Check(bool promise) {
    if (!promise) std::abort();
}

constexpr SQLSMALLINT kCTypes[] = {
    SQL_C_CHAR,      SQL_C_WCHAR,     SQL_C_BINARY,         SQL_C_BIT,     SQL_C_TINYINT,
    SQL_C_STINYINT,  SQL_C_UTINYINT,  SQL_C_SHORT,          SQL_C_SSHORT,  SQL_C_USHORT,
    SQL_C_LONG,      SQL_C_SLONG,     SQL_C_ULONG,          SQL_C_SBIGINT, SQL_C_UBIGINT,
    SQL_C_FLOAT,     SQL_C_DOUBLE,    SQL_C_DATE,           SQL_C_TIME,    SQL_C_TIMESTAMP,
    SQL_C_TYPE_DATE, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP, SQL_C_NUMERIC,
};
constexpr SQLSMALLINT kFuzzSqlTypes[] = {
    SQL_CHAR,      SQL_VARCHAR,  SQL_LONGVARCHAR, SQL_WCHAR,         SQL_BIT,
    SQL_TINYINT,   SQL_SMALLINT, SQL_INTEGER,     SQL_BIGINT,        SQL_REAL,
    SQL_DOUBLE,    SQL_NUMERIC,  SQL_DECIMAL,     SQL_DATE,          SQL_TIME,
    SQL_TIMESTAMP, SQL_BINARY,   SQL_VARBINARY,   SQL_LONGVARBINARY,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const SQLSMALLINT cType = kCTypes[data[0] % (sizeof kCTypes / sizeof kCTypes[0])];
    const SQLSMALLINT sqlType =
        kFuzzSqlTypes[data[1] % (sizeof kFuzzSqlTypes / sizeof kFuzzSqlTypes[0])];
    const auto bufferLength = static_cast<SQLLEN>(data[2] % 64);
    const char* text = reinterpret_cast<const char*>(data + 3);
    const size_t textLength = size - 3;

    // Character and binary values get a buffer of exactly the size given, so AddressSanitizer
    // sees any write past it; fixed-size types are written whole, into room for the largest.
    const bool sized = cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY;
    std::vector<unsigned char> memory(sized ? static_cast<size_t>(bufferLength) : 64);
    void* buffer = memory.empty() ? nullptr : memory.data();
    SQLLEN length = 0;
    const ToCResult result =
        ConvertToC(text, textLength, cType, sqlType, buffer, bufferLength, &length);
    if (!Delivered(result.status)) return 0;
    Check(result.length >= 0 || result.length == SQL_NO_TOTAL);
    const SQLSMALLINT narrow = NarrowSqlType(sqlType);
    const bool asHexDigits =
        (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) &&
        (narrow == SQL_BINARY || narrow == SQL_VARBINARY || narrow == SQL_LONGVARBINARY);
    Check(result.consumed <=
          (asHexDigits ? ByteaAsHexDigits(text, textLength).size() : textLength));
    if (cType == SQL_C_CHAR && buffer != nullptr)
        Check(std::memchr(buffer, '\0', static_cast<size_t>(bufferLength)) != nullptr);
    // Measuring without a buffer writes nothing and still answers.
    (void)ConvertToC(text, textLength, cType, sqlType, nullptr, 0, &length);
    return 0;
}
