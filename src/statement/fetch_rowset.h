#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <vector>

#include "driver/text/drv_string.h"

// The rowset of SQLExtendedFetch: how many rows one call delivers (SQL_ROWSET_SIZE), how the
// application's bound buffers are laid out for them (SQL_BIND_TYPE), and the rows of the rowset
// fetched last, so that one of them can be made the current row again (SQLGetData after
// positioning, positioned update and delete of row n of the rowset).
namespace quill {

class Statement;
struct BoundColumn;

// The largest rowset accepted; a larger SQL_ROWSET_SIZE is lowered to it with "01S02".
inline constexpr SQLULEN kMaxRowsetSize = 65535;

// Where a static cursor stands in its result, and which of its rows the statement's row block
// holds (the window).
struct ScrollState {
    int64_t start = 0;        // first row of the current rowset (from 1); 0 = before the start
    bool afterEnd = false;    // the cursor stands after the result's last row
    int64_t total = -1;       // rows of the result; -1 while not known
    int64_t windowFirst = 0;  // position of the row block's first row; 0 = no window
    int32_t windowRows = 0;   // rows in the row block
    int32_t lastSize = 0;     // rows the current rowset was asked for
};

class Rowset {
public:
    // SQL_ROWSET_SIZE: rows delivered by one SQLExtendedFetch, from the next call on.
    SQLULEN size = 1;
    // SQL_BIND_TYPE: SQL_BIND_BY_COLUMN (0), or the bytes of one row of the application's
    // row-wise bound structure.
    SQLULEN bindType = SQL_BIND_BY_COLUMN;
    // The static cursor's position; reset with the rowset.
    ScrollState scroll;

    // Rows the last SQLExtendedFetch delivered (0 after the end, before any fetch, after close).
    int32_t Rows() const { return rows_; }
    // The row-status array of the last SQLExtendedFetch (may be null): positioned operations
    // update the entries of the rows they touch.
    SQLUSMALLINT* StatusArray() const { return status_; }
    // Position in the result of the rowset's first row (from 1); 0 when none is known.
    int64_t FirstRow() const { return firstRow_; }
    // Position in the result of the statement's current row: the rowset's first row unless
    // PositionInRowset moved it; 0 when the cursor stands on no row.
    int64_t CurrentPosition() const {
        return rows_ > 0 && firstRow_ > 0 ? firstRow_ + current_ - 1 : 0;
    }
    // Row `n` (from 1) of the rowset became the current row.
    void SetCurrent(int32_t n) { current_ = n; }

    // The texts of the rowset's rows, kept for a rowset of more than one row only (a rowset of
    // one row is the statement's current row).
    const DrvString* KeptRow(int32_t n) const {
        return n >= 1 && n <= static_cast<int32_t>(kept_.size()) ? &kept_[n - 1] : nullptr;
    }

    // Starts a rowset: forgets the rows of the last one.
    void Begin(SQLUSMALLINT* status, bool keepRows);
    // Adds the current row (its text when rows are kept).
    void Add(const DrvString& row, bool keep);
    // A rowset of the one row SQLFetch moved to, number `row` of the result.
    void SingleRow(int64_t row) {
        rows_ = 1;
        current_ = 1;
        status_ = nullptr;
        firstRow_ = row;
        if (!kept_.empty()) kept_.clear();
    }
    void SetFirstRow(int64_t row) { firstRow_ = row; }
    // No rowset: after the end of the result, a close or a new execution.
    void Forget();

private:
    int32_t rows_ = 0;
    int32_t current_ = 1;  // the current row of the rowset (from 1)
    SQLUSMALLINT* status_ = nullptr;
    int64_t firstRow_ = 0;
    std::vector<DrvString> kept_;
};

// Where the application's buffers for one column of row `n` (from 1) of the rowset are.
struct RowsetTarget {
    void* buffer = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* lengthPtr = nullptr;
};

// Bytes one element of a column-wise bound array of C type `cType` takes: the buffer length for
// character and binary data, the size of the C type for fixed-size data.
SQLLEN ColumnWiseElementSize(SQLSMALLINT cType, SQLLEN bufferLength);

// The buffers of row `n` (from 1) of the rowset for the bound column `slot` of result column
// `column`, under the statement's SQL_BIND_TYPE. Row 1 is the binding itself.
RowsetTarget RowsetBuffers(const Statement& stmt, const BoundColumn& slot, int32_t column,
                           int32_t n);

// Makes row `n` (from 1) of the last rowset the statement's current row: SQLGetData and the
// positioned operations then work on it, and any value being read in pieces is forgotten.
// False when the rowset has no such row.
bool PositionInRowset(Statement& stmt, int32_t n);

// Converts the values of row `n` of the last rowset into the application's bound buffers for
// that row (used after a positioned operation refreshed it). SQL_SUCCESS, SQL_SUCCESS_WITH_INFO
// or SQL_ERROR as for a fetch; the row must be the current row (PositionInRowset).
SQLRETURN FillRowsetRow(Statement& stmt, int32_t n);

// What delivering one rowset found: its rows, those whose values failed, whether a value was cut.
struct RowsetTally {
    int32_t fetched = 0;
    int32_t failedRows = 0;
    bool cut = false;
};

// Counts the row just added to the rowset (number tally.fetched + 1), fills the application's
// buffers for it and records its status (SQL_ROW_SUCCESS or SQL_ROW_ERROR) when there is an
// array.
void FillNextRowsetRow(Statement& stmt, SQLUSMALLINT* status, RowsetTally& tally);

// Ends a rowset of `size` rows asked for: the rows delivered in pcrow, SQL_ROW_NOROW for the
// entries past them, and, when rows are kept, the rowset's first row made the current one.
void EndRowset(Statement& stmt, const RowsetTally& tally, int32_t size, bool keepRows,
               SQLULEN* pcrow, SQLUSMALLINT* status);

// The return code of a delivered rowset: SQL_ERROR when every row failed, SQL_SUCCESS_WITH_INFO
// with "01S01" when some did, SQL_SUCCESS_WITH_INFO when a value was cut.
SQLRETURN RowsetResult(Statement& stmt, const RowsetTally& tally);

}  // namespace quill
