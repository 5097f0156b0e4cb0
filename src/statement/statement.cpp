#include "statement/statement.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "connection/connection.h"
#include "connection/remote_error.h"
#include "driver/trace_log.h"
#include "protocol/zepq_stmt.h"
#include "statement/row_updater.h"

namespace quill {

namespace {

// New capacity for slot n of an array that already has capacity slots.
int32_t GrownCapacity(int32_t capacity, int32_t n) {
    return capacity + std::max(20, n - capacity + 10);
}

}  // namespace

Statement::Statement(Connection* connection, int32_t columnSlots) : connection(connection) {
    magic = kHandleMagic;
    if (columnSlots > 0) {
        columns = std::make_unique<ColumnDescriptor[]>(static_cast<size_t>(columnSlots));
        columnCapacity = columnSlots;
    }
    // Last, so that a failure before it leaves nothing in the list.
    if (connection != nullptr) connection->AddStatement(this);
}

Statement::~Statement() {
    magic = 0;
    ReleaseRemote();
    ResetAll();
    if (connection != nullptr) connection->RemoveStatement(this);
    // The arrays and texts go with their members.
}

Statement* Statement::Allocate(Connection* connection, int32_t columnSlots) {
    auto statement = std::make_unique<Statement>(connection, columnSlots);
    RegisterHandle(static_cast<HandleObject*>(statement.get()), HandleKind::kStatement);
    return statement.release();
}

void Statement::Destroy(Statement* statement) noexcept {
    if (statement == nullptr) return;
    UnregisterHandle(static_cast<HandleObject*>(statement));
    statement->magic = 0;
    try {
        delete statement;
    } catch (...) {
        TraceLine("\tODBC Driver: Unable to delete statement");
    }
}

void Statement::PostError(const DrvString& state, const DrvString& text) {
    diagnostics.PostError(state, text);
}

void Statement::PostGeneralError(const DrvString& text) {
    diagnostics.PostGeneralError(text);
}

bool Statement::ReportRemoteError() {
    if (connection == nullptr) return false;
    return quill::ReportRemoteError(connection->lock, connection->poolBarred,
                                    connection->serverConnection, connection->diagnostics,
                                    &diagnostics, remote);
}

std::unique_lock<std::recursive_mutex> Statement::LockConnection() {
    if (connection == nullptr) return {};
    return std::unique_lock<std::recursive_mutex>(connection->lock);
}

void Statement::CloseCursor() {
    getDataColumn = -1;
    chunkHandle = -1;
    pieceTotal = -1;
    pieceOffset = 0;
    rowCursor = nullptr;
    std::free(pieceBuffer);
    pieceBuffer = nullptr;
    pieceCType = 0;
    pieceCarryLength = 0;
    std::free(rowBuffer);
    rowBuffer = nullptr;
    if (rowUpdater != nullptr) rowUpdater->ResetRow();
    currentRow.Clear();
    rowsInBuffer = 0;
}

void Statement::ResetResult() {
    CloseCursor();
    columnCount = -1;
}

void Statement::ResetAll() {
    DestroyRowUpdater();
    CloseCursor();
    rowsPending = false;
    columnCount = -1;
    rowNumber = 0;
    rowCursor = nullptr;
    prepared = false;
    localResult = false;
    diagnostics.Clear();
    sqlText.Clear();
    workingText.Clear();
}

void Statement::SetPrepared(bool flag) {
    if (prepared == flag || localResult) return;
    ResetResult();
    prepared = flag;
    workingText = sqlText;
    DestroyRowUpdater();
}

void Statement::ReleaseRemote() {
    auto hold = LockConnection();
    if (remote != nullptr && connection != nullptr && connection->connected) {
        ZePQstmt_Free(remote);
    }
    remote = nullptr;
}

void Statement::DestroyRowUpdater() {
    // Moved out first: destroying it may come back to this statement (its key parameters).
    std::unique_ptr<RowUpdater> updater = std::move(rowUpdater);
}

void Statement::Close() {
    auto hold = LockConnection();
    CloseCursor();
    cursorName.Clear();
    if (remote != nullptr) ZePQstmt_Close(remote);
}

void Statement::Unbind() {
    for (int32_t n = 1; n <= boundCapacity; ++n) {
        BoundColumn& slot = BoundSlot(n);
        slot.bound = false;
        slot.buffer = nullptr;
    }
}

void Statement::ResetParams() {
    auto hold = LockConnection();
    int32_t highest = 0;
    for (int32_t n = paramCapacity; n >= 1; --n) {
        if (Param(n).bound) {
            highest = n;
            break;
        }
    }
    if (remote != nullptr) {
        for (int32_t n = 1; n <= highest; ++n) {
            if (Param(n).bound) ZePQstmt_SetParamType(remote, n, 0);
        }
    }
    for (int32_t n = 1; n <= highest; ++n) {
        ParamBinding& slot = Param(n);
        slot.bound = false;
        slot.buffer = nullptr;
        slot.needsData = false;
        slot.receiving = false;
        slot.keyParam = false;
    }
}

void Statement::GrowColumns(int32_t n) {
    if (n <= columnCapacity) return;
    const int32_t capacity = GrownCapacity(columnCapacity, n);
    auto grown = std::make_unique<ColumnDescriptor[]>(static_cast<size_t>(capacity));
    for (int32_t i = 0; i < columnCapacity; ++i) grown[i] = std::move(columns[i]);
    columns = std::move(grown);
    columnCapacity = capacity;
}

void Statement::GrowBoundColumns(int32_t n) {
    if (n <= boundCapacity) return;
    const int32_t capacity =
        boundCapacity == 0 ? std::max(n + 20, 25) : GrownCapacity(boundCapacity, n);
    auto grown = std::make_unique<BoundColumn[]>(static_cast<size_t>(capacity));
    for (int32_t i = 0; i < boundCapacity; ++i) {
        if (boundColumns[i].bound) grown[i] = boundColumns[i];
    }
    boundColumns = std::move(grown);
    boundCapacity = capacity;
}

void Statement::GrowParams(int32_t n) {
    if (n <= paramCapacity) return;
    const int32_t capacity =
        paramCapacity == 0 ? std::max(n + 5, 25) : GrownCapacity(paramCapacity, n);
    auto grown = std::make_unique<ParamBinding[]>(static_cast<size_t>(capacity));
    for (int32_t i = 0; i < paramCapacity; ++i) {
        if (!params[i].bound) continue;
        grown[i] = params[i];
        grown[i].needsData = false;
        grown[i].receiving = false;
    }
    params = std::move(grown);
    paramCapacity = capacity;
}

}  // namespace quill
