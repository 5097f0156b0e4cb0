#pragma once

#include <cstdint>

// Taking a statement from SQL text to an executed remote statement. Each function holds the
// statement's connection lock for its whole run, so the statements of one connection never use
// the server connection at the same time, and returns what the run left for the statement: no
// side channel on the connection carries it.
namespace quill {

class Statement;
struct ZePQconn;

// What the statement's remote statement holds after a server operation.
enum class RemoteOutcome : uint8_t {
    kDone,    // prepared or executed; no rows to read
    kRows,    // executed, rows may be read
    kFailed,  // failed; the record is posted where the server layer named an error
};

// What an execution started by the application left.
enum class ExecOutcome : uint8_t {
    kDone,          // ran; no rows to read
    kRows,          // ran; rows may be fetched (rowsPending is set)
    kRowsReshaped,  // as kRows, but the columns changed since described: dropped, and warned
    kNeedData,      // waits for the application's data at execution (SQLParamData, SQLPutData)
    kFailed,        // failed; the record is posted
};

// Hands the statement's working text (escapes and positioned clauses rewritten) to its remote
// statement, creating that first. Nothing reaches the server. False when the connection is not
// connected ("Not connected" on the connection) or the remote statement reports an error (on the
// statement). The statement must have a connection.
bool PrepareStatement(Statement& statement);

// Prepares when needed, converts the bound parameters and executes, after clearing the
// connection's record and the rows of an earlier execution. The statement must have a
// connection.
ExecOutcome RunStatement(Statement& statement);

// Runs the execution that waited for data at execution, once the last piece is sent. kNeedData
// is never returned.
ExecOutcome ContinueAfterData(Statement& statement);

// Marks a server operation of the statement (an execution, a fetch from its cursor) as running
// for its whole life, which must lie under the connection's lock: SQLCancel may cancel it from
// another thread, and the statement's query timeout bounds its exchanges. A failure the server
// reports because of either gets the ODBC state that says so from NameCancellation: "HY008" when
// it was asked to cancel, "HYT00" when the time ran out (the record keeps the server's text).
class RunningExecution {
public:
    explicit RunningExecution(Statement& statement);
    ~RunningExecution();
    RunningExecution(const RunningExecution&) = delete;
    RunningExecution& operator=(const RunningExecution&) = delete;

    void NameCancellation();

private:
    Statement& statement_;
    ZePQconn* server_;
};

// Asks the server to cancel the statement's execution when one is running (from any thread).
// Nothing happens for a statement that is not executing.
enum class CancelOutcome : uint8_t { kNothingRunning, kSent, kNotSent };
CancelOutcome CancelRunningStatement(Statement& statement);

// Ends a data-at-execution sequence the application cancels: the parameters stop waiting and
// nothing of the execution runs or stays behind. False when no sequence was under way.
bool EndDataAtExecution(Statement& statement);

// Posts the last notice or warning the server sent since the execution began (RAISE NOTICE,
// WARNING) as a "01000" record on the statement; true when one was posted, so that the caller
// returns SQL_SUCCESS_WITH_INFO. Only for an execution that succeeded: a failure's record wins.
bool PostServerNotice(Statement& statement);

// The outcome the remote statement's status stands for; a failure is reported on the statement.
// kFailed for a statement without a remote statement.
RemoteOutcome ReadOutcome(Statement& statement);

}  // namespace quill
