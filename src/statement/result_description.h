#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/text/drv_string.h"

namespace quill {

// One result column.
struct ColumnDescriptor {
    DrvString name;  // also the label
    int32_t sqlType = 0;
    int32_t columnSize = 0;
    int32_t decimalDigits = 0;
    DrvString tableName;       // may be empty
    DrvString baseColumnName;  // the column's name in its table; used by positioned updates
    // Of a column the server described: its type's name, and the bytes of the client encoding's
    // longest character when the column was described (what a character holds in transfer).
    DrvString typeName;  // empty for a column the driver defined
    int32_t charBytes = 1;
    // The schema of the column's table, so that a positioned update addresses exactly that
    // table; null for a column without a table or a server that does not send it. Not shown
    // to applications.
    DrvString tableSchema;
};

// The description of the open result's columns, numbered from 1: read from the server or
// defined by the driver for a result it builds. Changed only by describing
// (statement/describe.cpp) and the statement's resets.
class ResultDescription {
public:
    explicit ResultDescription(int32_t slots) : columns_(static_cast<size_t>(slots)) {}

    // Whether the columns are described (a result without columns counts).
    bool Described() const { return count_ >= 0; }
    // Described columns; -1 = not described yet.
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return static_cast<int32_t>(columns_.size()); }
    // Column n, 1 <= n <= Capacity().
    const ColumnDescriptor& Column(int32_t n) const { return columns_[n - 1]; }
    // The SQL type of column n, 0 outside the described columns.
    int32_t SqlType(int32_t n) const { return n >= 1 && n <= count_ ? columns_[n - 1].sqlType : 0; }

    // Described, without columns (yet).
    void SetEmpty() { count_ = 0; }
    // Column n to be filled in: the slots grow as needed (by the larger of 20 and
    // n - capacity + 10) and the count rises to at least n.
    ColumnDescriptor& Define(int32_t n);
    // Grows so that slot n exists.
    void Grow(int32_t n);
    // Not described: the next use describes again.
    void Forget() { count_ = -1; }

private:
    std::vector<ColumnDescriptor> columns_;
    int32_t count_ = -1;
};

}  // namespace quill
