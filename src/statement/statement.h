#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "driver/diagnostics.h"
#include "driver/handles.h"
#include "driver/text/drv_string.h"
#include "statement/bindings.h"
#include "statement/fetch_batch.h"
#include "statement/fetch_rowset.h"
#include "statement/multiple_results.h"
#include "statement/piece_reader.h"
#include "statement/result_description.h"
#include "statement/row_block.h"

struct pg_cancel;

// The object behind an ODBC statement handle: the SQL text, the parameter and column bindings,
// the description and rows of the open result, one diagnostic record, a cursor name with its two
// cursor options, and at most one remote statement that carries it on the server.
namespace quill {

class Connection;
class RowUpdater;
struct PositionedKeys;
struct ZePQstmt;

class Statement : public HandleObject {
public:
    // Descriptor slots of a statement allocated by the application.
    static constexpr int32_t kApplicationColumnSlots = 25;

    // Builds a statement of connection (null only for a statement allocated without one) with
    // columnSlots empty descriptors, and adds it to the connection's statement list. The handle
    // is not registered: Allocate does that once the object is complete.
    Statement(Connection* connection, int32_t columnSlots);
    // Gives the remote statement back, drops the result and the texts, and leaves the
    // connection's statement list. Never called directly: use Destroy.
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Builds a statement and registers its handle. Throws std::bad_alloc; nothing is left
    // behind then.
    static Statement* Allocate(Connection* connection, int32_t columnSlots);
    // Unregisters the handle, sets magic to 0 and destroys the statement. A failure inside the
    // destruction is traced and swallowed. Null does nothing. The caller must know that nobody
    // else destroys the same statement (SQLFreeStmt only destroys a handle whose unregistering
    // it won).
    static void Destroy(Statement* statement) noexcept;

    // Diagnostics: one record, replaced by every post. No lock is taken.
    void PostError(const DrvString& state, const DrvString& text);
    void PostGeneralError(const DrvString& text);

    // Posts a record on the statement when the server layer reports a failure of its remote
    // statement or of the server connection (connection/remote_error.h). False, posting nothing,
    // for a statement without a connection.
    bool ReportRemoteError();

    // The connection's lock, or nothing for a statement without a connection.
    std::unique_lock<std::recursive_mutex> LockConnection();

    // Drops the rows held and every piece of a value being read; keeps rowsPending, the
    // description, the bindings, the count of rows handed out and the prepared state.
    void CloseCursor();
    // CloseCursor, and the description is forgotten.
    void ResetResult();
    // Back to a fresh statement except for the bindings and the remote statement: used before a
    // catalog function builds a result.
    void ResetAll();
    // Marks the working text handed to the remote statement (or not). Nothing happens when the
    // flag is unchanged or a driver-built result is open; otherwise the result is reset, the
    // working text becomes a copy of the SQL text and the row updater goes.
    void SetPrepared(bool flag);
    // The cursor name. With generate set, an empty name is first replaced by a new
    // "__ze_cursor<n>" from the process-wide counter.
    const DrvString& GetCursorName(bool generate);
    // Under the connection's lock: frees the remote statement on the server when the connection
    // is connected; forgets it in every case (a disconnected server connection has freed it).
    void ReleaseRemote();
    void DestroyRowUpdater();

    // The SQLFreeStmt options that keep the statement.
    void Close();        // SQL_CLOSE
    void Unbind();       // SQL_UNBIND: every bound-column slot stays, unbound
    void ResetParams();  // SQL_RESET_PARAMS

    // Opens a result the driver built: `rows` (framed row text) become the rows to fetch, with
    // no server cursor behind them. The description is defined with DefineColumn.
    void OpenDriverResult(std::string_view rows);

    Connection* connection;
    DrvString sqlText;         // as the application gave it to SQLPrepare/SQLExecDirect
    DrvString workingText;     // as handed to the remote statement
    bool rowsPending = false;  // a result is open and rows may remain
    bool prepared = false;     // workingText has been handed to remote
    bool localResult = false;  // the open result was built by the driver: no server cursor

    // The parts, each keeping its own state; the comment names what changes it.
    ResultDescription description;  // describing (describe.cpp), the resets
    ColumnBindings boundColumns;    // SQLBindCol, SQLFreeStmt(SQL_UNBIND)
    ParamBindings params;           // SQLBindParameter, parameters.cpp, the row updater, resets
    RowBlock rows;                  // fetching (fetch.cpp), the resets
    PieceReader pieces;             // SQLGetData (get_data.cpp), fetching, the resets
    Rowset rowset;                  // SQLExtendedFetch, its statement options, the resets
    FetchBatch batch;               // fetching from a server cursor, a new result

    DiagnosticSlot diagnostics;
    // Created on first need; while a later result of a text of several statements is read,
    // that result's.
    ZePQstmt* remote = nullptr;
    MultipleResults multiple;                // a text of several statements: its parts and results
    std::unique_ptr<RowUpdater> rowUpdater;  // created on first positioned update or delete
    // The key values of another statement's current row that a "where current of" clause of
    // this statement's text was replaced by (statement/positioned_text.h); null otherwise.
    std::unique_ptr<PositionedKeys> positionedKeys;
    // Made by a row updater for its positioned update or delete: it goes with that updater,
    // never on its own when the connection is freed.
    bool generated = false;
    DrvString cursorName;  // set by SQLSetCursorName or generated
    uint32_t cursorType = SQL_CURSOR_FORWARD_ONLY;
    uint32_t concurrency = SQL_CONCUR_READ_ONLY;
    SQLULEN queryTimeout = 0;  // seconds an execution may run before it is cancelled; 0 = no limit

    // While an execution runs on the server: the request that cancels it, which SQLCancel
    // sends from another thread, and whether it was sent. Both under cancelLock, which is never
    // held while waiting for the connection's lock.
    std::mutex cancelLock;
    pg_cancel* runningCancel = nullptr;
    bool cancelRequested = false;
};

}  // namespace quill
