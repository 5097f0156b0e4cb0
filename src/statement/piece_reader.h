#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "statement/row_block.h"
#include "types/value_convert.h"

namespace quill {

class Statement;

// Posts "01004" for a value cut to the buffer: SQL_SUCCESS_WITH_INFO.
SQLRETURN PostTruncation(Statement& stmt);
// Posts why the value of `column` could not be converted: SQL_ERROR.
SQLRETURN PostConversionFailure(Statement& stmt, int32_t column, const char* why);
// The same for a conversion's outcome, with ODBC's state for it: "22003" for a value the C type
// cannot hold, "22018" for text that is no value of it, "07006" for a C type not served.
SQLRETURN PostConversionFailure(Statement& stmt, int32_t column, ConvertStatus status);

// The value SQLGetData is delivering in pieces: which column, in which C type, how far it has
// come, and where the rest waits (a copy held here, or a long value kept on the server and read
// in chunks). Only the value reader (statement/get_data.cpp) drives it; fetching a row and the
// statement's resets forget it.
class PieceReader {
public:
    // Forgets the value: nothing is being delivered.
    void Reset();
    // Starts a value of `column` delivered as `cType`.
    void Begin(int32_t column, SQLSMALLINT cType);
    // The value being delivered is column's in cType, whatever is held for it: a value the
    // server handed out whole stays read.
    void Claim(int32_t column, SQLSMALLINT cType) {
        column_ = column;
        cType_ = cType;
    }

    // Whether the value being delivered is column's in cType.
    bool Delivering(int32_t column, SQLSMALLINT cType) const {
        return column == column_ && cType == cType_;
    }
    bool Active() const { return column_ > 0; }
    int32_t Column() const { return column_; }
    // Whether the rest is a copy held here, or chunks still on the server (or held back).
    bool HoldsCopy() const { return copy_ != nullptr; }
    bool ChunksRemain() const { return chunkHandle_ >= 0 || carryLength_ > 0; }

    // Holds `total` bytes of `copy` for delivery from the start.
    void HoldCopy(MallocBlock copy, int32_t total);
    // The rest follows in chunks of the long value `handle` kept on the server.
    void ReadChunks(int32_t handle) { chunkHandle_ = handle; }

    // The next piece of the held copy: characters with a terminating zero (never cutting a
    // character), UTF-16 units with a zero unit (never splitting a surrogate pair unless the
    // buffer holds only one unit), or bytes. The
    // length stored is what remained before the call. SQL_SUCCESS_WITH_INFO with "01004" while
    // more remains, SQL_NO_DATA_FOUND once all was delivered.
    SQLRETURN DeliverCopy(Statement& stmt, void* rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue);
    // The next piece of the long value on the server, straight into the application's buffer:
    // text with a terminating zero (a character cut by the piece's end is held back for the next
    // piece), or bytes. Takes the connection's lock for the server calls.
    SQLRETURN DeliverChunk(Statement& stmt, void* rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue);
    // Reads what remains of the long value whole, as text (the chunks are then used up). Null,
    // with the record posted, on failure.
    MallocBlock ReadRest(Statement& stmt, size_t& length);

private:
    int32_t column_ = -1;       // column delivered; -1 = none
    SQLSMALLINT cType_ = 0;     // the C type it is delivered in
    int32_t chunkHandle_ = -1;  // server handle of a long value read in chunks; -1 = none
    int32_t offset_ = 0;        // bytes of the value already delivered
    int32_t total_ = -1;        // total length of the value; -1 = not known yet
    MallocBlock copy_;          // the whole value, in the form it is delivered in
    // The first bytes of a character that a chunk cut in two: held back and delivered at the
    // start of the next piece, so every piece ends on a character.
    char carry_[4] = {};
    int32_t carryLength_ = 0;
};

}  // namespace quill
