#include "statement/row_updater.h"

#include "protocol/zepq_stmt.h"
#include "statement/statement.h"

namespace quill {

void StatementDestroy::operator()(Statement* statement) const noexcept {
    Statement::Destroy(statement);
}

RowUpdater::~RowUpdater() {
    if (owner != nullptr && owner->remote != nullptr) {
        for (int32_t n = 1; n <= owner->params.Capacity(); ++n) {
            if (!owner->params.Slot(n).keyParam) continue;
            owner->params.Clear(n);
            ZePQstmt_SetParamType(owner->remote, n, 0);
        }
    }
    current = nullptr;
    // The generated statements go with their owners, the cache entries and deleteStmt.
}

void RowUpdater::ResetRow() {
    for (KeyColumn& key : keys) key.value.clear();
    state = kRowUntouched;
    current = nullptr;
}

}  // namespace quill
