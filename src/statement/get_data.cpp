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

#include "connection/connection.h"
#include "driver/text/row_text.h"
#include "protocol/zepq_stmt.h"
#include "statement/fetch.h"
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
    return column >= 1 && column <= stmt.columnCount ? stmt.columns[column - 1].sqlType : 0;
}

SQLSMALLINT ResolveCType(SQLSMALLINT fCType, int32_t sqlType) {
    return fCType == SQL_C_DEFAULT ? DefaultCType(static_cast<SQLSMALLINT>(sqlType)) : fCType;
}

bool IsKeptElsewhere(const RowValue& value) {
    return value.length > 0 && value.text[0] == rowtext::kElsewhere;
}

SQLRETURN Truncated(Statement& stmt) {
    stmt.PostError(DrvString("01004"), DrvString("Data Truncated"));
    return SQL_SUCCESS_WITH_INFO;
}

SQLRETURN ConversionFailed(Statement& stmt, int32_t column, const char* why) {
    char text[160];
    std::snprintf(text, sizeof text, "Cannot convert the value of column %d: %s",
                  static_cast<int>(column), why);
    stmt.PostGeneralError(DrvString(text));
    return SQL_ERROR;
}

char* Allocate(size_t size) {
    auto* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// Number of bytes at the end of buf[0..n) that begin a UTF-8 character without completing it;
// 0 when the text ends on a character (or the tail is not well-formed UTF-8 anyway).
size_t IncompleteTail(const char* buf, size_t n) {
    size_t continuation = 0;
    while (continuation < 3 && continuation < n &&
           (static_cast<unsigned char>(buf[n - 1 - continuation]) & 0xC0) == 0x80) {
        ++continuation;
    }
    if (continuation == n) return 0;
    const auto lead = static_cast<unsigned char>(buf[n - 1 - continuation]);
    size_t expected = 0;
    if ((lead & 0xE0) == 0xC0) {
        expected = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        expected = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        expected = 4;
    }
    return expected > continuation + 1 ? continuation + 1 : 0;
}

// The piece state for a value of column `column` delivered as cType.
void BeginValue(Statement& stmt, int32_t column, SQLSMALLINT cType) {
    ResetPieces(stmt);
    stmt.getDataColumn = column;
    stmt.pieceCType = cType;
}

// A value converted in one go; a NULL value stores SQL_NULL_DATA and empties the buffer.
SQLRETURN ConvertWhole(Statement& stmt, const RowValue& value, int32_t column, SQLSMALLINT cType,
                       void* rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
    if (value.isNull) {
        if (pcbValue != nullptr) *pcbValue = SQL_NULL_DATA;
        // The buffer's size matters only for data of variable length.
        const bool variable = cType == SQL_C_CHAR || cType == SQL_C_BINARY || cType == SQL_C_WCHAR;
        if (rgbValue != nullptr && (!variable || cbValueMax > 0)) {
            *static_cast<char*>(rgbValue) = '\0';
        }
        return SQL_SUCCESS;
    }
    const ToCResult r = ConvertToC(value.text, value.length, cType,
                                   static_cast<SQLSMALLINT>(SqlTypeOf(stmt, column)), rgbValue,
                                   cbValueMax, pcbValue);
    if (!Delivered(r.status)) return ConversionFailed(stmt, column, ConvertStatusName(r.status));
    if (r.status == ConvertStatus::kTruncated) return Truncated(stmt);
    if (r.status == ConvertStatus::kPartDropped) {
        stmt.PostError(DrvString("01S07"), DrvString("Fractional truncation"));
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

// Hands out the next piece of the value held in pieceBuffer: characters with a terminating
// zero (never cutting a character), UTF-16 units with a zero unit (never splitting a surrogate
// pair), or bytes. The length stored is what remained before the call.
SQLRETURN DeliverPiece(Statement& stmt, void* rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
    if (stmt.pieceOffset >= stmt.pieceTotal) return SQL_NO_DATA_FOUND;
    if (cbValueMax < 0) return ConversionFailed(stmt, stmt.getDataColumn, "invalid length");
    const char* rest = stmt.pieceBuffer + stmt.pieceOffset;
    const auto remaining = static_cast<size_t>(stmt.pieceTotal - stmt.pieceOffset);
    const auto room = static_cast<size_t>(cbValueMax);
    size_t taken = 0;
    if (rgbValue != nullptr) {
        auto* out = static_cast<char*>(rgbValue);
        switch (stmt.pieceCType) {
            case SQL_C_CHAR:
                if (room > 0) {
                    taken = CopyTextToBuffer(rest, remaining, out, cbValueMax).copied;
                    if (taken == 0 && room > 1) {
                        // A character longer than the whole buffer is split rather than
                        // never delivered.
                        taken = std::min(room - 1, remaining);
                        std::memcpy(out, rest, taken);
                        out[taken] = '\0';
                    }
                }
                break;
            case SQL_C_WCHAR:
                if (room >= sizeof(uint16_t)) {
                    size_t units = std::min(room / 2 - 1, remaining / 2);
                    if (units < remaining / 2 && units > 0) {
                        uint16_t last;
                        std::memcpy(&last, rest + (units - 1) * 2, sizeof last);
                        if (last >= 0xD800 && last <= 0xDBFF) --units;  // keep the pair whole
                    }
                    taken = units * 2;
                    std::memcpy(out, rest, taken);
                    std::memset(out + taken, 0, sizeof(uint16_t));
                }
                break;
            default:
                taken = std::min(room, remaining);
                std::memcpy(out, rest, taken);
                break;
        }
    }
    if (pcbValue != nullptr) *pcbValue = static_cast<SQLLEN>(remaining);
    stmt.pieceOffset += static_cast<int32_t>(taken);
    return stmt.pieceOffset < stmt.pieceTotal ? Truncated(stmt) : SQL_SUCCESS;
}

// A value of the row (or a long value read whole) converted in one go, or, when it is
// character, wide-character or binary data longer than the buffer, kept for delivery in pieces.
SQLRETURN DeliverText(Statement& stmt, const RowValue& value, int32_t column, SQLSMALLINT cType,
                      void* rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
    const int32_t sqlType = SqlTypeOf(stmt, column);
    const bool noRoom = rgbValue == nullptr || cbValueMax <= 0;
    if (value.isNull || noRoom) {
        return ConvertWhole(stmt, value, column, cType, rgbValue, cbValueMax, pcbValue);
    }
    const size_t length = value.length;
    const auto room = static_cast<size_t>(cbValueMax);
    switch (cType) {
        case SQL_C_CHAR:
            if (length + 1 <= room) break;
            BeginValue(stmt, column, cType);
            stmt.pieceBuffer = Allocate(length + 1);
            std::memcpy(stmt.pieceBuffer, value.text, length);
            stmt.pieceBuffer[length] = '\0';
            stmt.pieceTotal = static_cast<int32_t>(std::min<size_t>(length, kInt32Max));
            return DeliverPiece(stmt, rgbValue, cbValueMax, pcbValue);
        case SQL_C_BINARY:
            if (length <= room) break;
            BeginValue(stmt, column, cType);
            stmt.pieceBuffer = Allocate(length + 1);
            if (sqlType == SQL_LONGVARBINARY) {
                const SQLLEN bytes = UnescapeBytea(stmt.pieceBuffer, value.text, length,
                                                   static_cast<SQLLEN>(length + 1));
                stmt.pieceTotal = static_cast<int32_t>(std::max<SQLLEN>(bytes, 0));
            } else {
                std::memcpy(stmt.pieceBuffer, value.text, length);
                stmt.pieceTotal = static_cast<int32_t>(std::min<size_t>(length, kInt32Max));
            }
            return DeliverPiece(stmt, rgbValue, cbValueMax, pcbValue);
        case SQL_C_WCHAR: {
            const size_t units = utf::Utf16Units(value.text, length);
            if ((units + 1) * 2 <= room) break;
            BeginValue(stmt, column, cType);
            stmt.pieceBuffer = Allocate((units + 1) * 2);
            const utf::WideWrite w = utf::WriteUtf16(value.text, length, stmt.pieceBuffer, units);
            stmt.pieceTotal = static_cast<int32_t>(std::min<size_t>(w.unitsWritten * 2, kInt32Max));
            return DeliverPiece(stmt, rgbValue, cbValueMax, pcbValue);
        }
        default:
            break;
    }
    return ConvertWhole(stmt, value, column, cType, rgbValue, cbValueMax, pcbValue);
}

// Reads what remains of the long value whole, as text. Null (with the record posted) on failure.
char* ReadLongValue(Statement& stmt, size_t& length) {
    auto hold = stmt.LockConnection();
    int32_t total = 0;
    if (ZePQstmt_GetChunk(stmt.remote, stmt.chunkHandle, false, nullptr, 0, &total) < 0) {
        stmt.ReportRemoteError();
        return nullptr;
    }
    const size_t size = static_cast<size_t>(std::max(total, 0));
    char* text = Allocate(size + 1);
    length = 0;
    while (length < size) {
        const size_t ask = std::min<size_t>(size - length + 1, kInt32Max);
        const int32_t n = ZePQstmt_GetChunk(stmt.remote, stmt.chunkHandle, false, text + length,
                                            static_cast<int32_t>(ask), nullptr);
        if (n < 0) {
            std::free(text);
            stmt.ReportRemoteError();
            return nullptr;
        }
        if (n == 0) break;
        length += static_cast<size_t>(n);
    }
    text[length] = '\0';
    stmt.chunkHandle = -1;
    return text;
}

// Hands out the next piece of a long value kept on the server, straight into the application's
// buffer: text with a terminating zero (a character cut by the piece's end is held back for the
// next piece), or bytes.
SQLRETURN DeliverChunk(Statement& stmt, void* rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue) {
    const bool binary = stmt.pieceCType == SQL_C_BINARY;
    const SQLLEN reserve = binary ? 0 : 1;  // room for the terminating zero
    if (cbValueMax < 0) return ConversionFailed(stmt, stmt.getDataColumn, "invalid length");
    auto hold = stmt.LockConnection();
    if (stmt.chunkHandle >= 0 && (stmt.remote == nullptr || stmt.connection == nullptr)) {
        // The remote statement went with a disconnect, and the value with it.
        stmt.PostGeneralError(DrvString("Not connected"));
        return SQL_ERROR;
    }
    auto* out = static_cast<char*>(rgbValue);

    if (rgbValue == nullptr || cbValueMax <= reserve) {
        // No room for data: only the length that remains.
        if (stmt.pieceTotal < 0 && stmt.chunkHandle >= 0) {
            int32_t total = 0;
            if (ZePQstmt_GetChunk(stmt.remote, stmt.chunkHandle, binary, nullptr, 0, &total) < 0 ||
                stmt.ReportRemoteError()) {
                return SQL_ERROR;
            }
            stmt.pieceTotal = std::max(total, 0);
        }
        const int32_t remaining = std::max(stmt.pieceTotal - stmt.pieceOffset, 0);
        if (!binary && out != nullptr && cbValueMax >= 1) out[0] = '\0';
        if (remaining == 0) {
            stmt.chunkHandle = -1;
            return SQL_NO_DATA_FOUND;
        }
        if (pcbValue != nullptr) *pcbValue = remaining;
        return Truncated(stmt);
    }

    const auto room = static_cast<size_t>(std::min<SQLLEN>(cbValueMax - reserve, kInt32Max - 1));
    size_t have = 0;
    if (!binary && stmt.pieceCarryLength > 0) {
        have = std::min(static_cast<size_t>(stmt.pieceCarryLength), room);
        std::memcpy(out, stmt.pieceCarry, have);
        stmt.pieceCarryLength -= static_cast<int32_t>(have);
        std::memmove(stmt.pieceCarry, stmt.pieceCarry + have,
                     static_cast<size_t>(stmt.pieceCarryLength));
    }
    if (stmt.chunkHandle >= 0 && stmt.pieceCarryLength == 0 && have < room) {
        int32_t total = 0;
        const int32_t n = ZePQstmt_GetChunk(stmt.remote, stmt.chunkHandle, binary, out + have,
                                            static_cast<int32_t>(room - have + reserve), &total);
        if (n < 0 || stmt.ReportRemoteError()) return SQL_ERROR;
        if (stmt.pieceTotal < 0) stmt.pieceTotal = std::max(total, 0);
        have += static_cast<size_t>(n);
        if (n == 0) stmt.chunkHandle = -1;
    }
    if (have == 0) {
        stmt.chunkHandle = -1;
        if (!binary) out[0] = '\0';
        return SQL_NO_DATA_FOUND;
    }
    const int32_t before = stmt.pieceOffset;
    if (!binary) {
        const size_t tail = IncompleteTail(out, have);
        if (tail > 0 && tail < have && before + static_cast<int64_t>(have) < stmt.pieceTotal) {
            have -= tail;
            std::memcpy(stmt.pieceCarry + stmt.pieceCarryLength, out + have, tail);
            stmt.pieceCarryLength += static_cast<int32_t>(tail);
        }
        out[have] = '\0';
    }
    if (pcbValue != nullptr) *pcbValue = std::max(stmt.pieceTotal - before, 0);
    stmt.pieceOffset += static_cast<int32_t>(have);
    if (stmt.pieceOffset + stmt.pieceCarryLength >= stmt.pieceTotal) stmt.chunkHandle = -1;
    const bool more = stmt.pieceOffset < stmt.pieceTotal || stmt.chunkHandle >= 0;
    return more ? Truncated(stmt) : SQL_SUCCESS;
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
        ResetPieces(stmt);
        return ConversionFailed(stmt, column, "unreadable long value handle");
    }
    BeginValue(stmt, column, cType);
    stmt.chunkHandle = handle;
    if (cType == SQL_C_CHAR || cType == SQL_C_BINARY) {
        return DeliverChunk(stmt, rgbValue, cbValueMax, pcbValue);
    }
    if (stmt.remote == nullptr || stmt.connection == nullptr) {
        stmt.PostGeneralError(DrvString("Not connected"));
        return SQL_ERROR;
    }
    size_t length = 0;
    char* text = ReadLongValue(stmt, length);
    if (text == nullptr) return SQL_ERROR;
    RowValue whole;
    whole.text = text;
    whole.length = length;
    whole.found = true;
    SQLRETURN rc;
    try {
        rc = DeliverText(stmt, whole, column, cType, rgbValue, cbValueMax, pcbValue);
    } catch (...) {
        std::free(text);
        throw;
    }
    std::free(text);
    // Converted whole or kept in pieceBuffer: either way the value stays read, as the server has
    // handed it out.
    stmt.getDataColumn = column;
    stmt.pieceCType = cType;
    return rc;
}

// Value icol of the current row. Columns are usually read in ascending order, so the search
// goes on from the end of the value read last when that one lies before icol.
RowValue FindCurrentValue(Statement& stmt, int32_t icol) {
    const char* row = stmt.currentRow.CStr();
    const auto length = static_cast<size_t>(stmt.currentRow.Length());
    const auto from = reinterpret_cast<uintptr_t>(stmt.valueScanFrom);
    const auto start = reinterpret_cast<uintptr_t>(row);
    RowValue value;
    if (stmt.valueScanColumn > 0 && icol > stmt.valueScanColumn && from >= start &&
        from <= start + length) {
        value =
            FindRowValue(stmt.valueScanFrom, start + length - from, icol - stmt.valueScanColumn);
    } else {
        value = FindRowValue(row, length, icol);
    }
    if (value.found) {
        stmt.valueScanColumn = icol;
        stmt.valueScanFrom = value.text + value.length + 1;  // past the value's end marker
    }
    return value;
}

}  // namespace

void ResetPieces(Statement& stmt) {
    stmt.pieceOffset = 0;
    stmt.pieceTotal = -1;
    stmt.chunkHandle = -1;
    stmt.getDataColumn = -1;
    std::free(stmt.pieceBuffer);
    stmt.pieceBuffer = nullptr;
    stmt.pieceCType = 0;
    stmt.pieceCarryLength = 0;
}

SQLRETURN ConvertColumnValue(Statement& stmt, const RowValue& value, int32_t column,
                             SQLSMALLINT fCType, void* rgbValue, SQLLEN cbValueMax,
                             SQLLEN* pcbValue) {
    const SQLSMALLINT cType = ResolveCType(fCType, SqlTypeOf(stmt, column));
    if (!value.found) return ConversionFailed(stmt, column, "the row holds no such value");
    if (!value.isNull && IsKeptElsewhere(value)) {
        return StartLongValue(stmt, value, column, cType, rgbValue, cbValueMax, pcbValue);
    }
    return ConvertWhole(stmt, value, column, cType, rgbValue, cbValueMax, pcbValue);
}

SQLRETURN GetColumnData(Statement& stmt, int32_t icol, SQLSMALLINT fCType, void* rgbValue,
                        SQLLEN cbValueMax, SQLLEN* pcbValue) {
    const SQLSMALLINT cType = ResolveCType(fCType, SqlTypeOf(stmt, icol));
    if (icol != stmt.getDataColumn || cType != stmt.pieceCType) {
        // Another column, or the same one in another type: its value from the beginning.
        if (stmt.getDataColumn > 0) ResetPieces(stmt);
        const RowValue value = FindCurrentValue(stmt, icol);
        if (!value.found) return SQL_NO_DATA_FOUND;
        if (IsKeptElsewhere(value)) {
            return StartLongValue(stmt, value, icol, cType, rgbValue, cbValueMax, pcbValue);
        }
        return DeliverText(stmt, value, icol, cType, rgbValue, cbValueMax, pcbValue);
    }
    if (stmt.pieceBuffer != nullptr) return DeliverPiece(stmt, rgbValue, cbValueMax, pcbValue);
    if (stmt.chunkHandle >= 0 || stmt.pieceCarryLength > 0) {
        return DeliverChunk(stmt, rgbValue, cbValueMax, pcbValue);
    }
    return SQL_NO_DATA_FOUND;  // the value has been delivered completely
}

}  // namespace quill
