#pragma once

#include <cstdint>

// The sizes reported for a column, the same for a table column in the catalog functions and for
// a result column in SQLDescribeCol and SQLColAttributes, as ODBC defines them: the column size
// counts characters for character types (bounded ones by their declared length), digits for
// numbers with a declared precision and bits for bit strings, else it is the SQL type's default
// size; the transfer length counts the bytes of a value in the SQL type's default C type.
namespace quill {

// COLUMN_SIZE (PRECISION) of a column of server type `typeOid`, mapped to `sqlType`, whose
// declared length or precision is `declared` (0 or less: none).
int32_t CatalogColumnSize(uint32_t typeOid, int32_t sqlType, int32_t declared);

// LENGTH (BUFFER_LENGTH, SQL_COLUMN_LENGTH): the bytes of a value in the SQL type's default C
// type: the column size times `charBytes` (the client encoding's longest character) for
// character data, the digits and room for a sign and a decimal point for decimal numbers, the
// size of the C structure or number otherwise. Never negative.
int32_t CatalogTransferLength(int32_t sqlType, int32_t columnSize, int32_t charBytes);

}  // namespace quill
