#include "statement/rowset_rows.h"

#include "statement/bindings.h"
#include "statement/fetch_rowset.h"
#include "statement/statement.h"

namespace quill {

int32_t RowsetRowCount(Statement& stmt) {
    const int32_t rows = stmt.rowset.Rows();
    if (rows > 0) return rows;
    // A row moved to without a rowset being recorded is a rowset of that one row.
    const DrvString& row = stmt.rows.CurrentRow();
    return row.IsNull() || row.Length() == 0 ? 0 : 1;
}

const DrvString* RowsetRow(Statement& stmt, int32_t n) {
    if (n < 1 || n > RowsetRowCount(stmt)) return nullptr;
    // A rowset of several rows keeps their texts; a rowset of one row is the current row.
    if (const DrvString* kept = stmt.rowset.KeptRow(n)) return kept;
    return n == 1 ? &stmt.rows.CurrentRow() : nullptr;
}

RowBinding RowsetBinding(Statement& stmt, int32_t column, int32_t n) {
    const BoundColumn* slot = stmt.boundColumns.Bound(column);
    if (slot == nullptr || n < 1) return {};
    const RowsetTarget target = RowsetBuffers(stmt, *slot, column, n);
    return RowBinding{.bound = true,
                      .buffer = target.buffer,
                      .cType = slot->cType,
                      .bufferLength = target.bufferLength,
                      .lengthPtr = target.lengthPtr};
}

void MarkRowsetRow(Statement& stmt, int32_t n, SQLUSMALLINT status) {
    SQLUSMALLINT* statuses = stmt.rowset.StatusArray();
    if (statuses != nullptr && n >= 1 && n <= stmt.rowset.Rows()) statuses[n - 1] = status;
}

}  // namespace quill
