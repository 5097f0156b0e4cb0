#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "driver/text/drv_string.h"

// Positioned update and delete of a cursor statement's current row: the row's primary-key
// columns, their values in the current row, and the generated statements that change the row.
namespace quill {

class Statement;

// Destroys a statement the driver generated for its own work.
struct StatementDestroy {
    void operator()(Statement* statement) const noexcept;
};
using OwnedStatement = std::unique_ptr<Statement, StatementDestroy>;

// One primary-key column of the cursor's result.
struct KeyColumn {
    int32_t columnNumber = 0;  // in the cursor's result, from 1
    int32_t sqlType = 0;
    DrvString tableName;
    DrvString columnName;
    std::string value;  // the key value of the current row
};

// One prepared UPDATE for one set of updated columns.
struct UpdateEntry {
    std::vector<int32_t> columns;  // updated column numbers, ascending
    OwnedStatement statement;
    int32_t useCount = 1;
};

class RowUpdater {
public:
    // States of the current row.
    static constexpr int32_t kRowUntouched = 3;

    explicit RowUpdater(Statement* owner) : owner(owner) {}
    // Clears the key parameters it bound on the owner (recording "no type" for them on the
    // owner's remote statement); the key columns and the generated statements go with it.
    ~RowUpdater();
    RowUpdater(const RowUpdater&) = delete;
    RowUpdater& operator=(const RowUpdater&) = delete;

    // Forgets the current row: every key value emptied, state back to untouched, no current
    // generated statement.
    void ResetRow();

    Statement* owner;
    bool analysed = false;        // the key columns were looked for
    std::vector<KeyColumn> keys;  // the key columns found
    int32_t state = kRowUntouched;
    Statement* current = nullptr;  // generated statement of the last update or delete
    OwnedStatement deleteStmt;
    std::list<UpdateEntry> updateCache;  // newest first
};

}  // namespace quill
