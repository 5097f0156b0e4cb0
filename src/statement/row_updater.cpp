/*
 * Changes the row a cursor stands on through generated UPDATE and DELETE statements that name the
 * row by its tables' primary keys, and puts the same key condition into other statements.
 * AnalyseKeys asks the server once for each result table's key columns and maps them to result
 * columns. LoadKeyValues copies the row's key text into per-key buffers and keeps the row's state,
 * and it must succeed before anything is bound. UpdateRow and DeleteRow build, prepare and keep
 * generated statements, bind the application's buffers and the key buffers, and Run turns the
 * outcome into that state. SpliceKeyCondition gives a target statement its own copies of the key
 * values.
 */
#include "statement/row_updater.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "connection/connection.h"
#include "driver/text/row_text.h"
#include "driver/trace_log.h"
#include "protocol/zepq_stmt.h"
#include "statement/connection_statements.h"
#include "statement/describe.h"
#include "statement/execution.h"
#include "statement/fetch.h"
#include "statement/parameters.h"
#include "statement/positioned_text.h"
#include "statement/rowset_rows.h"
#include "statement/statement.h"
#include "types/type_map.h"
#include "types/value_convert.h"

namespace quill {

void StatementDestroy::operator()(Statement* statement) const noexcept {
    Statement::Destroy(statement);
}

// Schemas count as equal when either side is null, so this is not transitive: two refs with
// different schemas each equal a ref that has none.
bool TableRef::operator==(const TableRef& other) const {
    if (!(name == other.name)) return false;
    // A server that does not say the schema leaves every schema null.
    return schema.IsNull() || other.schema.IsNull() || schema == other.schema;
}

// Wraps the name in double quotes and doubles each quote inside it, so a"b becomes "a""b"; all
// Length() bytes are copied, NULs included.
std::string QuoteIdentifier(const DrvString& name) {
    std::string quoted = "\"";
    const char* text = name.CStr();
    for (int32_t i = 0; i < name.Length(); ++i) {
        if (text[i] == '"') quoted += '"';
        quoted += text[i];
    }
    quoted += '"';
    return quoted;
}

// A null or empty schema gives only the quoted name; otherwise both parts are quoted separately
// and joined with a dot, e.g. "s"."t".
std::string TableRef::Sql() const {
    if (schema.IsNull() || schema.Length() == 0) return QuoteIdentifier(name);
    return QuoteIdentifier(schema) + "." + QuoteIdentifier(name);
}

namespace {

// The smallest size given to a key value buffer; a buffer only grows, so later rows with short
// keys reuse it without resizing.
constexpr size_t kMinimumKeyBuffer = 256;

// Formats into a 512-byte buffer, so snprintf cuts a longer message short; the values go through a
// C variadic call and must be printf-compatible.
void PostFormatted(Statement& statement, const char* format, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    statement.PostGeneralError(DrvString(text));
}

// False, with the error posted, when a key value of the row is NULL (the outer side of a join):
// no condition could name the row.
bool KeyValuesPresent(Statement& stmt, const TableRef& table,
                      const std::vector<const KeyColumn*>& tableKeys) {
    for (const KeyColumn* key : tableKeys) {
        if (key->valueNull) {
            PostFormatted(stmt, "The row has no key value for table '%s', so it cannot be changed",
                          table.name.CStr());
            return false;
        }
    }
    return true;
}

// An empty ref for a column number outside the described columns; a null schema is copied as it
// stands, so TableRef equality treats it as unknown.
TableRef ColumnTable(Statement& stmt, int32_t column) {
    TableRef table;
    if (column < 1 || column > stmt.description.Count()) return table;
    const ColumnDescriptor& d = stmt.description.Column(column);
    table.schema = d.tableSchema;
    table.name = d.tableName;
    return table;
}

bool HasTable(const DrvString& name) {
    return !name.IsNull() && name.Length() > 0;
}

// True for SQL_DATA_AT_EXEC and for lengths made with SQL_LEN_DATA_AT_EXEC, which lie at or below
// the offset.
bool IsDataAtExec(SQLLEN length) {
    return length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// "(k1, k2) = (SELECT k1, k2 FROM table WHERE k1 = ? AND k2 = ?)": true for exactly the row
// whose keys hold the parameters' values, and an error from the server, changing nothing, when
// those values name more than one row (a key that changed since the result was described).
// `outer` qualifies the key columns outside the subquery.
std::string KeyCondition(const std::vector<const KeyColumn*>& keys, const TableRef& table,
                         const std::string& outer) {
    std::string columns;
    std::string inner;
    std::string match;
    // For keys a and b of table t with outer "t". this gives ("t"."a", "t"."b") = (SELECT "a", "b"
    // FROM "t" WHERE "a" = ? AND "b" = ?); it holds one ? per key, in key order.
    for (size_t k = 0; k < keys.size(); ++k) {
        const std::string name = QuoteIdentifier(keys[k]->columnName);
        const char* separator = k == 0 ? "" : ", ";
        columns.append(separator).append(outer).append(name);
        inner.append(separator).append(name);
        match.append(k == 0 ? "" : " AND ").append(name).append(" = ?");
    }
    return "(" + columns + ") = (SELECT " + inner + " FROM " + table.Sql() + " WHERE " + match +
           ")";
}

// The key columns of one table, in key order, read from the server's key view on the
// connection's own statement: asked every time (once per analysed cursor statement), so a key
// changed since an earlier question is seen. False with a record on `owner` when the question
// fails.
bool ReadKeyNames(Statement& owner, const TableRef& table, std::vector<std::string>& names) {
    // The connection's shared internal statement is used, so its parameters and state are reset
    // first; AnalyseKeys holds the connection lock around each call.
    Statement& internal = *InternalStatement(*owner.connection);
    internal.ResetParams();
    internal.ResetAll();
    // The schema and name are copied into locals so that the buffers bound below by address stay
    // alive through the run and every fetch.
    std::string schema(table.schema.IsNull() ? "" : table.schema.CStr());
    std::string name(table.name.CStr());
    const bool bySchema = !table.schema.IsNull();
    // Without the schema every table of that name answers; the first schema's keys are taken.
    const char* text = bySchema ? "SELECT column_name, table_owner FROM \"pg_ZePQdd_primaryKeys\""
                                  " WHERE table_owner = ? AND table_name = ? ORDER BY key_seq"
                                : "SELECT column_name, table_owner FROM \"pg_ZePQdd_primaryKeys\""
                                  " WHERE table_name = ? ORDER BY table_owner, key_seq";
    internal.sqlText = DrvString(text);
    internal.workingText = internal.sqlText;
    // The parameter numbers follow the text: with a schema, 1 is the owner and 2 the table name;
    // without one, the name is 1.
    int32_t n = 0;
    if (bySchema) {
        BindParam(internal, ++n, schema.data(), SQL_C_CHAR, SQL_VARCHAR, 0, 0, nullptr, false);
    }
    BindParam(internal, ++n, name.data(), SQL_C_CHAR, SQL_VARCHAR, 0, 0, nullptr, false);

    // A failed run skips the fetch loop and leaves ok false.
    bool ok = RunStatement(internal) != ExecOutcome::kFailed;
    std::string firstOwner;
    while (ok) {
        const int32_t rc = FetchRow(internal);
        if (rc == SQL_NO_DATA_FOUND) break;
        // Any non-zero code other than the end of the rows stops the read as a failure.
        if (rc != 0) {
            ok = false;
            break;
        }
        // Column 1 is read before column 2, so the second search goes on from the end of the first
        // value.
        const RowValue column = internal.rows.FindValue(1);
        const RowValue keyOwner = internal.rows.FindValue(2);
        if (!column.found) {
            owner.PostGeneralError(DrvString("Problem extracting primary key column information"));
            internal.Close();
            internal.ResetParams();
            return false;
        }
        const std::string rowOwner =
            keyOwner.found && !keyOwner.isNull ? std::string(keyOwner.text, keyOwner.length) : "";
        // While no name is kept and no owner is chosen, this row's owner becomes the chosen one;
        // rows of any other owner are skipped, and in the schema-free query, ordered by owner,
        // this keeps one schema's keys.
        if (names.empty() && firstOwner.empty()) firstOwner = rowOwner;
        if (rowOwner != firstOwner) continue;
        // A null column name is skipped; the names kept stay in key order.
        if (column.isNull) continue;
        names.emplace_back(column.text, column.length);
    }
    // On failure the internal statement's records are copied to owner so the caller can report the
    // server's error; the internal statement is closed and its parameters reset on both paths,
    // ready for its next use.
    if (!ok) owner.diagnostics = internal.diagnostics;
    internal.Close();
    internal.ResetParams();
    return ok;
}

}  // namespace

// Clears only the owner's parameter slots marked keyParam and resets their types on its remote
// statement, so the application's own parameters stay bound.
RowUpdater::~RowUpdater() {
    if (owner != nullptr && owner->remote != nullptr) {
        for (int32_t n = 1; n <= owner->params.Capacity(); ++n) {
            if (!owner->params.Slot(n).keyParam) continue;
            owner->params.Clear(n);
            ZePQstmt_SetParamType(owner->remote, n, 0);
        }
    }
    current = nullptr;
    // The generated statements go with the cache entries and deleteStmt.
}

// Forgets the loaded key values and the row's state so that LoadKeyValues reads the row again;
// buffers keep their size. Dropping rowMark releases this cursor's share of the mark that targets
// of SpliceKeyCondition also hold.
void RowUpdater::ResetRow() {
    for (KeyColumn& key : keys) {
        if (!key.valueBuffer.empty()) key.valueBuffer[0] = '\0';
        key.valueNull = false;
    }
    state = kRowUntouched;
    stateRow = 1;  // a new rowset stands on its first row
    current = nullptr;
    rowMark.reset();
}

// -1 before anything has run or when the last statement passed to Run has no remote side;
// otherwise the server's count of rows that statement changed.
SQLLEN RowUpdater::RowCount() const {
    if (current == nullptr || current->remote == nullptr) return -1;
    return current->remote->rowCount;
}

// Pointers into keys in key order, valid only while keys itself is not replaced.
std::vector<const KeyColumn*> RowUpdater::KeysOf(const TableRef& table) const {
    std::vector<const KeyColumn*> found;
    for (const KeyColumn& key : keys) {
        if (key.table == table) found.push_back(&key);
    }
    return found;
}

// keyCount stays -1 until an analysis succeeds, so a failed analysis is done again on the next
// call, and a successful one is never repeated.
bool RowUpdater::AnalyseKeys() {
    if (keyCount >= 0) return true;
    Statement& stmt = *owner;
    if (stmt.connection == nullptr) {
        stmt.PostGeneralError(DrvString("Not connected"));
        return false;
    }
    const int32_t n = ColumnCount(stmt);
    if (n < 0) return false;  // the description failed; its record is posted

    // The tables of the result, in the order their columns first appear.
    std::vector<TableRef> tables;
    // Columns are merged by TableRef equality, so a column whose schema is null joins a table
    // already listed with a schema.
    for (int32_t c = 1; c <= n; ++c) {
        if (!HasTable(stmt.description.Column(c).tableName)) continue;
        TableRef table = ColumnTable(stmt, c);
        if (std::find(tables.begin(), tables.end(), table) == tables.end()) {
            tables.push_back(std::move(table));
        }
    }
    if (n < 1 || tables.empty()) {
        stmt.PostGeneralError(
            DrvString("Cannot find any tables, so cannot use updatable cursors."));
        return false;
    }

    // The lock is held across every key question because they all share the connection's internal
    // statement.
    auto hold = stmt.LockConnection();
    std::vector<KeyColumn> found;
    {
        TraceNesting nested;
        for (const TableRef& table : tables) {
            std::vector<std::string> names;
            if (!ReadKeyNames(stmt, table, names)) return false;
            if (names.empty()) {
                PostFormatted(stmt,
                              "Table '%s' must have a primary key defined before it can be used "
                              "with updatable cursors",
                              table.name.CStr());
                return false;
            }
            if (TraceEnabled()) {
                std::string listed;
                for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
                TraceLinef("\tPrimary key of %s: %s", table.Sql().c_str(), listed.c_str());
            }
            for (const std::string& name : names) {
                const DrvString keyName(name.c_str(), static_cast<int32_t>(name.size()));
                int32_t column = 0;
                // The first result column with this base name from the same table is taken; a key
                // column missing from the result fails the whole analysis.
                for (int32_t c = 1; c <= n && column == 0; ++c) {
                    const ColumnDescriptor& d = stmt.description.Column(c);
                    if (d.baseColumnName == keyName && ColumnTable(stmt, c) == table) column = c;
                }
                if (column == 0) {
                    stmt.PostGeneralError(DrvString(
                        "Must select all primary key columns in order to use updatable cursors"));
                    return false;
                }
                KeyColumn key;
                key.columnNumber = column;
                key.sqlType = stmt.description.Column(column).sqlType;
                key.table = ColumnTable(stmt, column);
                key.columnName = keyName;
                found.push_back(std::move(key));
            }
        }
    }
    if (found.empty()) {
        stmt.PostGeneralError(DrvString("No primary keys found.  Cannot use updatable cursors."));
        return false;
    }
    // keys is replaced only when every table's keys were mapped, so a failed analysis leaves no
    // partial key list.
    keys = std::move(found);
    keyCount = static_cast<int32_t>(keys.size());
    return true;
}

// Returns 0 when the keys of `row` are in their buffers, SQL_NO_DATA_FOUND when that row was
// already changed or its change failed, and -1 otherwise; moving to another row forgets the
// previous row's state first.
int32_t RowUpdater::LoadKeyValues(int32_t row) {
    if (!AnalyseKeys()) return -1;
    if (row != stateRow) {
        ResetRow();
        stateRow = row;
    }
    // A row is loaded once: repeat calls on the same row answer from its state without reading the
    // row text again.
    switch (state) {
        case kKeysLoaded:
            return 0;
        case kRowChanged:
        case kChangeFailed:
            return SQL_NO_DATA_FOUND;
        case kUpdatedAfterData:
            return -1;
        default:
            break;
    }
    const DrvString* text = RowsetRow(*owner, row);
    if (text == nullptr) {
        owner->PostGeneralError(DrvString("The cursor is not positioned on a row"));
        return -1;
    }
    for (KeyColumn& key : keys) {
        const RowValue value =
            FindRowValue(text->CStr(), static_cast<size_t>(text->Length()), key.columnNumber);
        // A value marked as held elsewhere has no key text in the row, so it is refused like a
        // missing value.
        if (!value.found || (value.length > 0 && value.text[0] == rowtext::kElsewhere)) {
            PostFormatted(*owner, "The key value of column %d cannot be read from the row",
                          static_cast<int>(key.columnNumber));
            return -1;
        }
        key.valueNull = value.isNull;
        const size_t length = value.isNull ? 0 : value.length;
        // A 10-byte key gets a 256-byte buffer; a 300-byte key grows it to 301.
        if (key.valueBuffer.size() < length + 1) {
            key.valueBuffer.resize(std::max(kMinimumKeyBuffer, length + 1));
        }
        if (length > 0) std::memcpy(key.valueBuffer.data(), value.text, length);
        // A NULL key is stored as an empty string, and valueNull tells it apart from an empty
        // value.
        key.valueBuffer[length] = '\0';
    }
    state = kKeysLoaded;
    // Each loaded row gets a new mark; statements that took this row's condition keep a share of
    // it.
    rowMark = std::make_shared<const int>(0);
    return 0;
}

namespace {

// Why the value of an updated column must not be written back, or null when it may: its length
// reaches past its buffer, or the fetch cut it to the buffer and the application left it so.
const char* CutValueReason(Statement& stmt, const DrvString& rowText, int32_t column,
                           const RowBinding& binding) {
    // Only character and binary buffers can be cut; any other C type, a NULL length or a
    // data-at-exec length returns null at once.
    const auto sqlType = static_cast<SQLSMALLINT>(stmt.description.SqlType(column));
    const SQLSMALLINT cType = binding.cType == SQL_C_DEFAULT
                                  ? DefaultCType(sqlType)
                                  : static_cast<SQLSMALLINT>(binding.cType);
    if (cType != SQL_C_CHAR && cType != SQL_C_WCHAR && cType != SQL_C_BINARY) return nullptr;
    const SQLLEN length = binding.lengthPtr != nullptr ? *binding.lengthPtr : SQL_NTS;
    if (length == SQL_NULL_DATA || IsDataAtExec(length)) return nullptr;
    constexpr const char* kBeyond =
        "Column %d: its length is longer than its buffer, so it cannot be written back";
    // A length indicator above bufferLength means the fetch reported more data than the buffer
    // holds.
    const bool beyond = length >= 0 && length > binding.bufferLength;
    const char* const otherwise = beyond ? kBeyond : nullptr;
    // Without a buffer to compare, only the length test decides.
    if (binding.buffer == nullptr || binding.bufferLength <= 0) return otherwise;

    const RowValue value =
        FindRowValue(rowText.CStr(), static_cast<size_t>(rowText.Length()), column);
    if (!value.found || value.isNull) return otherwise;
    constexpr const char* kCut =
        "Column %d was cut to its buffer when the row was fetched; writing it back would store a "
        "cut value. Bind a buffer large enough for it, or give it the length SQL_IGNORE";
    // Terminator bytes the fetch added: 1 for SQL_C_CHAR, 2 for SQL_C_WCHAR, none for binary.
    const size_t terminator = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0;
    const auto size = static_cast<size_t>(binding.bufferLength);
    const auto* buffer = static_cast<const char*>(binding.buffer);
    if (value.length > 0 && value.text[0] == rowtext::kElsewhere) {
        // A long value read from the server in pieces: the fetch said its whole length, or
        // left a full buffer.
        if (length >= 0) {
            // With a known length, e.g. 100 characters into a 100-byte char buffer, 100 + 1 > 100,
            // so the value was cut; 99 characters fit.
            return static_cast<size_t>(length) + terminator > size ? kCut : nullptr;
        }
        // With no length to go by, only a char buffer that its text fills up to the last byte
        // counts as cut; wide and binary buffers pass.
        return terminator == 1 && strnlen(buffer, size) + 1 >= size ? kCut : nullptr;
    }

    // What the fetch wrote: the same conversion into a buffer of the same size.
    std::vector<char> fetched(size + 2, '\0');
    SQLLEN fetchedLength = 0;
    // If this conversion truncates and the buffer still holds exactly what it writes, the
    // application left the cut value in place, and writing it back is refused.
    const ToCResult result = ConvertToC(value.text, value.length, cType, sqlType, fetched.data(),
                                        binding.bufferLength, &fetchedLength);
    if (result.status != ConvertStatus::kTruncated) return otherwise;
    // A length indicator that differs from the fetched length means the application set new data.
    if (binding.lengthPtr != nullptr && *binding.lengthPtr != fetchedLength) return otherwise;
    size_t written = size;
    // Char compares through the terminator, e.g. "abcdefg" in 8 bytes gives 8; wide scans 2-byte
    // units to a zero pair and adds that pair; binary compares the whole buffer.
    if (cType == SQL_C_CHAR) {
        written = std::min(size, strnlen(fetched.data(), size) + 1);
    } else if (cType == SQL_C_WCHAR) {
        written = 0;
        while (written + 1 < size && (fetched[written] != 0 || fetched[written + 1] != 0)) {
            written += 2;
        }
        written = std::min(size, written + 2);
    }
    return std::memcmp(buffer, fetched.data(), written) == 0 ? kCut : otherwise;
}

}  // namespace

// Records the statement as current so that RowCount reads its count, then turns the outcome into
// the row's state: a change marks the row changed, a need for data awaits it, and a failure copies
// the statement's records to the owner.
SQLRETURN RowUpdater::Run(Statement& generated) {
    current = &generated;
    SQLRETURN result = SQL_SUCCESS;
    ExecOutcome outcome;
    {
        TraceNesting nested;
        outcome = RunStatement(generated);
    }
    switch (outcome) {
        case ExecOutcome::kDone:
        case ExecOutcome::kRows:
        case ExecOutcome::kRowsReshaped:  // not for an UPDATE or DELETE; handled alike
            // Set before the row-count check, so even a change of zero rows makes LoadKeyValues
            // refuse later changes to this row.
            state = kRowChanged;
            // A notice the server sent (a trigger's, say) comes with the row's change.
            if (PostServerNotice(*owner)) result = SQL_SUCCESS_WITH_INFO;
            if (generated.remote != nullptr && generated.remote->rowCount == 0) {
                // The row is gone or its key changed since it was fetched.
                owner->PostError(DrvString("01S03"), DrvString("No rows updated or deleted"));
                return SQL_SUCCESS_WITH_INFO;
            }
            return result;
        case ExecOutcome::kNeedData:
            state = kAwaitingData;
            return SQL_NEED_DATA;
        case ExecOutcome::kFailed:
            break;
    }
    // Reached only on failure; the row then answers SQL_NO_DATA_FOUND until the cursor moves to
    // another row.
    state = kChangeFailed;
    owner->diagnostics = generated.diagnostics;
    return SQL_ERROR;
}

namespace {

// A statement for generated text, prepared; null (the record on `owner`) when that fails.
OwnedStatement PrepareGenerated(Statement& owner, const std::string& text) {
    // Allocated on the owner's connection and flagged generated; the text becomes both sqlText and
    // workingText, as in ReadKeyNames.
    OwnedStatement generated(Statement::Allocate(owner.connection, 1));
    generated->generated = true;
    TraceLine2("\tGenerated statement: ", text.c_str());
    generated->sqlText = DrvString(text.c_str(), static_cast<int32_t>(text.size()));
    generated->workingText = generated->sqlText;
    bool prepared;
    {
        TraceNesting nested;
        prepared = PrepareStatement(*generated);
    }
    if (!prepared) {
        owner.diagnostics = generated->diagnostics;
        // When the statement itself holds no error, the connection's records are copied instead,
        // so the failure can still be reported.
        if (!owner.diagnostics.hasError && owner.connection != nullptr) {
            owner.diagnostics = owner.connection->diagnostics;
        }
        return nullptr;
    }
    return generated;
}

// Binds each key buffer by address as a character parameter numbered after the first `after` ones,
// e.g. after 2 SET columns the keys are 3 and 4, matching the order of the ?s in KeyCondition.
void BindKeys(Statement& generated, const std::vector<const KeyColumn*>& keys, int32_t after) {
    for (size_t k = 0; k < keys.size(); ++k) {
        BindParam(generated, after + static_cast<int32_t>(k) + 1,
                  const_cast<char*>(keys[k]->valueBuffer.data()), SQL_C_CHAR,
                  static_cast<SQLSMALLINT>(keys[k]->sqlType), 0, 0, nullptr, true);
    }
}

}  // namespace

// Writes the bound columns not marked SQL_IGNORE back to their one table, naming the row by that
// table's key values; a non-zero result of LoadKeyValues is returned as is.
SQLRETURN RowUpdater::UpdateRow(int32_t row) {
    const int32_t loaded = LoadKeyValues(row);
    if (loaded != 0) return static_cast<SQLRETURN>(loaded);
    Statement& stmt = *owner;
    auto hold = stmt.LockConnection();
    const int32_t n = ColumnCount(stmt);
    if (n < 1) return SQL_ERROR;

    // columns has n slots and entries past m stay 0; the whole vector is the cache key, e.g. with
    // n = 4 and columns 2 and 4 chosen it is {2, 4, 0, 0}.
    std::vector<int32_t> columns(static_cast<size_t>(n), 0);
    size_t m = 0;
    for (int32_t c = 1; c <= n; ++c) {
        const RowBinding binding = RowsetBinding(stmt, c, row);
        if (!binding.bound) continue;
        if (binding.lengthPtr != nullptr && *binding.lengthPtr == SQL_IGNORE) continue;
        columns[m++] = c;
    }
    if (m == 0) {
        stmt.PostGeneralError(DrvString("No bound column is to be updated"));
        return SQL_ERROR;
    }

    // One table per statement: a column is written only into the table it came from.
    const TableRef table = ColumnTable(stmt, columns[0]);
    // LoadKeyValues has already found this row through RowsetRow.
    const DrvString& rowText = *RowsetRow(stmt, row);
    for (size_t i = 0; i < m; ++i) {
        const int32_t c = columns[i];
        const ColumnDescriptor& d = stmt.description.Column(c);
        if (!HasTable(d.tableName) || !HasTable(d.baseColumnName)) {
            PostFormatted(stmt,
                          "Column %d is not a column of a table and cannot be updated; give it "
                          "the length SQL_IGNORE",
                          static_cast<int>(c));
            return SQL_ERROR;
        }
        if (!(ColumnTable(stmt, c) == table)) {
            stmt.PostGeneralError(
                DrvString("The columns to update come from more than one table; update the "
                          "columns of one table at a time, giving the others the length "
                          "SQL_IGNORE"));
            return SQL_ERROR;
        }
        if (const char* reason = CutValueReason(stmt, rowText, c, RowsetBinding(stmt, c, row))) {
            PostFormatted(stmt, reason, static_cast<int>(c));
            return SQL_ERROR;
        }
    }
    const std::vector<const KeyColumn*> tableKeys = KeysOf(table);
    if (!KeyValuesPresent(stmt, table, tableKeys)) return SQL_ERROR;

    // A matching entry moves to the front and its use count rises; the code below always binds the
    // front entry.
    auto entry = std::find_if(updateCache.begin(), updateCache.end(),
                              [&](const UpdateEntry& e) { return e.columns == columns; });
    if (entry != updateCache.end()) {
        if (entry != updateCache.begin()) {
            updateCache.splice(updateCache.begin(), updateCache, entry);
        }
        ++updateCache.front().useCount;
    } else {
        std::string set;
        for (size_t i = 0; i < m; ++i) {
            set += (i == 0 ? " " : ",") +
                   QuoteIdentifier(stmt.description.Column(columns[i]).baseColumnName) + " = ?";
        }
        const std::string text = "Update " + table.Sql() + " SET " + set + " WHERE " +
                                 KeyCondition(tableKeys, table, "");
        OwnedStatement generated = PrepareGenerated(stmt, text);
        if (generated == nullptr) {
            state = kChangeFailed;
            return SQL_ERROR;
        }
        // Only when the cache is above its limit: up to kEvictionScan entries from the back are
        // looked at, and the one with the lowest use count under kRarelyUsed goes; if none is
        // under it, nothing goes and the cache grows past the limit.
        if (updateCache.size() > kUpdateCacheLimit) {
            // The least used of the oldest entries goes, unless all of them are much used.
            auto victim = updateCache.end();
            int32_t examined = 0;
            for (auto it = updateCache.end(); it != updateCache.begin() && examined < kEvictionScan;
                 ++examined) {
                --it;
                if (it->useCount < kRarelyUsed &&
                    (victim == updateCache.end() || it->useCount < victim->useCount)) {
                    victim = it;
                }
            }
            if (victim != updateCache.end()) updateCache.erase(victim);
        }
        // A new entry enters at the front with a use count of 1.
        updateCache.push_front(UpdateEntry{columns, std::move(generated), 1});
    }

    Statement& generated = *updateCache.front().statement;
    for (size_t i = 0; i < m; ++i) {
        const int32_t c = columns[i];
        const RowBinding binding = RowsetBinding(stmt, c, row);
        // Parameters 1 to m are the SET values in column order, bound to the application's own
        // buffers, buffer lengths and length indicators for the row.
        BindParam(generated, static_cast<int32_t>(i) + 1, binding.buffer,
                  static_cast<SQLSMALLINT>(binding.cType),
                  static_cast<SQLSMALLINT>(stmt.description.SqlType(c)), 0, binding.bufferLength,
                  binding.lengthPtr, true);
    }
    BindKeys(generated, tableKeys, static_cast<int32_t>(m));
    return Run(generated);
}

// One DELETE is prepared for the cursor and kept in deleteStmt; for each later row only its key
// parameters are bound again.
SQLRETURN RowUpdater::DeleteRow(int32_t row) {
    const int32_t loaded = LoadKeyValues(row);
    if (loaded != 0) return static_cast<SQLRETURN>(loaded);
    Statement& stmt = *owner;
    auto hold = stmt.LockConnection();
    // The row goes from the first table of the result; the condition names only its keys.
    const TableRef table = keys.front().table;
    const std::vector<const KeyColumn*> tableKeys = KeysOf(table);
    if (!KeyValuesPresent(stmt, table, tableKeys)) return SQL_ERROR;
    if (deleteStmt == nullptr) {
        const std::string text =
            "DELETE FROM " + table.Sql() + " WHERE " + KeyCondition(tableKeys, table, "");
        deleteStmt = PrepareGenerated(stmt, text);
        if (deleteStmt == nullptr) {
            state = kChangeFailed;
            return SQL_ERROR;
        }
    }
    BindKeys(*deleteStmt, tableKeys, 0);
    return Run(*deleteStmt);
}

// Replaces `length` bytes at `start` of the target's working text with a condition that names the
// current row by the keys of all its tables, binding copies of the key values after the target's
// highest bound parameter.
bool RowUpdater::SpliceKeyCondition(Statement& target, size_t start, size_t length) {
    // A non-zero result can come without a posted error (SQL_NO_DATA_FOUND for a row already
    // changed), so a record is posted here when none is.
    if (LoadKeyValues(stateRow) != 0) {
        if (!owner->diagnostics.hasError) {
            owner->PostGeneralError(
                DrvString("The cursor's current row was already updated or deleted"));
        }
        return false;
    }
    // Every table's keys go into the condition, so one NULL key of any table refuses the whole
    // splice.
    for (const KeyColumn& key : keys) {
        if (key.valueNull) {
            PostFormatted(*owner, "The row has no key value for table '%s'", key.table.name.CStr());
            return false;
        }
    }
    if (target.positionedKeys == nullptr)
        target.positionedKeys = std::make_unique<PositionedKeys>();
    PositionedKeys& held = *target.positionedKeys;
    // The target keeps a share of this row's mark.
    held.rowMarks.push_back(rowMark);

    // The tables in the order their keys were found, each with its keys' condition.
    std::vector<TableRef> tables;
    for (const KeyColumn& key : keys) {
        if (std::find(tables.begin(), tables.end(), key.table) == tables.end()) {
            tables.push_back(key.table);
        }
    }
    // If the target already has 2 bound parameters, the key values become parameters 3, 4 and on,
    // in the order their ?s appear.
    int32_t p = target.params.HighestBound();
    std::string condition = " (";
    for (size_t t = 0; t < tables.size(); ++t) {
        const std::vector<const KeyColumn*> tableKeys = KeysOf(tables[t]);
        condition +=
            (t == 0 ? " " : " and ") + KeyCondition(tableKeys, tables[t], tables[t].Sql() + ".");
        for (const KeyColumn* key : tableKeys) {
            // The target keeps its own copy: it must not read this cursor's buffers, which the
            // next fetch changes and the cursor's end frees.
            held.values.emplace_back(key->valueBuffer.data());
            BindParam(target, ++p, held.values.back().data(), SQL_C_CHAR,
                      static_cast<SQLSMALLINT>(key->sqlType), 0, 0, nullptr, true);
        }
    }
    condition += " ) ";

    const std::string_view text(target.workingText.CStr(),
                                static_cast<size_t>(target.workingText.Length()));
    const std::string spliced = std::string(text.substr(0, start)) + condition +
                                std::string(text.substr(std::min(text.size(), start + length)));
    target.workingText = DrvString(spliced.c_str(), static_cast<int32_t>(spliced.size()));
    return true;
}

// Created on first use and owned by the statement; later calls return the same updater with its
// keys and cached statements.
RowUpdater& GetRowUpdater(Statement& statement) {
    if (statement.rowUpdater == nullptr) {
        statement.rowUpdater = std::make_unique<RowUpdater>(&statement);
    }
    return *statement.rowUpdater;
}

}  // namespace quill
