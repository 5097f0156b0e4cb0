/*
 * Grows the column slots on demand; defining column n raises the described count to at least n.
 */
#include "statement/result_description.h"

#include <algorithm>

namespace quill {

void ResultDescription::Grow(int32_t n) {
    if (n <= Capacity()) return;
    columns_.resize(static_cast<size_t>(Capacity() + std::max(20, n - Capacity() + 10)));
}

ColumnDescriptor& ResultDescription::Define(int32_t n) {
    Grow(n);
    count_ = std::max(count_, n);
    return columns_[n - 1];
}

}  // namespace quill
