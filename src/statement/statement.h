#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "driver/diagnostics.h"
#include "driver/handles.h"
#include "driver/text/drv_string.h"

// The object behind an ODBC statement handle: the SQL text, the parameter and column bindings,
// the description and rows of the open result, one diagnostic record, a cursor name with its two
// cursor options, and at most one remote statement that carries it on the server.
namespace quill {

class Connection;
class RowUpdater;
struct ZePQstmt;

// One result column, numbered from 1.
struct ColumnDescriptor {
    DrvString name;  // also the label
    int32_t sqlType = 0;
    int32_t columnSize = 0;
    int32_t decimalDigits = 0;
    DrvString tableName;       // may be empty
    DrvString baseColumnName;  // the column's name in its table; used by positioned updates
};

// One SQLBindCol binding, numbered from 1.
struct BoundColumn {
    bool bound = false;
    void* buffer = nullptr;       // rgbValue
    int32_t cType = 0;            // fCType
    SQLLEN bufferLength = 0;      // cbValueMax
    SQLLEN* lengthPtr = nullptr;  // pcbValue, may be null
};

// One SQLBindParameter binding, numbered from 1.
struct ParamBinding {
    bool bound = false;
    void* buffer = nullptr;       // rgbValue
    int32_t cType = 0;            // fCType
    int32_t sqlType = 0;          // fSqlType
    SQLULEN columnSize = 0;       // cbColDef
    SQLLEN bufferLength = 0;      // cbValueMax
    SQLLEN* lengthPtr = nullptr;  // pcbValue; null = the value is a zero-terminated string
    bool needsData = false;       // the last conversion made this a data-at-execution parameter
    bool receiving = false;       // SQLPutData currently feeds this parameter
    bool keyParam = false;        // bound by the driver for a positioned update or delete
    bool nullData = false;        // SQLPutData gave SQL_NULL_DATA: the value sent is NULL
};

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
    // description, the bindings and the prepared state.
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

    // Slot access, numbered from 1; the number must be within the capacity.
    ColumnDescriptor& Column(int32_t n) { return columns[n - 1]; }
    BoundColumn& BoundSlot(int32_t n) { return boundColumns[n - 1]; }
    ParamBinding& Param(int32_t n) { return params[n - 1]; }
    // Grow the arrays so that slot n exists. Descriptors: by the larger of 20 and
    // (n - capacity + 10). Bound columns: the first binding allocates max(n + 20, 25) slots,
    // later growth as for descriptors. Parameters: the first binding allocates max(n + 5, 25)
    // slots, later growth as for descriptors; bound parameters keep their values and keyParam,
    // their data-at-execution state is cleared.
    void GrowColumns(int32_t n);
    void GrowBoundColumns(int32_t n);
    void GrowParams(int32_t n);

    Connection* connection;
    DrvString sqlText;         // as the application gave it to SQLPrepare/SQLExecDirect
    DrvString workingText;     // as handed to the remote statement
    bool rowsPending = false;  // a result is open and rows may remain
    int32_t rowsInBuffer = 0;  // rows in rowBuffer
    int32_t rowNumber = 0;     // rows fetched since the result was opened
    int32_t columnCount = -1;  // described columns; -1 = not described yet
    int32_t columnCapacity = 0;
    std::unique_ptr<ColumnDescriptor[]> columns;
    int32_t boundCapacity = 0;
    std::unique_ptr<BoundColumn[]> boundColumns;  // allocated on the first binding
    int32_t paramCapacity = 0;
    std::unique_ptr<ParamBinding[]> params;  // allocated on the first binding
    bool prepared = false;                   // workingText has been handed to remote
    const char* rowCursor = nullptr;         // next unread row in rowBuffer; null = used up
    int32_t getDataColumn = -1;              // column delivered piecewise by SQLGetData
    int32_t chunkHandle = -1;     // server handle of a long value read in chunks; -1 = none
    int32_t pieceOffset = 0;      // bytes of the current value already delivered
    int32_t pieceTotal = -1;      // total length of the current value; -1 = not known yet
    char* pieceBuffer = nullptr;  // malloc'ed: the whole value kept for piecewise delivery
    // The C type the value of getDataColumn is being delivered in: pieceBuffer holds the value
    // in that form (characters, UTF-16 units or bytes), and asking for another type starts the
    // value again.
    int32_t pieceCType = 0;
    // The first bytes of a character that a chunk of a long text value cut in two: held back
    // and delivered at the start of the next piece, so every piece ends on a character.
    char pieceCarry[4] = {};
    int32_t pieceCarryLength = 0;
    // Where SQLGetData's last value of the current row ended: the values after column
    // valueScanColumn are looked for from valueScanFrom on. 0 = look from the row's start.
    int32_t valueScanColumn = 0;
    const char* valueScanFrom = nullptr;
    DrvString currentRow;         // the current row, framed as row text
    bool localResult = false;     // the open result was built by the driver: no server cursor
    DiagnosticSlot diagnostics;
    ZePQstmt* remote = nullptr;  // created on first need
    char* rowBuffer = nullptr;   // malloc'ed: rows from the server or built by the driver
    std::unique_ptr<RowUpdater> rowUpdater;  // created on first positioned update or delete
    DrvString cursorName;                    // set by SQLSetCursorName or generated
    uint32_t cursorType = SQL_CURSOR_FORWARD_ONLY;
    uint32_t concurrency = SQL_CONCUR_READ_ONLY;
};

}  // namespace quill
