#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "driver/text/drv_string.h"

// Positioned update and delete of a cursor statement's rows: the primary-key columns of the
// tables its result comes from, their values in the row worked on, and the generated statements
// that change that row. The server has no updatable cursors: a row is found again by its key.
namespace quill {

class Statement;

// Destroys a statement the driver generated for its own work.
struct StatementDestroy {
    void operator()(Statement* statement) const noexcept;
};
using OwnedStatement = std::unique_ptr<Statement, StatementDestroy>;

// One table of the cursor's result: its schema (null when the server did not say) and name.
struct TableRef {
    DrvString schema;
    DrvString name;

    bool operator==(const TableRef& other) const;
    // The name as an SQL text, schema-qualified when the schema is known, every part quoted.
    std::string Sql() const;
};

// One primary-key column of the cursor's result.
struct KeyColumn {
    int32_t columnNumber = 0;  // in the cursor's result, from 1
    int32_t sqlType = 0;       // of that result column
    TableRef table;
    DrvString columnName;  // as the key's definition names it
    // The key value of the row worked on, zero-terminated; at least 256 bytes once used and
    // always room for the value and its zero. Bound as a parameter of the generated statements.
    std::vector<char> valueBuffer;
    bool valueNull = false;  // the row has no value here (the outer side of a join)
};

// One prepared UPDATE for one set of updated columns.
struct UpdateEntry {
    std::vector<int32_t> columns;  // updated column numbers ascending, then zeros; one per column
    OwnedStatement statement;
    int32_t useCount = 1;
};

// The RowUpdater of one cursor statement.
class RowUpdater {
public:
    // States of the row worked on.
    static constexpr int32_t kKeysLoaded = 0;
    static constexpr int32_t kRowChanged = 1;        // updated or deleted
    static constexpr int32_t kUpdatedAfterData = 2;  // an update finished after its data came
    static constexpr int32_t kRowUntouched = 3;      // key values not loaded
    static constexpr int32_t kChangeFailed = 5;
    static constexpr int32_t kAwaitingData = 6;  // the generated statement waits for data

    // Prepared UPDATEs kept, and how one is chosen to go when there are more: from the oldest,
    // among at most kEvictionScan entries, the least used one below kRarelyUsed uses.
    static constexpr size_t kUpdateCacheLimit = 100;
    static constexpr int32_t kEvictionScan = 74;
    static constexpr int32_t kRarelyUsed = 25;

    explicit RowUpdater(Statement* owner) : owner(owner) {}
    // Clears the key parameters bound on the owner (recording "no type" for them on the owner's
    // remote statement); the key columns and the generated statements go with it.
    ~RowUpdater();
    RowUpdater(const RowUpdater&) = delete;
    RowUpdater& operator=(const RowUpdater&) = delete;

    // Forgets the row worked on: every key value emptied, state back to untouched, no current
    // generated statement. Called at every fetch and when the cursor closes.
    void ResetRow();

    // The key values of row `row` of the owner's rowset into the key buffers: 0 when loaded (or
    // already), SQL_NO_DATA_FOUND when the row was already updated or deleted or that failed,
    // -1 otherwise (a record is posted on the owner, except after an update that finished
    // after its data came).
    int32_t LoadKeyValues(int32_t row);
    // SQLSetPos SQL_UPDATE and SQL_DELETE of row `row`: the bound columns into the row's table,
    // or the row out of the first table of the result.
    SQLRETURN UpdateRow(int32_t row);
    SQLRETURN DeleteRow(int32_t row);
    // Replaces [start, start + length) of target's working text by a condition on the keys of
    // the owner's current row, binding the key values as parameters of target after its highest
    // bound one. False when the owner cannot identify its current row (a record is posted on
    // the owner).
    bool SpliceKeyCondition(Statement& target, size_t start, size_t length);
    // Rows the last generated statement affected, or -1 when there is none.
    SQLLEN RowCount() const;

    Statement* owner;
    int32_t keyCount = -1;  // -1 until the key analysis succeeds
    std::vector<KeyColumn> keys;
    int32_t state = kRowUntouched;
    int32_t stateRow = 1;          // the rowset row that state and the key values belong to
    Statement* current = nullptr;  // generated statement of the last update or delete
    OwnedStatement deleteStmt;
    std::list<UpdateEntry> updateCache;  // newest first
    // Lives while the key values of one row are loaded; a statement whose text was given them
    // by SpliceKeyCondition keeps a weak reference and knows the row changed when it expires.
    std::shared_ptr<const int> rowMark;

private:
    bool AnalyseKeys();
    // The keys of one table, in key order.
    std::vector<const KeyColumn*> KeysOf(const TableRef& table) const;
    // Runs a generated statement; the state and, on failure, its record on the owner follow.
    SQLRETURN Run(Statement& generated);
};

// The statement's RowUpdater, created on first use.
RowUpdater& GetRowUpdater(Statement& statement);

// `name` between double quotes, an embedded double quote doubled.
std::string QuoteIdentifier(const DrvString& name);

}  // namespace quill
