#pragma once

#include <cstdint>

// The sizes the catalog functions report for a table column, chosen to agree with what
// SQLDescribeCol reports for a result column of the same type: the size the server describes
// (characters times the longest character for bounded character types, the declared length of
// bit strings, the precision of numbers with a declared precision), else the SQL type's default
// size.
namespace quill {

// COLUMN_SIZE (PRECISION) of a column of server type `typeOid`, mapped to `sqlType`, whose data
// dictionary precision is `viewPrecision`; `charBytes` is the longest character of the client
// encoding in bytes.
int32_t CatalogColumnSize(uint32_t typeOid, int32_t sqlType, int32_t viewPrecision,
                          int32_t charBytes);

// LENGTH (BUFFER_LENGTH): the bytes of a value in the SQL type's default C type, or the column
// size for character and binary data. Never negative.
int32_t CatalogTransferLength(int32_t sqlType, int32_t columnSize);

}  // namespace quill
