#include "statement/rowset_rows.h"

#include "statement/bindings.h"
#include "statement/statement.h"

namespace quill {

// A fetch delivers a rowset of one row: the statement's current row.

int32_t RowsetRowCount(Statement& stmt) {
    const DrvString& row = stmt.rows.CurrentRow();
    return row.IsNull() || row.Length() == 0 ? 0 : 1;
}

const DrvString* RowsetRow(Statement& stmt, int32_t n) {
    if (n != 1 || RowsetRowCount(stmt) == 0) return nullptr;
    return &stmt.rows.CurrentRow();
}

RowBinding RowsetBinding(Statement& stmt, int32_t column, int32_t n) {
    const BoundColumn* slot = stmt.boundColumns.Bound(column);
    if (n != 1 || slot == nullptr) return {};
    return RowBinding{.bound = true,
                      .buffer = slot->buffer,
                      .cType = slot->cType,
                      .bufferLength = slot->bufferLength,
                      .lengthPtr = slot->lengthPtr};
}

}  // namespace quill
