#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "driver/text/drv_string.h"

// The rows of a statement's current rowset as positioned operations address them: row n (from 1)
// with its values and the application's bound buffers for it. Fetching decides what the rowset
// is; this is the one place that tells the positioned operations.
namespace quill {

class Statement;

// Rows of the current rowset that hold a fetched row; 0 when the cursor stands on none (before
// the first fetch, after the last row, or with no result open).
int32_t RowsetRowCount(Statement& stmt);

// The framed row text of row n of the current rowset; null when there is no such row.
const DrvString* RowsetRow(Statement& stmt, int32_t n);

// Where the application keeps column `column` of row n: its bound buffer and length pointer, with
// the C type and buffer length of the binding. bound is false for an unbound column.
struct RowBinding {
    bool bound = false;
    void* buffer = nullptr;
    int32_t cType = 0;
    SQLLEN bufferLength = 0;
    SQLLEN* lengthPtr = nullptr;
};
RowBinding RowsetBinding(Statement& stmt, int32_t column, int32_t n);

// Records in the application's row-status array of the last rowset (when it gave one) what
// became of row n: SQL_ROW_UPDATED or SQL_ROW_DELETED.
void MarkRowsetRow(Statement& stmt, int32_t n, SQLUSMALLINT status);

}  // namespace quill
