#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "driver/text/drv_string.h"

namespace quill {

// Releases a block the server layer or the driver allocated with malloc.
struct FreeBlock {
    void operator()(void* block) const noexcept { std::free(block); }
};
using MallocBlock = std::unique_ptr<char, FreeBlock>;

// A value of the current row: `text` and `length` are its server text. `isNull` for a NULL
// value; `found` is false when the row has no such value.
struct RowValue {
    const char* text = nullptr;
    size_t length = 0;
    bool isNull = false;
    bool found = false;
};

// Value `column` (from 1) of a framed row of `rowLength` bytes.
RowValue FindRowValue(const char* row, size_t rowLength, int32_t column);

// The rows of the open result that the driver holds: one block of framed row text (rows from the
// server, a batch at a time, or rows the driver built), the next unread row, the current row and
// how many rows the result has handed out. Only fetching (statement/fetch.cpp) moves through it;
// the statement's resets empty it.
class RowBlock {
public:
    // Takes over a block of `count` rows; null is a block without rows.
    void Install(MallocBlock rows, int32_t count);
    // Makes the next row of the block the current row: false when the block is used up.
    bool Advance();
    // No unread row is left in the block.
    bool UsedUp() const { return next_ == nullptr; }
    // The next Advance makes row `index` (from 0) of the block current. False when the block has
    // no such row.
    bool SeekRow(int32_t index);
    // Makes `row` (framed row text kept from an earlier Advance) the current row again.
    void MakeCurrent(const DrvString& row) {
        currentRow_ = row;
        scanColumn_ = 0;
    }
    // Drops the block and the current row. The count of rows handed out stays.
    void Clear();
    // Clear, and the count of rows handed out starts again.
    void Reset();

    int32_t RowsHeld() const { return rowsHeld_; }
    const DrvString& CurrentRow() const { return currentRow_; }
    // Rows the result has handed out.
    int32_t RowNumber() const { return rowNumber_; }
    void CountRow() { ++rowNumber_; }

    // Value `column` of the current row. Columns are usually read in ascending order, so the
    // search goes on from the end of the value found last when that one lies before `column`.
    RowValue FindValue(int32_t column);
    // The next FindValue searches the row from its start.
    void ForgetValuePosition() { scanColumn_ = 0; }

private:
    MallocBlock block_;
    int32_t rowsHeld_ = 0;
    const char* next_ = nullptr;  // next unread row in block_; null = used up
    DrvString currentRow_;        // the current row, framed as row text
    int32_t rowNumber_ = 0;
    // Where the last value found ended: values after column scanColumn_ are looked for from
    // scanFrom_ on. 0 = from the row's start.
    int32_t scanColumn_ = 0;
    const char* scanFrom_ = nullptr;
};

}  // namespace quill
