#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

#include "statement/fetch_rowset.h"
#include "statement/row_block.h"

// Moving a statement from row to row and handing values to the application. Rows are held as
// one block of framed row text (rows from the server, 100 at a time, or rows the driver built);
// rows and values are found by scanning for the framing bytes, without per-row structures.
// Everything here touches only the statement, except the server calls (the next batch, long
// values read in chunks), which take the connection's lock.
namespace quill {

class Statement;

// Moves to the next row: 0 when there is one (it is then the statement's current row), 100
// (SQL_NO_DATA_FOUND) when the result is exhausted or none is open, -1 on failure (the record is
// posted). Forgets every piece of the previous row's values.
int32_t FetchRow(Statement& stmt);

// Refills the row block from the remote statement when it is used up: up to `wanted` rows
// (negative: all that remain). 0 when rows may be read, 100 when none remain (or the result is
// the driver's own), -1 on failure with the record posted.
int32_t FetchFromServer(Statement& stmt, int32_t wanted);
// The same, with as many rows as the statement's batch sizing asks for next (FetchBatch).
int32_t FetchFromServer(Statement& stmt);

// A new result is open (an execution, a result the driver built): rows are counted from the
// first again, the batches start small again, and no rowset is current.
void StartResult(Statement& stmt);

// Converts the current row's values into the columns bound with SQLBindCol, at the addresses of
// row `rowsetRow` (from 1) of the rowset under the statement's SQL_BIND_TYPE. SQL_SUCCESS when
// every bound column was filled, SQL_SUCCESS_WITH_INFO when a value was cut to its buffer (its
// length says so), or SQL_ERROR, with the record posted, when the description failed or a value
// could not be converted; the other bound columns are filled all the same.
SQLRETURN FillBoundColumns(Statement& stmt, int32_t rowsetRow = 1);

// The work of SQLExtendedFetch: the next rowset (SQL_ROWSET_SIZE rows) into the bound columns,
// with the rows fetched through pcrow and one SQL_ROW_SUCCESS, SQL_ROW_ERROR or SQL_ROW_NOROW per
// row of the rowset through rgfRowStatus (either may be null). Afterwards the rowset's first row
// is the current row. SQL_NO_DATA_FOUND (0 rows) at the end, SQL_ERROR when a batch could not be
// read or every row failed to convert, SQL_SUCCESS_WITH_INFO when some rows did ("01S01") or a
// value was cut. A static cursor's result goes in every direction (statement/fetch_scroll.h); a
// forward-only one refuses fetch types other than SQL_FETCH_NEXT ("HY106").
SQLRETURN FetchRowset(Statement& stmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                      SQLUSMALLINT* rgfRowStatus);

// Converts one value of column `column` into the application's buffer (SQL_C_DEFAULT stands
// for the column's default C type). A NULL value stores SQL_NULL_DATA and empties the buffer's
// first byte; a long value kept on the server is read in chunks (GetColumnData). Returns
// SQL_SUCCESS (also for a value cut to its buffer: the stored length says so),
// SQL_SUCCESS_WITH_INFO with "01004" for a chunk that leaves more to read, SQL_NO_DATA_FOUND for
// a long value already read, or SQL_ERROR with a record posted when the value cannot be
// converted to the C type.
SQLRETURN ConvertColumnValue(Statement& stmt, const RowValue& value, int32_t column,
                             SQLSMALLINT fCType, void* rgbValue, SQLLEN cbValueMax,
                             SQLLEN* pcbValue);

// The engine of SQLGetData: value `icol` of the current row into the buffer, whole or, for
// character, wide-character and binary data longer than the buffer, in pieces over successive
// calls ("01004" and SQL_SUCCESS_WITH_INFO while more remains; then SQL_NO_DATA_FOUND). Asking
// for another column starts that column's value from its beginning; a long value kept on the
// server is read on from where the last piece ended. The length stored is what remained before
// the call.
SQLRETURN GetColumnData(Statement& stmt, int32_t icol, SQLSMALLINT fCType, void* rgbValue,
                        SQLLEN cbValueMax, SQLLEN* pcbValue);

}  // namespace quill
