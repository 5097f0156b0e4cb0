#pragma once

#include "driver/text/drv_string.h"
#include "hvquill_wire.h"

namespace quill {

// Byte framing of rows, values, parameter records and column descriptions exchanged with the
// server extension and used for rows the driver builds itself.
namespace rowtext {
constexpr char kRowStart = HVQ_ROW_START;
constexpr char kRowEnd = HVQ_ROW_END;
constexpr char kValueStart = HVQ_VAL_START;
constexpr char kValueEnd = HVQ_VAL_END;
constexpr char kNull = HVQ_NULL;         // a value of this single byte is NULL
constexpr char kElsewhere = HVQ_REMOTE;  // a value beginning with it is kept on the other side
}  // namespace rowtext

// Cuts the next record (between 0x01 and the following 0x02) out of a zero-terminated batch.
// On success out holds the text between the markers and, when advance is set, cursor moves past
// the 0x02. Otherwise out becomes null, cursor becomes null and the result is false.
bool NextMarkedRecord(const char*& cursor, DrvString& out, bool advance);

// The n-th (1-based) 0x03...0x04 field of a record; null out for an empty field.
bool MarkedField(const DrvString& record, int n, DrvString& out);

// Fills out[0..n-1] with the record's fields in one left-to-right walk. A record with fewer
// complete fields leaves the first missing slot null and starts again from the record's start
// for the slots after it.
bool SplitMarkedFields(const DrvString& record, int n, DrvString* out);

}  // namespace quill
