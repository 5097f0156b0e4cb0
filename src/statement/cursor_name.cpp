#include <atomic>
#include <cstdio>

#include "statement/statement.h"

namespace quill {

namespace {

// Numbers the generated cursor names of the whole process. It starts at 1 and is advanced before
// use, so the first generated name carries 2.
std::atomic<int32_t> cursorNameCounter{1};

}  // namespace

const DrvString& Statement::GetCursorName(bool generate) {
    if (generate && cursorName.IsNull()) {
        const int32_t number = cursorNameCounter.fetch_add(1, std::memory_order_relaxed) + 1;
        char name[32];
        std::snprintf(name, sizeof name, "__ze_cursor%d", number);
        cursorName.Assign(name);
    }
    return cursorName;
}

}  // namespace quill
