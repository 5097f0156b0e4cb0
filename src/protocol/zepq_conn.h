#pragma once

// One open server connection of the ZePQ layer: a libpq connection, the object ids of the
// server extension's functions, the transaction state and the connection's status code.
//
// A plain record with free functions. Nothing here throws or locks: failures are reported in
// `status` (and `message`), and the owning Connection's lock serialises every use of a
// connection and of its remote statements.

#include <cstddef>
#include <cstdint>

#include "hvquill_wire.h"

struct pg_conn;    // libpq's connection; only src/protocol sees its declarations
struct pg_cancel;  // libpq's cancel request of one connection
struct pg_result;  // libpq's result of one query

namespace quill {

constexpr int32_t ZEPQ_CONNSTATUS_OK = 0;
// A function of the server extension is missing; `message` names it.
constexpr int32_t ZEPQ_CONNSTATUS_ERROR = 1;
// The connection is unusable, a lookup query failed, or COMMIT/ROLLBACK failed; the text is
// libpq's.
constexpr int32_t ZEPQ_CONNSTATUS_ERROR_LIBPQ = 2;

// The extension's functions, in the fixed order of `functionOids`.
enum ZePQFunction : int32_t {
    kStmtAlloc = HVQ_FN_STMT_ALLOC,
    kStmtFree = HVQ_FN_STMT_FREE,
    kStmtPrepare = HVQ_FN_STMT_PREPARE,
    kStmtExecute = HVQ_FN_STMT_EXECUTE,
    kStmtPutChunk = HVQ_FN_STMT_PUT_CHUNK,
    kStmtFetch = HVQ_FN_STMT_FETCH,
    kStmtClose = HVQ_FN_STMT_CLOSE,
    kStmtDescribe = HVQ_FN_STMT_DESCRIBE,
    kStmtGetChunk = HVQ_FN_STMT_GET_CHUNK,
    kStmtGetData = HVQ_FN_STMT_GET_DATA,
    kXactStatus = HVQ_FN_XACT_STATUS,
    // Present in extensions that can scroll; the driver scrolls only when both are found.
    kStmtSetCursor = HVQ_FN_STMT_SET_CURSOR,
    kStmtFetchAt = HVQ_FN_STMT_FETCH_AT,
    kZePQRequiredFunctionCount = HVQ_FN_REQUIRED_COUNT,
    kZePQFunctionCount = HVQ_FN_COUNT
};

// "ZePQsupp_StmtAlloc" ... "ZePQsupp_XactStatus", indexed by ZePQFunction.
extern const char* const kZePQFunctionNames[kZePQFunctionCount];

// The extension whose own functions are called; a same-named function outside it never is.
constexpr const char* kZePQExtensionName = HVQ_EXTENSION_NAME;

constexpr int32_t kZePQMessageSize = 1024;

// The session setting that lets StmtExecute send a small rows block in its own reply (saving
// the StmtGetData round trip), the value each connection sets when it opens, and the largest
// value the server accepts. The reply buffer is sized by the value the server last reported.
constexpr const char* kZePQInlineLimitSetting = HVQ_INLINE_RESULT_LIMIT_SETTING;
constexpr int32_t kZePQInlineResultLimit = 8192;
constexpr int32_t kZePQMaxInlineResultLimit = HVQ_MAX_INLINE_RESULT_LIMIT;

// The session setting under which the server keeps a large result outside a transaction and
// hands it out in blocks, and the block size each connection sets when it opens: the driver
// then holds one block at a time, whatever the result's size.
constexpr const char* kZePQResultBatchSetting = HVQ_RESULT_BATCH_SIZE_SETTING;
constexpr int32_t kZePQResultBatchSize = 1024 * 1024;

struct ZePQstmt;

struct ZePQconn {
    pg_conn* pg;
    int32_t status;  // last error, ZEPQ_CONNSTATUS_*; sticky until a commit/rollback succeeds
    char message[kZePQMessageSize];  // empty except after a failed function lookup
    int32_t inTransaction;           // non-zero while a transaction block is open on the server
    int32_t autocommit;              // non-zero in autocommit mode
    int32_t functionOids[kZePQFunctionCount];  // valid only when status is 0 after opening
    int32_t canScroll;     // the extension has the scrolling functions (StmtSetCursor, StmtFetchAt)
    ZePQstmt* statements;  // this connection's remote statements, newest first
    uint32_t roundTrips;   // exchanges with the server so far (commands and calls)
    // The schema the extension is installed in (its functions are called there by their exact
    // signatures), as found when opening.
    char extensionSchema[128];
    // Why the last exchange failed when libpq saw no failure (a reply larger than the layer
    // allows, or a statement the server undid alone, in libpq's layout); empty otherwise.
    // Cleared at the start of every exchange.
    char exchangeError[kZePQMessageSize];
    // The SQLSTATE of the last exchange when it failed: the server's own, "08S01" when the
    // connection was lost, empty when none is known.
    char errorState[6];
    // The last notice or warning the server sent (NOTICE, WARNING), and how many arrived since
    // the statement layer last took them.
    char notice[512];
    int32_t noticeCount;
    // The request that cancels what the server is running for this connection, sent from any
    // thread (libpq's PQcancel); null when libpq could not make one.
    pg_cancel* cancel;
    // While non-zero, the steady-clock millisecond by which the exchanges of the running
    // statement must be answered; past it the server is asked to cancel, and timedOut is set.
    int64_t deadline;
    int32_t timedOut;
    // The read-ahead of one statement (protocol/read_ahead.h): sent, its answers still on the
    // line, and once read, kept here until the statement takes or drops them.
    int32_t aheadSent;
    int32_t aheadStatement;
    int32_t aheadOnLine;
    pg_result* aheadFetch;
    pg_result* aheadData;
};

// Connects, asks for small results inline (kZePQInlineResultLimit) and looks up the functions of
// the installed extension, in one exchange; then prepares the calls whose replies are byte strings
// (a second exchange). Null only when memory runs out or libpq
// gives no connection object at all; any other failure returns a record with a non-zero status,
// which the caller reports and then closes.
ZePQconn* ZePQconn_Open(const char* conninfo);

// Frees the remote statements (each freed on the server), ends the libpq connection and frees
// the record. No COMMIT or ROLLBACK is sent: an open transaction ends with the connection.
void ZePQconn_Close(ZePQconn* conn);

// Switching autocommit on commits an open transaction first and returns that commit's outcome
// (0, or ZEPQ_CONNSTATUS_ERROR_LIBPQ: the transaction's work was lost); autocommit is on either
// way. Switching it off sends nothing, the next transactional statement begins a transaction.
int32_t ZePQconn_SetAutocommit(ZePQconn* conn, int32_t on);

// 0 on success, ZEPQ_CONNSTATUS_ERROR_LIBPQ on failure, or the unchanged status when no
// transaction is open (nothing is sent). A COMMIT that the server answers with ROLLBACK (the
// transaction had failed) is a failure; exchangeError says so. After a failure the connection
// follows the server's own transaction state, which a failed COMMIT has already ended. Open
// server cursors of the connection's statements are closed first: they cannot outlive the
// transaction.
int32_t ZePQconn_Commit(ZePQconn* conn);
// Opens a transaction block when none is open ("BEGIN WORK"): 0, or ZEPQ_CONNSTATUS_ERROR_LIBPQ
// when the server refuses (the status is set).
int32_t ZePQconn_Begin(ZePQconn* conn);
int32_t ZePQconn_Rollback(ZePQconn* conn);

// Ends whatever transaction the server is in (one the driver began or one the application's own
// BEGIN began) with ROLLBACK. False when the connection is unusable or the rollback failed.
bool ZePQconn_EndWork(ZePQconn* conn);

// Brings a server connection kept between connects back to a new session's state, in one
// exchange: an open transaction is rolled back; cursors, prepared statements, temporary tables,
// sequence values, cached plans, advisory locks, LISTEN registrations, the session user and role
// and every setting (search_path, default_transaction_read_only, ...) are dropped or reset to
// what the connection started with; then the driver's own setting and prepared calls are made
// again. False when the server is gone or refused: the connection must then be closed. This
// exchange is also what tells a live pooled connection from one whose server went away.
bool ZePQconn_ResetSession(ZePQconn* conn);

// The object id of the installed extension's function of that exact name, or -1 when the lookup
// query fails (status 2) or the extension does not have it exactly once (status 1, `message`
// names the function).
int32_t ZePQconn_FunctionOid(ZePQconn* conn, const char* name);

// libpq's current error text for the connection (or the layer's own, when it refused a reply or
// a COMMIT was answered with ROLLBACK), or null when there is no libpq connection.
const char* ZePQconn_LibpqMessage(const ZePQconn* conn);

// Sets the characteristics of the session's next transactions: isolation is one of "READ
// UNCOMMITTED", "READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE" (null: unchanged), readOnly
// 1 or 0 (-1: unchanged). 0 on success, ZEPQ_CONNSTATUS_ERROR_LIBPQ on failure (libpq's text).
int32_t ZePQconn_SetTransactionDefaults(ZePQconn* conn, const char* isolation, int32_t readOnly);

// The notices the server sent since the last call: false when none arrived; otherwise the last
// one's text (without libpq's line end) is copied into text and the count is cleared.
bool ZePQconn_TakeNotice(ZePQconn* conn, char* text, size_t size);

// Bounds the exchanges that run an application's statement (executing, preparing, commands
// sent as text) to `seconds` from now: past it the server is asked to cancel the running
// statement, which then fails with the server's cancel error, and ZePQconn_TimedOut says so
// until the next call. 0 removes the bound.
void ZePQconn_SetTimeout(ZePQconn* conn, uint64_t seconds);
bool ZePQconn_TimedOut(const ZePQconn* conn);

// Asks the server to cancel what it is running for the connection whose request this is. Safe
// from any thread while the connection is open; false when the request could not be sent. A
// server that is running nothing ignores it.
bool ZePQconn_SendCancel(pg_cancel* cancel);

// Whether the libpq connection is still usable for further exchanges.
bool ZePQconn_Usable(const ZePQconn* conn);

}  // namespace quill
