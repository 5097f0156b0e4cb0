/*
 * Carries the application's parameters to the remote statement: BindParam records each binding and
 * sets its parameter type on the remote statement, and PackParams turns the bindings into one
 * framed text record. For data at execution, BuildParamRow marks the parameters needing data and
 * leaves a placeholder for each. NextParamNeedingData then hands them out one at a time, and
 * PutParamData sends each piece to the server as a chunk. BuildFinalParamRow packs the record
 * again, with NULL for pieces given as SQL_NULL_DATA. While a cursor's row updater waits for data,
 * these calls go to the statement it generated.
 */
#include "statement/parameters.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "connection/connection.h"
#include "driver/text/row_text.h"
#include "protocol/zepq_stmt.h"
#include "statement/row_updater.h"
#include "statement/statement.h"
#include "types/type_map.h"
#include "types/value_convert.h"

namespace quill {

namespace {

// Row updater states met while it forwards the data at execution of its generated statement.
constexpr int32_t kRowChanged = RowUpdater::kRowChanged;             // a delete finished
constexpr int32_t kRowUpdatedLater = RowUpdater::kUpdatedAfterData;  // an update finished
constexpr int32_t kRowAwaitingData = RowUpdater::kAwaitingData;      // waits for data

// SQL_LEN_DATA_AT_EXEC(n) gives SQL_LEN_DATA_AT_EXEC_OFFSET minus n, so SQL_LEN_DATA_AT_EXEC(10)
// is -110, which is at or below the offset of -100.
bool IsDataAtExec(SQLLEN length) {
    return length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// SQL_C_DEFAULT stands for the C type that goes with the parameter's SQL type.
SQLSMALLINT EffectiveCType(const ParamBinding& slot) {
    const auto cType = static_cast<SQLSMALLINT>(slot.cType);
    return cType == SQL_C_DEFAULT ? DefaultCType(static_cast<SQLSMALLINT>(slot.sqlType)) : cType;
}

// The format takes one %d, and snprintf cuts the message at 159 characters.
void PostNumbered(Statement& statement, const char* format, int32_t n) {
    char text[160];
    std::snprintf(text, sizeof text, format, n);
    statement.PostGeneralError(DrvString(text));
}

// The data-at-execution parameter of the statement that a cursor's row updater generated for a
// positioned update or delete, while that statement waits for its data.
int32_t ForwardNextParam(Statement& statement, Statement*& owner) {
    RowUpdater* updater = statement.rowUpdater.get();
    // Returns -1 when no row updater is waiting for data, and the updater's state stays as it was.
    if (updater == nullptr || updater->current == nullptr || updater->state != kRowAwaitingData) {
        return -1;
    }
    Statement* generated = updater->current;
    owner = generated;
    // On a positive k, owner now names the generated statement, so the application's next
    // SQLPutData is forwarded there.
    const int32_t k = NextParamNeedingData(*generated, owner);
    if (k > 0) return k;
    // Once the generated statement needs nothing more, its finished state depends on whether it is
    // the updater's delete statement or its update statement.
    updater->state = generated == updater->deleteStmt.get() ? kRowChanged : kRowUpdatedLater;
    return k;
}

// The piece goes to the row updater's generated statement; SQL_ERROR without a record when it has
// none waiting.
SQLRETURN ForwardPutData(Statement& statement, SQLPOINTER data, SQLLEN length) {
    RowUpdater* updater = statement.rowUpdater.get();
    // Callers reach this only when the statement has a row updater, so only its current statement
    // and state are checked.
    if (updater->current == nullptr || updater->state != kRowAwaitingData) return SQL_ERROR;
    const SQLRETURN rc = PutParamData(*updater->current, data, length);
    // The generated statement has no handle the application could ask.
    if (rc == SQL_ERROR) statement.diagnostics = updater->current->diagnostics;
    return rc;
}

}  // namespace

bool BindParam(Statement& statement, int32_t ipar, void* buffer, SQLSMALLINT cType,
               SQLSMALLINT sqlType, SQLULEN columnSize, SQLLEN bufferLength, SQLLEN* lengthPtr,
               bool keyParam) {
    // Parameter numbers start at 1; zero or a negative number binds nothing.
    if (ipar < 1) return false;
    statement.params.Grow(ipar);
    if (!keyParam && statement.params.IsBound(ipar) && statement.params.Slot(ipar).keyParam) {
        // The application's parameter takes this number: the key parameters from here on move up
        // by one, the highest first.
        const int32_t highest = statement.params.HighestBound();
        // Example: key parameters bound at 2 and 3, and the application binds 2: key 3 moves to 4,
        // then key 2 moves to 3, then slot 2 takes the application's binding. Going highest first
        // means no key is overwritten before it has moved.
        for (int32_t k = highest; k >= ipar; --k) {
            // The slot is copied, not referenced, because the recursive bind grows the slots. The
            // recursive call passes keyParam true, so it never shifts again.
            const ParamBinding key = statement.params.Slot(k);
            if (!key.bound || !key.keyParam) continue;
            BindParam(statement, k + 1, key.buffer, static_cast<SQLSMALLINT>(key.cType),
                      static_cast<SQLSMALLINT>(key.sqlType), key.columnSize, key.bufferLength,
                      key.lengthPtr, true);
        }
        // The parameter numbering has changed, so the statement is marked as not prepared.
        statement.SetPrepared(false);
    }

    statement.params.Bind(ipar, ParamBinding{.bound = true,
                                             .buffer = buffer,
                                             .cType = cType,
                                             .sqlType = sqlType,
                                             .columnSize = columnSize,
                                             .bufferLength = bufferLength,
                                             .lengthPtr = lengthPtr,
                                             .keyParam = keyParam});

    auto hold = statement.LockConnection();
    Connection* connection = statement.connection;
    // A remote statement is created on the first bind if the connection has a server connection,
    // so the parameter's type can be set before execution.
    if (statement.remote == nullptr && connection != nullptr &&
        connection->serverConnection != nullptr) {
        statement.remote = ZePQstmt_New(connection->serverConnection);
    }
    if (statement.remote != nullptr) {
        ZePQstmt_SetParamType(statement.remote, ipar, SqlTypeToParamOid(sqlType));
    }
    return true;
}

bool ClashesWithFraming(std::string_view text) {
    // Values that the record could misread are kept out of it: text starting with the elsewhere
    // marker, text that is exactly the NULL marker, or text holding any character from kRowStart
    // through kValueEnd.
    if (text.empty()) return false;
    if (text[0] == rowtext::kElsewhere) return true;
    if (text.size() == 1 && text[0] == rowtext::kNull) return true;
    for (char c : text) {
        if (c >= rowtext::kRowStart && c <= rowtext::kValueEnd) return true;
    }
    return false;
}

namespace {

// Converts the parameters the remote statement expects into one record. For an execution that
// starts (forExecution) the data-at-execution state of every slot starts afresh and those
// parameters are marked as needing data; for the execution that runs once their data are in,
// a parameter whose data were given as SQL_NULL_DATA goes as NULL.
int32_t PackParams(Statement& statement, ParamRow& row, bool forExecution) {
    // The record is kRowStart, then kValueStart, the value and kValueEnd for each marker, then
    // kRowEnd. Returns -1 on failure with row emptied, or the marker count.
    row = ParamRow{};
    if (statement.remote == nullptr) return -1;
    if (forExecution) statement.params.StartExecution();
    const int32_t n = statement.remote->markerCount;
    if (n < 1) return n;

    std::string& record = row.record;
    record += rowtext::kRowStart;
    for (int32_t i = 1; i <= n; ++i) {
        if (!statement.params.IsBound(i)) {
            PostNumbered(statement, "Parameter %d is needed, but is not yet bound.", i);
            row = ParamRow{};
            return -1;
        }
        const ParamBinding& slot = statement.params.Slot(i);
        record += rowtext::kValueStart;
        // Only on the final pass; a starting execution resets the slots, so an earlier
        // SQL_NULL_DATA does not carry over.
        if (!forExecution && slot.nullData) {
            record += rowtext::kNull;
            record += rowtext::kValueEnd;
            continue;
        }
        // A binding without a length pointer is read as null-terminated.
        const SQLLEN length = slot.lengthPtr != nullptr ? *slot.lengthPtr : SQL_NTS;
        std::optional<std::string> text;
        const ConvertStatus status =
            ConvertFromC(EffectiveCType(slot), static_cast<SQLSMALLINT>(slot.sqlType),
                         slot.columnSize, slot.buffer, length, text);
        if (status == ConvertStatus::kEmbeddedZero) {
            PostNumbered(statement,
                         "Parameter %d holds a zero byte inside its length; character data "
                         "cannot carry one.",
                         i);
            row = ParamRow{};
            return -1;
        }
        if (status != ConvertStatus::kOk) {
            PostNumbered(statement,
                         "Problem with data for parameter %d.  Could not convert to Postgres "
                         "data format.",
                         i);
            row = ParamRow{};
            return -1;
        }
        // A conversion that leaves no text stands for NULL.
        if (!text.has_value()) {
            record += rowtext::kNull;
        } else if (IsDataAtExec(length)) {
            if (forExecution) statement.params.MarkNeedsData(i);
            row.applicationDelayed = true;
            record += rowtext::kElsewhere;
        } else if (ClashesWithFraming(*text)) {
            record += rowtext::kElsewhere;
            row.framed.emplace_back(i, std::move(*text));
        } else {
            record += *text;
        }
        record += rowtext::kValueEnd;
    }
    record += rowtext::kRowEnd;
    return n;
}

}  // namespace

int32_t BuildParamRow(Statement& statement, ParamRow& row) {
    return PackParams(statement, row, true);
}

bool AnyParamPutAsNull(const Statement& statement) {
    // True when any bound slot took SQL_NULL_DATA through PutParamData, whose value goes as NULL
    // in the final record.
    for (int32_t i = 1; i <= statement.params.Capacity(); ++i) {
        const ParamBinding& slot = statement.params.Slot(i);
        if (slot.bound && slot.nullData) return true;
    }
    return false;
}

int32_t BuildFinalParamRow(Statement& statement, ParamRow& row) {
    return PackParams(statement, row, false);
}

int32_t NextParamNeedingData(Statement& statement, Statement*& owner) {
    owner = &statement;
    int32_t result = -1;
    for (int32_t k = 1; k <= statement.params.Capacity(); ++k) {
        const ParamBinding& slot = statement.params.Slot(k);
        // Slots are scanned only up to the first unbound one.
        if (!slot.bound) break;
        if (!slot.needsData) continue;
        // A slot marked as receiving has had its turn, so a call that finds it finishes its data.
        // Example: with parameters 1 and 3 needing data, the first call returns 1, and the second
        // finishes 1 and returns 3.
        if (!slot.receiving) {
            statement.params.MarkReceiving(k);
            return k;
        }
        // Its data are complete.
        statement.params.FinishData(k);
        result = 0;
    }
    // Returns 0 when at least one parameter finished and none is left. When none needed data, the
    // row updater's generated statement is asked instead.
    if (result >= 0) return result;
    return ForwardNextParam(statement, owner);
}

SQLRETURN PutParamData(Statement& statement, SQLPOINTER data, SQLLEN length) {
    int32_t k = 0;
    // The parameter that NextParamNeedingData last handed out is the first bound slot marked as
    // receiving.
    for (int32_t i = 1; i <= statement.params.Capacity(); ++i) {
        const ParamBinding& slot = statement.params.Slot(i);
        if (!slot.bound) break;
        if (slot.receiving) {
            k = i;
            break;
        }
    }
    if (length == SQL_NULL_DATA) {
        // Nothing is sent: the execution that runs once all data are in carries NULL for it.
        if (k > 0) {
            statement.params.MarkNullData(k);
        } else if (statement.rowUpdater != nullptr) {
            return ForwardPutData(statement, data, length);
        }
        return SQL_SUCCESS;
    }
    if (k == 0) {
        if (statement.rowUpdater != nullptr) return ForwardPutData(statement, data, length);
        statement.PostError(DrvString("HY010"), DrvString("No parameter found that needs data"));
        return SQL_ERROR;
    }

    const ParamBinding& slot = statement.params.Slot(k);
    const SQLSMALLINT cType = EffectiveCType(slot);
    const auto sqlType = static_cast<SQLSMALLINT>(slot.sqlType);
    const char* bytes = static_cast<const char*>(data);
    SQLLEN size = -1;
    bool binary = false;
    std::optional<std::string> converted;
    // Character and binary pieces go as they are; a null pointer with SQL_NTS counts as 0 bytes.
    if (cType == SQL_C_CHAR || cType == SQL_C_BINARY) {
        if (length == SQL_NTS) {
            size = bytes != nullptr ? static_cast<SQLLEN>(std::strlen(bytes)) : 0;
        } else if (length >= 0 && (bytes != nullptr || length == 0)) {
            size = length;
        }
        // Binary goes as bytes unless the SQL type's default C type is character.
        binary = cType == SQL_C_BINARY && DefaultCType(sqlType) != SQL_C_CHAR;
    } else if (ConvertFromC(cType, sqlType, 0, data, length, converted) == ConvertStatus::kOk &&
               converted.has_value()) {
        bytes = converted->data();
        size = static_cast<SQLLEN>(converted->size());
    }
    // Size stays -1 for a negative length other than SQL_NTS, or for a null pointer with a nonzero
    // length, and a chunk's size must fit in int32.
    if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
        statement.PostGeneralError(DrvString("Error converting data for parameter."));
        return SQL_ERROR;
    }

    auto hold = statement.LockConnection();
    if (statement.remote == nullptr || statement.connection == nullptr) {
        statement.PostGeneralError(DrvString("Not connected"));
        return SQL_ERROR;
    }
    ZePQstmt_PutChunk(statement.remote, k, bytes, static_cast<int32_t>(size), binary);
    // ReportRemoteError is true when it posted the remote statement's error.
    return statement.ReportRemoteError() ? SQL_ERROR : SQL_SUCCESS;
}

}  // namespace quill
