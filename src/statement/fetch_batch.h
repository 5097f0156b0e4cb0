#pragma once

#include <algorithm>
#include <cstdint>

// How many rows the next batch of a server cursor asks for. The first batch is small, so that a
// short read fetches little more than it reads; while the application keeps reading, every batch
// aims at twice the bytes of the one before, up to a few megabytes, and turns bytes into rows by
// the average size of the rows received so far. A long read is then not dominated by round
// trips, and no batch holds much more than kMaxBytes whatever the rows' size.
namespace quill {

class FetchBatch {
public:
    static constexpr int32_t kFirstRows = 100;
    static constexpr int64_t kSecondBytes = int64_t{128} * 1024;
    static constexpr int64_t kMaxBytes = int64_t{4} * 1024 * 1024;
    static constexpr int64_t kMaxRows = 1000000;

    // Rows to ask for next, a multiple of `multiple` (the rowset size, so that a rowset never
    // spans two batches when the batches start at a rowset's start).
    int32_t NextRows(int32_t multiple) const {
        int64_t rows = kFirstRows;
        if (rows_ > 0) {
            const int64_t average = std::max<int64_t>(1, bytes_ / rows_);
            rows = std::clamp<int64_t>(target_ / average, 1, kMaxRows);
        }
        if (multiple > 1) rows = (rows + multiple - 1) / multiple * multiple;
        return static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
    }

    // A batch of `rows` rows taking `bytes` bytes arrived.
    void Received(int32_t rows, int64_t bytes) {
        if (rows <= 0) return;
        rows_ += rows;
        bytes_ += bytes;
        target_ = target_ == 0 ? std::max(kSecondBytes, 2 * bytes) : 2 * target_;
        target_ = std::min(target_, kMaxBytes);
    }

    // A new result: the next batch is a first one again.
    void Reset() { rows_ = bytes_ = target_ = 0; }

private:
    int64_t rows_ = 0;    // rows received by this result's batches
    int64_t bytes_ = 0;   // their bytes
    int64_t target_ = 0;  // bytes the next batch aims at; 0 before the first
};

}  // namespace quill
