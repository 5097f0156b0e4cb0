/*
 * Finds values in framed row text and holds one block of such rows with a pointer to the next
 * unread row. Install takes over a block, SeekRow moves the pointer and Advance makes the row
 * there current. FindValue goes on from where the last value it found ended, so a row read in
 * ascending column order is not scanned from its start each time.
 */
#include "statement/row_block.h"

#include <cstring>
#include <utility>

#include "driver/text/row_text.h"

namespace quill {

RowValue FindRowValue(const char* row, size_t rowLength, int32_t column) {
    RowValue value;
    if (row == nullptr || column < 1) return value;
    const char* p = row;
    const char* const end = row + rowLength;
    // A value is a start marker, its text and an end marker; the nth such pair is column n, and a
    // missing marker ends the search with found false.
    for (int32_t n = 1;; ++n) {
        const auto* open = static_cast<const char*>(
            std::memchr(p, rowtext::kValueStart, static_cast<size_t>(end - p)));
        if (open == nullptr) return value;
        const auto* close = static_cast<const char*>(
            std::memchr(open + 1, rowtext::kValueEnd, static_cast<size_t>(end - open - 1)));
        if (close == nullptr) return value;
        if (n == column) {
            value.text = open + 1;
            value.length = static_cast<size_t>(close - open - 1);
            // A NULL is a value of exactly one byte, the null marker, so text still points at that
            // byte.
            value.isNull = value.length == 1 && value.text[0] == rowtext::kNull;
            value.found = true;
            return value;
        }
        p = close + 1;
    }
}

void RowBlock::Install(MallocBlock rows, int32_t count) {
    block_ = std::move(rows);
    rowsHeld_ = count > 0 ? count : 0;
    next_ = block_.get();
}

bool RowBlock::Advance() {
    return NextMarkedRecord(next_, currentRow_, true);
}

bool RowBlock::SeekRow(int32_t index) {
    if (block_ == nullptr || index < 0 || index >= rowsHeld_) return false;
    const char* p = block_.get();
    // Rows end with 0x02, which no value holds; the block is NUL-terminated.
    for (int32_t n = 0; n < index && p != nullptr; ++n) {
        p = std::strchr(p, rowtext::kRowEnd);
        if (p != nullptr) ++p;
    }
    next_ = p;
    return p != nullptr;
}

void RowBlock::Clear() {
    next_ = nullptr;
    block_.reset();
    currentRow_.Clear();
    rowsHeld_ = 0;
}

void RowBlock::Reset() {
    Clear();
    rowNumber_ = 0;
}

RowValue RowBlock::FindValue(int32_t column) {
    const char* row = currentRow_.CStr();
    const auto length = static_cast<size_t>(currentRow_.Length());
    const auto from = reinterpret_cast<uintptr_t>(scanFrom_);
    const auto start = reinterpret_cast<uintptr_t>(row);
    RowValue value;
    // The saved position is used only for a later column and only while it lies inside the current
    // row's text, e.g. after column 3 is found, column 5 is searched as column 2 from scanFrom_;
    // otherwise the search starts at the row.
    if (scanColumn_ > 0 && column > scanColumn_ && from >= start && from <= start + length) {
        value = FindRowValue(scanFrom_, start + length - from, column - scanColumn_);
    } else {
        value = FindRowValue(row, length, column);
    }
    if (value.found) {
        scanColumn_ = column;
        scanFrom_ = value.text + value.length + 1;  // past the value's end marker
    }
    return value;
}

}  // namespace quill
