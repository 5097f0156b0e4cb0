#include "statement/execution.h"

#include <mutex>

#include "connection/connection.h"
#include "driver/trace_log.h"
#include "protocol/zepq_settings.h"
#include "protocol/zepq_stmt.h"
#include "statement/fetch.h"
#include "statement/multiple_results.h"
#include "statement/parameters.h"
#include "statement/positioned_text.h"
#include "statement/statement.h"
#include "types/type_map.h"

namespace quill {

namespace {

// Sends the values that the parameter record marks as kept elsewhere because they clash with the
// framing, then runs the execution unless the application's own data at execution must come
// first. Called once the remote statement has kept the record (ZePQstmt_Execute answered 2).
void SendFramedValues(ZePQstmt* remote, const ParamRow& row) {
    for (const auto& [number, text] : row.framed) {
        if (ZePQstmt_PutChunk(remote, number, text.data(), static_cast<int32_t>(text.size()),
                              false) != ZEPQ_STMTSTATUS_NEEDDATA) {
            return;  // the status says why; the kept execution does not run
        }
    }
    if (!row.applicationDelayed) ZePQstmt_Resume(remote);
}

// One execution: whether it waits for the application's data, and what the remote statement
// holds afterwards. Under the connection's lock.
struct Executed {
    bool needsData = false;
    RemoteOutcome outcome = RemoteOutcome::kFailed;
};

Executed Execute(Statement& statement) {
    Executed result;
    // A statement whose remote statement went with a disconnect is prepared again.
    if (!statement.prepared || statement.remote == nullptr) {
        if (!PrepareStatement(statement)) return result;
    }
    // A statement positioned on a cursor's row acts on that row only while the cursor is there.
    if (!PositionedRowsCurrent(statement)) return result;
    ParamRow row;
    const int32_t n = BuildParamRow(statement, row);
    if (n < 0) return result;

    if (n > 0 && row.applicationDelayed) {
        result.needsData = true;
        TraceLine("\tParams include delayed data");
    }
    const bool delayed = n > 0 && (row.applicationDelayed || !row.framed.empty());
    // A static cursor's result is kept readable at any position.
    ZePQstmt_SetScrollable(statement.remote, statement.cursorType == SQL_CURSOR_STATIC);
    const int32_t status =
        ZePQstmt_Execute(statement.remote, n > 0 ? row.record.c_str() : nullptr, delayed);
    if (status == ZEPQ_STMTSTATUS_NEEDDATA && !row.framed.empty()) {
        SendFramedValues(statement.remote, row);
    }
    result.outcome = ReadOutcome(statement);
    return result;
}

// The outcome of an execution that left rows, after the remote statement said whether their
// columns are still those described before. When they are not, the description goes, so that
// every column is read by the new one (a "SELECT *" over a table whose columns were dropped and
// added again would otherwise deliver each value under another column's name and type).
ExecOutcome RowsOutcome(Statement& statement) {
    ZePQstmt* remote = statement.remote;
    if (remote == nullptr || remote->reshaped == 0) return ExecOutcome::kRows;
    statement.description.Forget();
    statement.PostError(DrvString("01000"),
                        DrvString("The result's columns changed since they were described (a "
                                  "table was altered); they are described again"));
    return ExecOutcome::kRowsReshaped;
}

}  // namespace

bool PrepareStatement(Statement& statement) {
    Connection& connection = *statement.connection;
    std::lock_guard<std::recursive_mutex> guard(connection.lock);
    if (!connection.connected || connection.serverConnection == nullptr) {
        connection.PostGeneralError(DrvString("Not connected"));
        return false;
    }
    // New text replaces whatever result the statement held, a driver-built one included, and the
    // working text starts again from the application's text.
    statement.localResult = false;
    statement.SetPrepared(false);
    if (statement.remote == nullptr) {
        statement.remote = ZePQstmt_New(connection.serverConnection);
        if (statement.remote == nullptr) {
            if (!statement.ReportRemoteError()) {
                statement.PostGeneralError(DrvString("Statement Allocation Error"));
            }
            return false;
        }
        // A statement that lost its remote statement with a disconnect keeps its bindings.
        for (int32_t n = 1; n <= statement.params.Capacity(); ++n) {
            const ParamBinding& slot = statement.params.Slot(n);
            if (slot.bound) {
                ZePQstmt_SetParamType(statement.remote, n,
                                      SqlTypeToParamOid(static_cast<SQLSMALLINT>(slot.sqlType)));
            }
        }
    }
    if (statement.workingText.IsNull()) return true;  // stays unprepared

    if (!RewritePositioned(statement)) return false;
    // A text of several statements runs them one by one: its own remote statement carries the
    // first (and describes it before the execution).
    EndMultipleResults(statement);
    statement.multiple.parts =
        SplitStatements(std::string_view(statement.workingText.CStr(),
                                         static_cast<size_t>(statement.workingText.Length())),
                        ZePQconn_StringRules(connection.serverConnection));
    ZePQstmt_SetText(statement.remote, statement.multiple.parts.empty()
                                           ? statement.workingText.CStr()
                                           : statement.multiple.parts.front().c_str());
    if (statement.ReportRemoteError()) return false;
    statement.SetPrepared(true);
    return true;
}

namespace {

// Notices that arrived before this execution (a COMMIT's warning, a pooled connection's past)
// are not this statement's.
void ForgetServerNotices(Connection& connection) {
    char ignored[8];
    if (connection.serverConnection != nullptr) {
        ZePQconn_TakeNotice(connection.serverConnection, ignored, sizeof ignored);
    }
}

}  // namespace

RunningExecution::RunningExecution(Statement& statement)
    : statement_(statement),
      server_(statement.connection != nullptr ? statement.connection->serverConnection : nullptr) {
    if (server_ == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(statement_.cancelLock);
        statement_.runningCancel = server_->cancel;
        statement_.cancelRequested = false;
    }
    ZePQconn_SetTimeout(server_, statement_.queryTimeout);
}

RunningExecution::~RunningExecution() {
    if (server_ == nullptr) return;
    ZePQconn_SetTimeout(server_, 0);
    std::lock_guard<std::mutex> hold(statement_.cancelLock);
    statement_.runningCancel = nullptr;
}

void RunningExecution::NameCancellation() {
    if (server_ == nullptr || !statement_.diagnostics.hasError ||
        !statement_.diagnostics.errorState.Equals("57014")) {
        return;
    }
    bool requested = false;
    {
        std::lock_guard<std::mutex> hold(statement_.cancelLock);
        requested = statement_.cancelRequested;
    }
    if (ZePQconn_TimedOut(server_)) {
        statement_.diagnostics.errorState = DrvString("HYT00");
    } else if (requested) {
        statement_.diagnostics.errorState = DrvString("HY008");
    }
}

CancelOutcome CancelRunningStatement(Statement& statement) {
    // Held while the request is sent: the execution cannot end and its connection be closed
    // (which frees the request) meanwhile.
    std::lock_guard<std::mutex> hold(statement.cancelLock);
    if (statement.runningCancel == nullptr) return CancelOutcome::kNothingRunning;
    statement.cancelRequested = true;
    return ZePQconn_SendCancel(statement.runningCancel) ? CancelOutcome::kSent
                                                        : CancelOutcome::kNotSent;
}

bool PostServerNotice(Statement& statement) {
    if (statement.connection == nullptr) return false;
    auto hold = statement.LockConnection();
    char notice[sizeof ZePQconn::notice];
    if (!ZePQconn_TakeNotice(statement.connection->serverConnection, notice, sizeof notice)) {
        return false;
    }
    statement.PostError(DrvString("01000"), DrvString(notice));
    return true;
}

ExecOutcome RunStatement(Statement& statement) {
    Connection& connection = *statement.connection;
    std::lock_guard<std::recursive_mutex> guard(connection.lock);
    connection.diagnostics.hasError = false;
    ForgetServerNotices(connection);
    statement.rowsPending = false;
    statement.localResult = false;
    // Rows still held from an earlier execution must not be read as rows of this one.
    statement.CloseCursor();
    StartResult(statement);
    RunningExecution running(statement);
    if (!statement.prepared || statement.remote == nullptr) {
        if (!PrepareStatement(statement)) return ExecOutcome::kFailed;
    }
    if (!statement.multiple.parts.empty()) {
        // Every part is prepared afresh, the first one too: its columns are described again,
        // as a table it reads may have changed since the last execution.
        statement.description.Forget();
        const ExecOutcome outcome = RunStatements(statement);
        if (outcome == ExecOutcome::kFailed) running.NameCancellation();
        if (outcome == ExecOutcome::kRows) statement.rowsPending = true;
        return outcome;
    }
    const Executed executed = Execute(statement);
    if (executed.outcome == RemoteOutcome::kFailed) {
        running.NameCancellation();
        return ExecOutcome::kFailed;
    }
    // An execution waiting for data may still find the rows of the result it replaces.
    if (executed.outcome == RemoteOutcome::kRows) statement.rowsPending = true;
    if (executed.needsData) return ExecOutcome::kNeedData;
    return executed.outcome == RemoteOutcome::kRows ? RowsOutcome(statement) : ExecOutcome::kDone;
}

bool EndDataAtExecution(Statement& statement) {
    if (!statement.params.AwaitingData()) return false;
    statement.params.StartExecution();
    if (statement.connection != nullptr && statement.remote != nullptr) {
        auto hold = statement.LockConnection();
        ZePQstmt_AbandonDelayed(statement.remote);
    }
    return true;
}

ExecOutcome ContinueAfterData(Statement& statement) {
    Connection& connection = *statement.connection;
    std::lock_guard<std::recursive_mutex> guard(connection.lock);
    StartResult(statement);
    statement.rowsPending = false;
    statement.localResult = false;
    ForgetServerNotices(connection);
    if (statement.remote == nullptr) {
        statement.PostGeneralError(DrvString("Not connected"));
        return ExecOutcome::kFailed;
    }
    RunningExecution running(statement);
    if (AnyParamPutAsNull(statement)) {
        // The kept record marks that parameter as data to come: run with one that says NULL.
        ParamRow row;
        if (BuildFinalParamRow(statement, row) < 0) return ExecOutcome::kFailed;
        ZePQstmt_Execute(statement.remote, row.record.empty() ? nullptr : row.record.c_str(),
                         false);
    } else {
        ZePQstmt_Resume(statement.remote);
    }
    switch (ReadOutcome(statement)) {
        case RemoteOutcome::kRows:
            statement.rowsPending = true;
            return RowsOutcome(statement);
        case RemoteOutcome::kDone:
            return ExecOutcome::kDone;
        case RemoteOutcome::kFailed:
            break;
    }
    running.NameCancellation();
    return ExecOutcome::kFailed;
}

RemoteOutcome ReadOutcome(Statement& statement) {
    auto hold = statement.LockConnection();
    const ZePQstmt* remote = statement.remote;
    if (remote == nullptr) return RemoteOutcome::kFailed;
    switch (remote->status) {
        case ZEPQ_STMTSTATUS_PREPARED:
            return RemoteOutcome::kDone;
        case ZEPQ_STMTSTATUS_EXECUTED:
            return remote->kind == kZePQKindRows ? RemoteOutcome::kRows : RemoteOutcome::kDone;
        default:
            statement.ReportRemoteError();
            return RemoteOutcome::kFailed;
    }
}

}  // namespace quill
