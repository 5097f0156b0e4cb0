// Reading values of the current row: whole conversions into the application's C type, values
// longer than the buffer delivered in pieces over successive SQLGetData calls, and long values
// kept on the server read in chunks.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "driver/text/row_text.h"
#include "protocol/zepq_stmt.h"
#include "statement/fetch.h"
#include "statement/piece_reader.h"
#include "statement/statement.h"
#include "types/buffer_copy.h"
#include "types/bytea.h"
#include "types/type_map.h"
#include "types/utf.h"
#include "types/value_convert.h"

namespace quill {

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

int32_t SqlTypeOf(const Statement& stmt, int32_t column) {
    return stmt.description.SqlType(column);
}

SQLSMALLINT ResolveCType(SQLSMALLINT fCType, int32_t sqlType) {
    return fCType == SQL_C_DEFAULT ? DefaultCType(static_cast<SQLSMALLINT>(sqlType)) : fCType;
}

bool IsKeptElsewhere(const RowValue& value) {
    return value.length > 0 && value.text[0] == rowtext::kElsewhere;
}

// Binary data read as characters travel as two hexadecimal digits per byte.
bool ReadsAsHexDigits(int32_t sqlType, SQLSMALLINT cType) {
    const SQLSMALLINT narrow = NarrowSqlType(static_cast<SQLSMALLINT>(sqlType));
    return (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) &&
           (narrow == SQL_LONGVARBINARY || narrow == SQL_VARBINARY || narrow == SQL_BINARY);
}

MallocBlock Allocate(size_t size) {
    MallocBlock block(static_cast<char*>(std::malloc(size)));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// A value converted in one go; a NULL value stores SQL_NULL_DATA and empties the buffer.
SQLRETURN ConvertWhole(Statement& stmt, const RowValue& value, int32_t column, SQLSMALLINT cType,
                       void* rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue, int32_t sqlType) {
    if (value.isNull) {
        if (pcbValue != nullptr) *pcbValue = SQL_NULL_DATA;
        // The buffer's size matters only for data of variable length.
        const bool variable = cType == SQL_C_CHAR || cType == SQL_C_BINARY || cType == SQL_C_WCHAR;
        if (rgbValue != nullptr && (!variable || cbValueMax > 0)) {
            *static_cast<char*>(rgbValue) = '\0';
        }
        return SQL_SUCCESS;
    }
    const ToCResult r =
        ConvertToC(value.text, value.length, cType, static_cast<SQLSMALLINT>(sqlType), rgbValue,
                   cbValueMax, pcbValue);
    if (!Delivered(r.status)) {
        return PostConversionFailure(stmt, column, r.status);
    }
    if (r.status == ConvertStatus::kTruncated) return PostTruncation(stmt);
    if (r.status == ConvertStatus::kPartDropped) {
        stmt.PostError(DrvString("01S07"), DrvString("Fractional truncation"));
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

// A value of the row (or a long value read whole) converted in one go, or, when it is
// character, wide-character or binary data longer than the buffer, kept for delivery in pieces.
SQLRETURN DeliverText(Statement& stmt, const RowValue& given, int32_t column, SQLSMALLINT cType,
                      void* rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
    int32_t sqlType = SqlTypeOf(stmt, column);
    RowValue value = given;
    std::string hex;
    if (ReadsAsHexDigits(sqlType, cType) && !value.isNull) {
        // Delivered, whole or in pieces, as the hexadecimal digits of its bytes.
        hex = ByteaAsHexDigits(value.text, value.length);
        value.text = hex.data();
        value.length = hex.size();
        sqlType = SQL_VARCHAR;
    }
    const bool noRoom = rgbValue == nullptr || cbValueMax <= 0;
    if (value.isNull || noRoom) {
        return ConvertWhole(stmt, value, column, cType, rgbValue, cbValueMax, pcbValue, sqlType);
    }
    const size_t length = value.length;
    const auto room = static_cast<size_t>(cbValueMax);
    switch (cType) {
        case SQL_C_CHAR: {
            if (length + 1 <= room) break;
            stmt.pieces.Begin(column, cType);
            MallocBlock copy = Allocate(length + 1);
            std::memcpy(copy.get(), value.text, length);
            copy.get()[length] = '\0';
            stmt.pieces.HoldCopy(std::move(copy),
                                 static_cast<int32_t>(std::min<size_t>(length, kInt32Max)));
            return stmt.pieces.DeliverCopy(stmt, rgbValue, cbValueMax, pcbValue);
        }
        case SQL_C_BINARY: {
            if (length <= room) break;
            stmt.pieces.Begin(column, cType);
            MallocBlock copy = Allocate(length + 1);
            int32_t total = 0;
            if (sqlType == SQL_LONGVARBINARY) {
                const SQLLEN bytes =
                    UnescapeBytea(copy.get(), value.text, length, static_cast<SQLLEN>(length + 1));
                total = static_cast<int32_t>(std::max<SQLLEN>(bytes, 0));
            } else {
                std::memcpy(copy.get(), value.text, length);
                total = static_cast<int32_t>(std::min<size_t>(length, kInt32Max));
            }
            stmt.pieces.HoldCopy(std::move(copy), total);
            return stmt.pieces.DeliverCopy(stmt, rgbValue, cbValueMax, pcbValue);
        }
        case SQL_C_WCHAR: {
            const size_t units = utf::Utf16Units(value.text, length);
            if ((units + 1) * 2 <= room) break;
            stmt.pieces.Begin(column, cType);
            MallocBlock copy = Allocate((units + 1) * 2);
            const utf::WideWrite w = utf::WriteUtf16(value.text, length, copy.get(), units);
            stmt.pieces.HoldCopy(std::move(copy), static_cast<int32_t>(std::min<size_t>(
                                                      w.unitsWritten * 2, kInt32Max)));
            return stmt.pieces.DeliverCopy(stmt, rgbValue, cbValueMax, pcbValue);
        }
        default:
            break;
    }
    return ConvertWhole(stmt, value, column, cType, rgbValue, cbValueMax, pcbValue, sqlType);
}

// Starts reading a long value kept on the server (`value` is 0x06 and the chunk handle).
// Character and binary data go to the application in chunks; any other C type gets the value
// read whole and converted.
SQLRETURN StartLongValue(Statement& stmt, const RowValue& value, int32_t column, SQLSMALLINT cType,
                         void* rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
    int32_t handle = -1;
    const char* digits = value.text + 1;
    const auto [end, ec] = std::from_chars(digits, value.text + value.length, handle);
    if (ec != std::errc() || end != value.text + value.length || handle < 0) {
        stmt.pieces.Reset();
        return PostConversionFailure(stmt, column, "unreadable long value handle");
    }
    stmt.pieces.Begin(column, cType);
    stmt.pieces.ReadChunks(handle);
    const bool hexDigits = ReadsAsHexDigits(SqlTypeOf(stmt, column), cType);
    if ((cType == SQL_C_CHAR && !hexDigits) || cType == SQL_C_BINARY) {
        return stmt.pieces.DeliverChunk(stmt, rgbValue, cbValueMax, pcbValue);
    }
    if (stmt.remote == nullptr || stmt.connection == nullptr) {
        stmt.PostGeneralError(DrvString("Not connected"));
        return SQL_ERROR;
    }
    size_t length = 0;
    const MallocBlock text = stmt.pieces.ReadRest(stmt, length);
    if (text == nullptr) return SQL_ERROR;
    RowValue whole;
    whole.text = text.get();
    whole.length = length;
    whole.found = true;
    const SQLRETURN rc = DeliverText(stmt, whole, column, cType, rgbValue, cbValueMax, pcbValue);
    // Converted whole or held for delivery in pieces: either way the value stays read, as the
    // server has handed it out.
    stmt.pieces.Claim(column, cType);
    return rc;
}

}  // namespace

SQLRETURN ConvertColumnValue(Statement& stmt, const RowValue& value, int32_t column,
                             SQLSMALLINT fCType, void* rgbValue, SQLLEN cbValueMax,
                             SQLLEN* pcbValue) {
    const SQLSMALLINT cType = ResolveCType(fCType, SqlTypeOf(stmt, column));
    if (!value.found) return PostConversionFailure(stmt, column, "the row holds no such value");
    if (!value.isNull && IsKeptElsewhere(value)) {
        return StartLongValue(stmt, value, column, cType, rgbValue, cbValueMax, pcbValue);
    }
    return ConvertWhole(stmt, value, column, cType, rgbValue, cbValueMax, pcbValue,
                        SqlTypeOf(stmt, column));
}

SQLRETURN GetColumnData(Statement& stmt, int32_t icol, SQLSMALLINT fCType, void* rgbValue,
                        SQLLEN cbValueMax, SQLLEN* pcbValue) {
    const SQLSMALLINT cType = ResolveCType(fCType, SqlTypeOf(stmt, icol));
    if (!stmt.pieces.Delivering(icol, cType)) {
        // Another column, or the same one in another type: its value from the beginning.
        if (stmt.pieces.Active()) stmt.pieces.Reset();
        const RowValue value = stmt.rows.FindValue(icol);
        if (!value.found) return SQL_NO_DATA_FOUND;
        if (IsKeptElsewhere(value)) {
            return StartLongValue(stmt, value, icol, cType, rgbValue, cbValueMax, pcbValue);
        }
        return DeliverText(stmt, value, icol, cType, rgbValue, cbValueMax, pcbValue);
    }
    if (stmt.pieces.HoldsCopy())
        return stmt.pieces.DeliverCopy(stmt, rgbValue, cbValueMax, pcbValue);
    if (stmt.pieces.ChunksRemain())
        return stmt.pieces.DeliverChunk(stmt, rgbValue, cbValueMax, pcbValue);
    return SQL_NO_DATA_FOUND;  // the value has been delivered completely
}

}  // namespace quill
