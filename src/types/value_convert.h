#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "hvquill_wire.h"

namespace quill {

// Conversion between the server's text form of a value and the application's C buffers. The
// functions keep no state, take no locks and post nothing: the outcome is a value that the
// statement layer turns into a return code and, where ODBC wants one, a diagnostic.

enum class ConvertStatus : uint8_t {
    kOk,               // converted completely
    kTruncated,        // delivered in part ("01004"); the stored length tells the full size
    kNoText,           // a destination was given but there is no value text
    kUnsupportedType,  // no conversion serves this C type; nothing was written
    kInvalidValue,     // the text or data is not a value of the target type; nothing written
    kOutOfRange,       // the value does not fit the C type; nothing written
    kInvalidLength,    // negative buffer size, or a length/indicator that means nothing here
    kDefaultParam,     // SQL_DEFAULT_PARAM: parameter defaults are not supported
    // Delivered without a part the C type cannot hold ("01S07"): the fraction of a number read
    // as an integer, fractional seconds or a time zone offset read as a time.
    kPartDropped,
    kEmbeddedZero,  // a counted character value holds a zero byte (unit); nothing is sent
};

// True for the outcomes in which a value was delivered.
constexpr bool Delivered(ConvertStatus status) {
    return status == ConvertStatus::kOk || status == ConvertStatus::kTruncated ||
           status == ConvertStatus::kPartDropped;
}

// A short English name of the outcome, for trace lines.
const char* ConvertStatusName(ConvertStatus status);

struct ToCResult {
    ConvertStatus status;
    // The length stored through the length pointer (also when none was given): the value's full
    // size in bytes in the C type (a character value without its terminating zero; SQL_NO_TOTAL
    // when a bytea length is asked for without a value).
    SQLLEN length;
    // For character, wide-character and binary copies: how many bytes of the value text the
    // buffer now represents, so a caller reading in pieces knows where the next piece starts.
    size_t consumed;
};

// Server text -> C value.
//
// text/textLength: the value's server text (no terminating zero needed); text null means no
// text, so an empty value must come as a non-null pointer with length 0. cType: the C type asked
// for (SQL_C_DEFAULT already replaced by the caller). sqlType: the column's SQL type.
// buffer/bufferLength: the destination (may be null; its size matters only for character,
// wide-character and binary types). lengthOut: where the length goes (may be null).
//
// Without a buffer nothing is written and only the length is stored. Without text as well, the
// length is the C type's size ("measuring" a type): 1, 2, 4, 8, 6 or 16 for the fixed types,
// SQL_NO_TOTAL for binary from a SQL_LONGVARBINARY column, 20 for character data of a
// SQL_BIGINT column, 0 for other character and binary data.
//
// Character data (SQL_C_CHAR) is terminated and a cut ends on a UTF-8 character boundary;
// SQL_C_WCHAR data is UTF-16 with a zero unit, lengths in bytes, surrogate pairs never split.
// Values of a SQL_BIT column read as anything but character data are 1 for "t" and 0 for "f".
// Binary columns (the server's escaped bytea text) read as character or wide-character data
// give two upper-case hexadecimal digits per byte; read as SQL_C_BINARY, the bytes themselves.
// Timestamp fractions are scaled to nanoseconds by their number of digits.
ToCResult ConvertToC(const char* text, size_t textLength, SQLSMALLINT cType, SQLSMALLINT sqlType,
                     void* buffer, SQLLEN bufferLength, SQLLEN* lengthOut);

// C value -> parameter text.
//
// cType/sqlType: as bound. columnSize: the declared column size; values are sent whole, whatever
// it says, and the server judges whether they fit. data: the application's value.
// lengthOrIndicator: its length in bytes, or SQL_NTS, SQL_NULL_DATA, SQL_DEFAULT_PARAM,
// SQL_DATA_AT_EXEC or a SQL_LEN_DATA_AT_EXEC value.
//
// On kOk, text holds the parameter text: none for SQL_NULL_DATA, the single byte 0x06 for data
// at execution, the value's server text otherwise (it may be empty). Character data are sent as
// they are, except that a value bound to a date, time or timestamp parameter may be written as
// one ODBC escape clause. Binary data for a binary SQL type are sent escaped. On any other
// outcome text holds nothing.
ConvertStatus ConvertFromC(SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                           const void* data, SQLLEN lengthOrIndicator,
                           std::optional<std::string>& text);

// The marker that stands for a parameter whose data follow in pieces.
inline constexpr char kDataAtExecMarker = HVQ_REMOTE;

}  // namespace quill
