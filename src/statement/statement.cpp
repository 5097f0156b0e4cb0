/*
 * Builds, resets and tears down the Statement behind an ODBC statement handle. The constructor
 * joins the connection's statement list, Allocate then registers the handle, and Destroy
 * unregisters it before deleting. The resets are layered: CloseCursor drops pieces, rows, rowset
 * and the updater's current row; ResetResult adds the description; ResetAll also ends multiple
 * results, destroys the row updater and clears diagnostics and texts. Work on the remote statement
 * takes the connection's lock first.
 */
#include "statement/statement.h"

#include "statement/multiple_results.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "connection/connection.h"
#include "connection/remote_error.h"
#include "driver/text/row_text.h"
#include "driver/trace_log.h"
#include "protocol/zepq_stmt.h"
#include "statement/fetch.h"
#include "statement/positioned_text.h"
#include "statement/row_updater.h"

namespace quill {

Statement::Statement(Connection* connection, int32_t columnSlots)
    : connection(connection), description(columnSlots > 0 ? columnSlots : 0) {
    // Set before the statement joins the connection's list; the destructor and Destroy set it back
    // to 0.
    magic = kHandleMagic;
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
    // If registering throws, the unique_ptr deletes the statement and its destructor leaves the
    // connection's list again; release comes only after registration succeeded.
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
    // An empty unique_lock owns no mutex, so callers can hold the result whether or not there is a
    // connection.
    if (connection == nullptr) return {};
    return std::unique_lock<std::recursive_mutex>(connection->lock);
}

void Statement::CloseCursor() {
    pieces.Reset();
    rows.Clear();
    rowset.Forget();
    // The updater's key values belong to the rows just dropped.
    if (rowUpdater != nullptr) rowUpdater->ResetRow();
}

void Statement::ResetResult() {
    CloseCursor();
    description.Forget();
}

void Statement::ResetAll() {
    EndMultipleResults(*this);
    multiple.parts.clear();
    DestroyRowUpdater();
    CloseCursor();
    rowsPending = false;
    description.Forget();
    rows.Reset();
    prepared = false;
    localResult = false;
    diagnostics.Clear();
    sqlText.Clear();
    workingText.Clear();
}

void Statement::OpenDriverResult(std::string_view text) {
    CloseCursor();
    StartResult(*this);
    // Copied with a terminating zero into a malloc block that the row block takes over.
    MallocBlock block(static_cast<char*>(std::malloc(text.size() + 1)));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block.get(), text.data(), text.size());
    block.get()[text.size()] = '\0';
    // Each framed row starts with rowtext::kRowStart, so counting it gives the row count; e.g.
    // three row starts install 3 rows.
    const auto count = std::count(text.begin(), text.end(), rowtext::kRowStart);
    rows.Install(std::move(block), static_cast<int32_t>(count));
    // With localResult set, SetPrepared leaves this result alone.
    prepared = true;
    rowsPending = true;
    localResult = true;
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
    EndMultipleResults(*this);
    ReleaseResultRemotes(*this);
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
    EndMultipleResults(*this);
    CloseCursor();
    cursorName.Clear();
    // Closed, not freed: remote stays set.
    if (remote != nullptr) ZePQstmt_Close(remote);
}

void Statement::Unbind() {
    boundColumns.UnbindAll();
}

void Statement::ResetParams() {
    auto hold = LockConnection();
    // Read before unbinding; each bound parameter up to the highest gets its server type cleared
    // to 0.
    const int32_t highest = params.HighestBound();
    if (remote != nullptr) {
        for (int32_t n = 1; n <= highest; ++n) {
            if (params.IsBound(n)) ZePQstmt_SetParamType(remote, n, 0);
        }
    }
    params.UnbindAll();
}

}  // namespace quill
