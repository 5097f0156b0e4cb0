#pragma once

// The client side of one statement kept by the server extension: its SQL text in the server's
// $n parameter syntax, the parameter types, the server-side id and kind, and the rows or column
// description received for it.
//
// A plain record with free functions; nothing throws or locks (the owning Connection's lock is
// held by every caller). Failures land in `status`, return values only tell the caller whether
// to go on. Texts handed out (rows, descriptions) are malloc'ed, NUL-terminated and released by
// the caller with free().
//
// Conventions of the exchange with the extension: integer arguments travel as 4-byte integers,
// integer results arrive in host order, and every 4-byte integer inside a byte string travels in
// network byte order. A reply shorter than the framing the client reads from it counts as a
// failed exchange.

#include <cstdint>

#include "hvquill_wire.h"
#include "protocol/zepq_conn.h"

namespace quill {

constexpr int32_t ZEPQ_STMTSTATUS_UNPREPARED = 0;       // new, or text/parameter type changed
constexpr int32_t ZEPQ_STMTSTATUS_PREPARED = 1;         // prepared on the server
constexpr int32_t ZEPQ_STMTSTATUS_NEEDDATA = 2;         // return value only: waits for delayed data
constexpr int32_t ZEPQ_STMTSTATUS_EXECUTED = 3;         // a result is ready
constexpr int32_t ZEPQ_STMTSTATUS_ERROR_ALLOC = 4;      // the server would not allocate a statement
constexpr int32_t ZEPQ_STMTSTATUS_ERROR_NEEDQUERY = 5;  // prepare without SQL text
constexpr int32_t ZEPQ_STMTSTATUS_ERROR_PARAMS = 6;     // reserved
constexpr int32_t ZEPQ_STMTSTATUS_ERROR_PARSE = 7;      // the server rejected the text
constexpr int32_t ZEPQ_STMTSTATUS_ERROR_EXEC = 8;       // execution, fetch or data transfer failed
constexpr int32_t ZEPQ_STMTSTATUS_ERROR_DESCRIBE = 9;   // the column description failed
constexpr int32_t ZEPQ_STMTSTATUS_ERROR_CLOSE = 10;     // closing the server cursor failed

// Statement kinds the client reacts to (the server's classification).
constexpr int32_t kZePQKindRows = HVQ_KIND_ROWS;  // returns rows; needs a transaction
// Run by the driver itself with PQexec: transaction control, and statements that cannot run in
// a transaction block or a function.
constexpr int32_t kZePQKindDirect = HVQ_KIND_XACT;
constexpr int32_t kZePQKindDirectOther = HVQ_KIND_DIRECT;

struct ZePQstmt {
    int32_t statementId;   // id in the server extension; -1 = none allocated yet
    int32_t status;        // ZEPQ_STMTSTATUS_*
    char* preparedText;    // SQL text with ? markers rewritten to " $n "
    int32_t markerCount;   // markers rewritten
    int32_t typeCapacity;  // slots in paramTypes
    int32_t typeCount;     // highest parameter number whose type was recorded
    // Parameter types, each an array of typeCapacity type OIDs in network byte order, slot n-1
    // for parameter n. paramTypes: what the application asks for now (0 = unspecified, for the
    // server to infer); preparedTypes: what it asked for when the statement was last prepared;
    // resolvedTypes: what the server made of those. Kept apart, so that asking again for what
    // the statement was prepared with (an unspecified type, or a type reset and bound again
    // between executions) is not taken for a change.
    uint32_t* paramTypes;
    uint32_t* preparedTypes;
    uint32_t* resolvedTypes;
    int32_t kind;  // statement kind reported when preparing
    // Slots of paramTypes that differ from preparedTypes: when not 0, the next execution prepares
    // again. Kept apart from status, so that a result still being read is not thrown away when an
    // application resets its parameters after executing.
    int32_t typesChanged;
    char* serverCursor;  // name of the open server cursor; non-null exactly while one is open
    // Set when the end of a transaction (a COMMIT or ROLLBACK for any statement of the
    // connection) closed the cursor before its last row was read: a fetch then fails instead of
    // reporting the end of a result that was never complete. Cleared by the next execution.
    int32_t cursorLost;
    // Set by an execution whose result's columns are no longer those of the description last
    // received (a table changed and the server analysed the statement again): the description
    // held was dropped and the statement layer must describe again. Cleared by the next execution.
    int32_t reshaped;
    char* savedParams;         // parameter record kept while delayed data is sent
    char* rowData;             // rows received: 4-byte count (network order), row records, a NUL
    char* describeData;        // column description: 4-byte count, column records, a NUL
    const char* describeText;  // first byte after the count in describeData
    int32_t describeLength;    // bytes of column records
    const char* readPos;       // next row of rowData not yet handed out
    int32_t rowsInData;        // rows held in rowData
    int32_t rowsRead;          // rows handed out (of rowData, or of the cursor so far)
    // Rows affected by the last execution, or of its result; -1 while a cursor's result is not
    // read to its end.
    int32_t rowCount;
    // Outside a transaction: the server keeps the result's rows after those of rowData, handed
    // out by StmtFetch in blocks when rowData's run out.
    int32_t keptOnServer;
    // Scrolling: whether the next execution's result is to be readable at any position, whether
    // the server statement was told so (StmtSetCursor), and whether the server keeps the whole
    // current result for reading at any position (until it is closed).
    int32_t scrollWanted;
    int32_t scrollSent;
    int32_t keptScrollable;
    // Whether the block of kept rows before the current one held values kept on the server.
    int32_t keptValuesBefore;
    // Rows the statement's read-ahead asked for (0: the server's block size), while one is out.
    int32_t aheadCount;
    // rowData holds the whole result of the last execution (nothing is kept on the server).
    int32_t wholeResult;
    // The SQLSTATE of the exchange that put the statement in an error status: the server's own,
    // "08S01" for a lost connection, empty when none is known or the status is no error.
    char errorState[6];
    ZePQconn* conn;
    ZePQstmt* prev;
    ZePQstmt* next;
};

// A new statement at the head of the connection's list; no server call. Null when memory runs out.
ZePQstmt* ZePQstmt_New(ZePQconn* conn);

// Frees the statement on the server (when it has an id), unlinks and releases it.
void ZePQstmt_Free(ZePQstmt* stmt);

// Installs new SQL text (null clears it) and drops rows, description, kept record and an open
// cursor; the statement must be prepared again. Returns the status (0).
int32_t ZePQstmt_SetText(ZePQstmt* stmt, const char* text);

// Records the type OID the application asks for parameter n (1-based; smaller n are ignored). A
// statement in an error state becomes preparable again. While any type differs from the one the
// statement was last prepared with, its next execution prepares again; a prepared or executed
// statement keeps its result until then.
void ZePQstmt_SetParamType(ZePQstmt* stmt, int32_t n, uint32_t oid);

// Prepares on the server when needed; returns the status (1 once prepared).
int32_t ZePQstmt_Prepare(ZePQstmt* stmt);

// Executes with a parameter record (RowText, may be null). With `delayed` set the record is kept
// and 2 is returned: the data of its 0x06 parameters follows through PutChunk, then Resume.
// Otherwise returns the status after execution (3 on success).
int32_t ZePQstmt_Execute(ZePQstmt* stmt, const char* params, bool delayed);
int32_t ZePQstmt_Resume(ZePQstmt* stmt);
// Ends an execution waiting for delayed data without running it (the application cancelled the
// sequence): the kept record goes, and the next execution prepares again, which drops on the
// server whatever delayed data was already sent, so none of it joins a later execution's.
void ZePQstmt_AbandonDelayed(ZePQstmt* stmt);

// Appends `length` bytes to the delayed value of parameter n. 2 on success, 8 on failure.
int32_t ZePQstmt_PutChunk(ZePQstmt* stmt, int32_t n, const void* data, int32_t length, bool binary);

// Hands out up to `wanted` rows (negative: all remaining) as a new text in *rows (when rows is
// not null). Returns the rows delivered, 0 when none are left, -1 on failure (also when the
// cursor was lost to the end of its transaction).
int32_t ZePQstmt_Fetch(ZePQstmt* stmt, int32_t wanted, char** rows);

// Asks for results readable at any position from the next execution on (when the server
// connection's extension can scroll; otherwise results stay forward-only). A changed wish makes
// the next execution prepare the statement again.
void ZePQstmt_SetScrollable(ZePQstmt* stmt, bool on);

// Whether the current result can be read at any position: it is held here whole, or the server
// keeps it readable so.
bool ZePQstmt_CanScroll(const ZePQstmt* stmt);

// Hands out up to `count` rows from row `first` (from 1) on as a new text in *rows, without
// moving the forward reading. *total receives the result's row count, or -1 while the server
// does not know it yet (count 0 makes it find out). Returns the rows delivered (fewer than count
// at the result's end), -1 on failure.
int32_t ZePQstmt_FetchAt(ZePQstmt* stmt, int32_t first, int32_t count, char** rows, int32_t* total);

// Reads every remaining row of the statement's server cursor into the rows it holds, which are
// then handed out as rows received at execution; the cursor is forgotten (the server drops it
// when the transaction ends, or at the statement's next execution), while long values of its
// rows stay readable until then. Nothing happens without a cursor. 0, or -1 on failure (status
// 8).
int32_t ZePQstmt_HoldRows(ZePQstmt* stmt);

// Drops the rows held and closes the server cursor or the rows the server keeps. 0, or -1 when
// closing failed.
int32_t ZePQstmt_Close(ZePQstmt* stmt);

// A new copy of the column records, or null when the statement has no result columns (kind is
// not 1) or on failure (status 9, or the status that kept it from being prepared).
char* ZePQstmt_Describe(ZePQstmt* stmt);

// Reads the next piece of a long value kept on the server. For text (binary false) a NUL follows
// the piece, so at most bufferLength-1 bytes are placed. Stores the value's total length in
// *totalLength when given. Returns the bytes placed, 0 when the value is exhausted, -1 on failure.
int32_t ZePQstmt_GetChunk(ZePQstmt* stmt, int32_t handle, bool binary, char* buffer,
                          int32_t bufferLength, int32_t* totalLength);

// A failed GetChunk, once reported, leaves the statement's result as it was: its rows are still
// there to be read (a failed exchange the connection cannot survive fails the next one anyway).
void ZePQstmt_ChunkFailureReported(ZePQstmt* stmt);

}  // namespace quill
