#include "protocol/zepq_stmt.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/text/row_text.h"
#include "driver/text/sql_lexer.h"
#include "protocol/pq_call.h"
#include "protocol/read_ahead.h"
#include "protocol/reply_framing.h"
#include "protocol/zepq_settings.h"

namespace quill {

namespace {

constexpr int32_t kFirstTypeCapacity = 32;
// StmtExecute and StmtFetch answer with four integers (StmtExecute may add a rows block),
// StmtGetChunk with two.
constexpr int32_t kExecuteReplySize = framing::kExecuteReplyHeader;
constexpr int32_t kChunkReplySize = HVQ_CHUNK_REPLY_SIZE;

int32_t SetStatus(ZePQstmt* stmt, int32_t status) {
    stmt->status = status;
    // An error status keeps the state of the exchange that failed; a later exchange of another
    // statement on the same connection must not lend it its own.
    if (status >= ZEPQ_STMTSTATUS_ERROR_ALLOC) {
        std::memcpy(stmt->errorState, stmt->conn->errorState, sizeof stmt->errorState);
    } else {
        stmt->errorState[0] = '\0';
    }
    return status;
}

// A new NUL-terminated copy of n bytes; null when memory runs out.
char* CopyText(const char* bytes, size_t n) {
    auto* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr) return nullptr;
    if (n > 0) std::memcpy(copy, bytes, n);
    copy[n] = '\0';
    return copy;
}

void ReleaseRows(ZePQstmt* stmt) {
    if (stmt->statementId >= 0) pq::DropAhead(stmt->conn, stmt->statementId);
    std::free(stmt->rowData);
    stmt->rowData = nullptr;
    stmt->readPos = nullptr;
    stmt->rowsInData = 0;
    stmt->rowsRead = 0;
}

void ReleaseDescription(ZePQstmt* stmt) {
    std::free(stmt->describeData);
    stmt->describeData = nullptr;
    stmt->describeText = nullptr;
    stmt->describeLength = 0;
}

// Reads the data the last call left ready into a new block of `size` bytes and a NUL; when
// `ahead` is given, from that answer of a read-ahead to StmtGetData instead of a call. Null when
// the call fails, memory runs out, or fewer bytes arrive than were announced.
char* FetchReadyData(ZePQstmt* stmt, int32_t size, const PGresult* ahead = nullptr) {
    auto* block = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (block == nullptr) return nullptr;
    int32_t received = 0;
    const bool read =
        ahead != nullptr
            ? pq::AcceptAheadReply(stmt->conn, kStmtGetData, ahead, block, size, &received)
            : pq::CallBytes(stmt->conn, kStmtGetData, nullptr, 0, block, size, &received);
    if (!read || received != size) {
        std::free(block);
        return nullptr;
    }
    block[size] = '\0';
    return block;
}

// A new NUL-terminated copy of a rows block; null when it is not well framed or memory runs out.
char* CopyRowsBlock(const char* bytes, int32_t size, int32_t* rows) {
    if (!framing::CheckRowsBlock(bytes, size, rows)) return nullptr;
    return CopyText(bytes, static_cast<size_t>(size));
}

// The reply buffer of StmtExecute: the four integers and, when the server sends small rows
// blocks inline, room for the largest it may send. libpq writes the whole reply into it, so it
// is sized by the limit the server last reported, which is the one in force when the call
// starts (the server applies that, not a value the statement itself sets while running).
class ExecuteReplyBuffer {
public:
    ExecuteReplyBuffer() = default;
    ExecuteReplyBuffer(const ExecuteReplyBuffer&) = delete;
    ExecuteReplyBuffer& operator=(const ExecuteReplyBuffer&) = delete;
    ~ExecuteReplyBuffer() { std::free(heap_); }

    bool Init(const ZePQconn* conn) {
        int32_t limit = 0;
        if (!pq::ReportedInlineLimit(conn, &limit)) return false;
        capacity_ = kExecuteReplySize + limit;
        if (capacity_ > static_cast<int32_t>(sizeof usual_)) {
            heap_ = static_cast<char*>(std::malloc(static_cast<size_t>(capacity_)));
            if (heap_ == nullptr) return false;
        }
        return true;
    }
    char* data() { return heap_ != nullptr ? heap_ : usual_; }
    int32_t capacity() const { return capacity_; }

private:
    char usual_[kExecuteReplySize + kZePQInlineResultLimit];
    char* heap_ = nullptr;
    int32_t capacity_ = 0;
};

// Grows a type array from `capacity` to `grown` slots, the new ones 0. False when memory runs
// out; the array is then as it was.
bool GrowTypes(uint32_t** types, int32_t capacity, int64_t grown) {
    auto* bigger =
        static_cast<uint32_t*>(std::realloc(*types, static_cast<size_t>(grown) * sizeof(uint32_t)));
    if (bigger == nullptr) return false;
    std::memset(bigger + capacity, 0, static_cast<size_t>(grown - capacity) * sizeof(uint32_t));
    *types = bigger;
    return true;
}

bool NeedsTransaction(int32_t kind) {
    switch (kind) {
        case HVQ_KIND_ROWS:
        case HVQ_KIND_UPDATE:
        case HVQ_KIND_INSERT:
        case HVQ_KIND_DELETE:
        case HVQ_KIND_OTHER:
            return true;
        default:
            return false;
    }
}

// Whether the text's first word begins or ends a transaction (BEGIN, START, COMMIT, END,
// ROLLBACK, ABORT, PREPARE TRANSACTION). Blanks, comments and opening parentheses before it are
// skipped.
bool StartsWithTransactionControl(const char* text) {
    sql::Lexer lexer(text, sql::StringRules::kStandard);  // no string is read before the word
    sql::Token token;
    while (lexer.NextSignificant(token)) {
        if (token.kind == sql::TokenKind::kOther && lexer.Text(token) == "(") continue;
        if (token.kind != sql::TokenKind::kWord) return false;
        static constexpr const char* kWords[] = {"BEGIN",    "START", "COMMIT", "END",
                                                 "ROLLBACK", "ABORT", "PREPARE"};
        for (const char* word : kWords) {
            if (sql::IsKeyword(lexer.Text(token), word)) return true;
        }
        return false;
    }
    return false;
}

bool RunsDirectly(int32_t kind) {
    return kind == kZePQKindDirect || kind == kZePQKindDirectOther;
}

// Asks for the next block of the rows the server keeps while the application reads this one.
// The server keeps the long values of the block before the current one until the next StmtFetch
// (a rowset may begin there), so nothing is read ahead while this block or the one before holds
// any.
void ReadAheadKept(ZePQstmt* stmt, const char* block, int32_t size) {
    const bool holds = framing::HoldsKeptValues(block, size);
    const bool held = stmt->keptValuesBefore != 0;
    stmt->keptValuesBefore = holds ? 1 : 0;
    if (stmt->keptOnServer != 0 && stmt->keptScrollable == 0 && !holds && !held &&
        pq::SendAhead(stmt->conn, stmt->statementId, 0)) {
        stmt->aheadCount = 0;
    }
}

// The exchange with StmtExecute and, for a statement returning rows, the transfer of its whole
// result (outside a transaction) or of the name of the cursor holding it (inside one).
int32_t Run(ZePQstmt* stmt, const char* record) {
    ZePQconn* conn = stmt->conn;
    // The record travels with its NUL; without parameters a lone NUL is sent.
    const char* bytes = record != nullptr ? record : "";
    const PQArgBlock args[] = {
        pq::IntArg(stmt->statementId),
        pq::BytesArg(bytes, static_cast<int32_t>(std::strlen(bytes) + 1)),
    };
    const bool returnsRows = stmt->kind == kZePQKindRows;
    ExecuteReplyBuffer reply;
    int32_t received = 0;
    framing::ExecuteReply answer;
    if (!reply.Init(conn) ||
        !pq::CallBytes(conn, kStmtExecute, args, 2, reply.data(), reply.capacity(), &received) ||
        !framing::ReadExecuteReply(reply.data(), received, returnsRows, &answer, true) ||
        // a cursor's name never comes inline, and a cursor's rows are not kept
        ((answer.inlineData || answer.keptRows) && conn->inTransaction)) {
        return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
    }
    stmt->rowCount = answer.rowCount;
    if (!returnsRows) return SetStatus(stmt, ZEPQ_STMTSTATUS_EXECUTED);
    if (answer.reshaped) {
        ReleaseDescription(stmt);
        stmt->reshaped = 1;
    }

    if (!conn->inTransaction) {
        // No transaction, so no cursor: the whole result comes now, in the reply when it is
        // small enough, else by StmtGetData; or its first rows, the server keeping the rest.
        ReleaseRows(stmt);
        int32_t rows = 0;
        char* block = nullptr;
        if (answer.inlineData) {
            block = CopyRowsBlock(reply.data() + kExecuteReplySize, answer.readySize, &rows);
        } else {
            block = FetchReadyData(stmt, answer.readySize);
            if (block != nullptr && !framing::CheckRowsBlock(block, answer.readySize, &rows)) {
                std::free(block);
                block = nullptr;
            }
        }
        if (block == nullptr) return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
        stmt->rowData = block;
        stmt->readPos = block + HVQ_BLOCK_COUNT_SIZE;
        stmt->rowsInData = rows;
        stmt->rowCount = answer.keptRows ? answer.rowCount : rows;
        stmt->rowsRead = 0;
        stmt->keptOnServer = answer.keptRows ? 1 : 0;
        stmt->keptScrollable = answer.keptRows && stmt->scrollSent ? 1 : 0;
        stmt->wholeResult = answer.keptRows ? 0 : 1;
        SetStatus(stmt, ZEPQ_STMTSTATUS_EXECUTED);
        stmt->keptValuesBefore = 0;
        ReadAheadKept(stmt, block, answer.readySize);
        return stmt->status;
    }

    char* cursor = FetchReadyData(stmt, answer.readySize);
    if (cursor == nullptr) return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
    std::free(stmt->serverCursor);
    stmt->serverCursor = cursor;
    ReleaseRows(stmt);
    stmt->wholeResult = 0;
    // A cursor's rows are counted only once they have all been read.
    stmt->rowCount = -1;
    return SetStatus(stmt, ZEPQ_STMTSTATUS_EXECUTED);
}

// The answers of StmtFetch(count) and StmtGetData for the statement's next block: read ahead
// when they were asked for before (*count then says what the read-ahead asked for), else asked
// for now. False when the exchange failed (the connection's error state and exchangeError say
// why).
bool ReceiveBlock(ZePQstmt* stmt, int32_t* count, char* reply, int32_t* received, char** block,
                  int32_t* size) {
    ZePQconn* conn = stmt->conn;
    pq::AheadReply ahead;
    const bool readAhead = pq::TakeAhead(conn, stmt->statementId, &ahead) &&
                           !pq::FailedBeforeRunning(ahead.fetch.get());
    bool fetched = false;
    if (readAhead) {
        *count = stmt->aheadCount;
        fetched = pq::AcceptAheadReply(conn, kStmtFetch, ahead.fetch.get(), reply,
                                       HVQ_FETCH_REPLY_SIZE, received);
    } else {
        const PQArgBlock args[] = {
            pq::IntArg(stmt->statementId),
            pq::IntArg(*count),
        };
        fetched = pq::CallBytes(conn, kStmtFetch, args, 2, reply, HVQ_FETCH_REPLY_SIZE, received);
    }
    framing::ExecuteReply answer;
    if (!fetched || !framing::ReadExecuteReply(reply, *received, true, &answer)) return false;
    *size = answer.readySize;
    *block = FetchReadyData(stmt, *size, readAhead ? ahead.data.get() : nullptr);
    return *block != nullptr;
}

int32_t FetchFromCursor(ZePQstmt* stmt, int32_t wanted, char** rows) {
    char reply[kExecuteReplySize];
    int32_t received = 0;
    const int32_t requested = wanted > 0 ? wanted : 0;  // 0 asks for all remaining rows
    int32_t asked = requested;  // what the rows received were asked for with
    int32_t size = 0;
    char* block = nullptr;
    int32_t count = 0;
    // rowsRead keeps counting across batches.
    std::free(stmt->rowData);
    stmt->rowData = nullptr;
    stmt->readPos = nullptr;
    if (!ReceiveBlock(stmt, &asked, reply, &received, &block, &size) ||
        !framing::CheckRowsBlock(block, size, &count)) {
        std::free(block);
        SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
        return -1;
    }
    const bool first = stmt->rowsRead == 0;
    stmt->rowsInData = count;
    stmt->rowsRead += count;
    // Fewer rows than asked for (or all remaining, asked for with 0) ends the result: its count
    // is known from then on.
    stmt->rowCount = asked <= 0 || count < asked ? stmt->rowsRead : -1;
    // From the second batch on the application is reading a long result: the next batch is
    // made while it reads this one.
    // The read-ahead asks for what this call asked for: the batch the statement layer wants now.
    if (stmt->rowCount < 0 && !first && !framing::HoldsKeptValues(block, size) &&
        pq::SendAhead(stmt->conn, stmt->statementId, requested)) {
        stmt->aheadCount = requested;
    }
    if (rows != nullptr) {
        *rows = CopyText(block + HVQ_BLOCK_COUNT_SIZE,
                         static_cast<size_t>(size) - HVQ_BLOCK_COUNT_SIZE);
        if (*rows == nullptr) {
            std::free(block);
            SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
            return -1;
        }
    }
    std::free(block);
    SetStatus(stmt, ZEPQ_STMTSTATUS_EXECUTED);
    return count;
}

// Replaces the rows held, all handed out, by the next block of those the server keeps.
bool FetchKeptBlock(ZePQstmt* stmt) {
    char reply[HVQ_FETCH_REPLY_SIZE];
    int32_t received = 0;
    int32_t last = 0;
    int32_t count = 0;
    int32_t size = 0;
    char* block = nullptr;
    int32_t asked = 0;  // as many as the server's block size takes
    if (!ReceiveBlock(stmt, &asked, reply, &received, &block, &size) ||
        !framing::NetInt(reply, received, HVQ_REPLY_FLAG, &last) ||
        !framing::CheckRowsBlock(block, size, &count)) {
        std::free(block);
        return false;
    }
    ReleaseRows(stmt);
    stmt->rowData = block;
    stmt->readPos = block + HVQ_BLOCK_COUNT_SIZE;
    stmt->rowsInData = count;
    stmt->keptOnServer = last == 1 ? 0 : 1;
    ReadAheadKept(stmt, block, size);
    return true;
}

// Hands out rows received at execution, and the blocks of those the server keeps as they run
// out; the status stays unless a block cannot be had.
int32_t FetchHeld(ZePQstmt* stmt, int32_t wanted, char** rows) {
    if (stmt->rowsRead >= stmt->rowsInData && stmt->keptOnServer != 0 && wanted != 0 &&
        !FetchKeptBlock(stmt)) {
        SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
        return -1;
    }
    const char* start = stmt->readPos;
    const char* end = start;
    int32_t taken = 0;
    while (stmt->rowsRead + taken < stmt->rowsInData && (wanted < 0 || taken < wanted)) {
        // The block was checked to hold rowsInData row ends and is NUL-terminated.
        const char* rowEnd = std::strchr(end, rowtext::kRowEnd);
        if (rowEnd == nullptr) break;
        end = rowEnd + 1;
        ++taken;
    }
    if (taken > 0 && rows != nullptr) {
        *rows = CopyText(start, static_cast<size_t>(end - start));
        if (*rows == nullptr) {
            SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
            return -1;
        }
    }
    stmt->readPos = end;
    stmt->rowsRead += taken;
    return taken;
}

}  // namespace

ZePQstmt* ZePQstmt_New(ZePQconn* conn) {
    auto* stmt = static_cast<ZePQstmt*>(std::calloc(1, sizeof(ZePQstmt)));
    if (stmt == nullptr) return nullptr;
    stmt->conn = conn;
    stmt->statementId = -1;
    stmt->status = ZEPQ_STMTSTATUS_UNPREPARED;
    stmt->next = conn->statements;
    if (stmt->next != nullptr) stmt->next->prev = stmt;
    conn->statements = stmt;
    return stmt;
}

void ZePQstmt_Free(ZePQstmt* stmt) {
    if (stmt == nullptr) return;
    ZePQconn* conn = stmt->conn;
    if (stmt->statementId >= 0) {
        pq::DropAhead(conn, stmt->statementId);
        const PQArgBlock args[] = {pq::IntArg(stmt->statementId)};
        pq::CallInt(conn, kStmtFree, args, 1, nullptr);
    }
    if (stmt->prev != nullptr) {
        stmt->prev->next = stmt->next;
    } else {
        conn->statements = stmt->next;
    }
    if (stmt->next != nullptr) stmt->next->prev = stmt->prev;
    std::free(stmt->preparedText);
    std::free(stmt->rowData);
    std::free(stmt->describeData);
    std::free(stmt->paramTypes);
    std::free(stmt->preparedTypes);
    std::free(stmt->resolvedTypes);
    std::free(stmt->serverCursor);
    std::free(stmt->savedParams);
    std::free(stmt);
}

int32_t ZePQstmt_SetText(ZePQstmt* stmt, const char* text) {
    stmt->cursorLost = 0;
    std::free(stmt->preparedText);
    stmt->preparedText = nullptr;
    std::free(stmt->savedParams);
    stmt->savedParams = nullptr;
    ReleaseRows(stmt);
    ReleaseDescription(stmt);
    if (stmt->serverCursor != nullptr || stmt->keptOnServer != 0 || stmt->keptScrollable != 0) {
        ZePQstmt_Close(stmt);
    }
    stmt->markerCount = 0;
    stmt->rowCount = 0;
    stmt->status = ZEPQ_STMTSTATUS_UNPREPARED;
    if (text == nullptr) return stmt->status;

    const sql::StringRules rules = ZePQconn_StringRules(stmt->conn);
    const int32_t markers = framing::RewriteMarkers(text, nullptr, rules);
    auto* rewritten =
        static_cast<char*>(std::malloc(static_cast<size_t>(framing::RewrittenSize(text, markers))));
    if (rewritten == nullptr) return stmt->status;  // no text: preparing reports it
    framing::RewriteMarkers(text, rewritten, rules);
    stmt->preparedText = rewritten;
    stmt->markerCount = markers;
    return stmt->status;
}

void ZePQstmt_SetParamType(ZePQstmt* stmt, int32_t n, uint32_t oid) {
    if (n < 1) return;
    if (stmt->status >= ZEPQ_STMTSTATUS_ERROR_ALLOC) stmt->status = ZEPQ_STMTSTATUS_UNPREPARED;
    if (n > stmt->typeCapacity) {
        int64_t capacity = stmt->typeCapacity > 0 ? stmt->typeCapacity : kFirstTypeCapacity;
        while (capacity < n) capacity *= 2;
        if (!GrowTypes(&stmt->paramTypes, stmt->typeCapacity, capacity) ||
            !GrowTypes(&stmt->preparedTypes, stmt->typeCapacity, capacity) ||
            !GrowTypes(&stmt->resolvedTypes, stmt->typeCapacity, capacity)) {
            return;
        }
        stmt->typeCapacity = static_cast<int32_t>(capacity);
    }
    const uint32_t network = htonl(oid);
    const uint32_t prepared = stmt->preparedTypes[n - 1];
    const bool differed = stmt->paramTypes[n - 1] != prepared;
    const bool differs = network != prepared;
    stmt->typesChanged += (differs ? 1 : 0) - (differed ? 1 : 0);
    stmt->paramTypes[n - 1] = network;
    if (n > stmt->typeCount) stmt->typeCount = n;
}

int32_t ZePQstmt_Prepare(ZePQstmt* stmt) {
    if (stmt->serverCursor != nullptr || stmt->keptOnServer != 0 || stmt->keptScrollable != 0) {
        ZePQstmt_Close(stmt);
    }
    if (stmt->preparedText == nullptr) return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_NEEDQUERY);

    // Types recorded beyond the markers are never sent; missing ones are sent as unspecified.
    while (stmt->typeCount > stmt->markerCount && stmt->paramTypes[stmt->typeCount - 1] == 0) {
        --stmt->typeCount;
    }
    while (stmt->typeCount < stmt->markerCount) {
        const int32_t before = stmt->typeCount;
        ZePQstmt_SetParamType(stmt, before + 1, 0);
        if (stmt->typeCount == before) return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_PARSE);
    }

    ZePQconn* conn = stmt->conn;
    if (stmt->statementId < 0) {
        int32_t id = -1;
        if (!pq::CallInt(conn, kStmtAlloc, nullptr, 0, &id) || id < 0) {
            stmt->statementId = -1;
            return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_ALLOC);
        }
        stmt->statementId = id;
        stmt->scrollSent = 0;  // a new server statement reads forward only
    }
    if (stmt->status != ZEPQ_STMTSTATUS_UNPREPARED && stmt->typesChanged == 0) return stmt->status;
    if (stmt->scrollWanted != stmt->scrollSent) {
        // The server plans a scrollable statement for it: told before it prepares.
        const PQArgBlock cursorArgs[] = {
            pq::IntArg(stmt->statementId),
            pq::IntArg(stmt->scrollWanted != 0 ? HVQ_CURSOR_SCROLLABLE : 0),
        };
        if (!pq::CallInt(conn, kStmtSetCursor, cursorArgs, 2, nullptr)) {
            return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_PARSE);
        }
        stmt->scrollSent = stmt->scrollWanted;
    }
    // The result columns may depend on the parameter types: describe them afresh.
    ReleaseDescription(stmt);

    const int32_t markers = stmt->markerCount;
    static const uint32_t kNoTypes = 0;
    const PQArgBlock args[] = {
        pq::IntArg(stmt->statementId),
        pq::BytesArg(stmt->preparedText, static_cast<int32_t>(std::strlen(stmt->preparedText))),
        pq::IntArg(markers),
        pq::BytesArg(markers > 0 ? stmt->paramTypes : &kNoTypes, HVQ_INT_SIZE * markers),
    };
    // The reply is the kind and the resolved type of every parameter.
    const int32_t replySize = HVQ_PREPARE_REPLY_SIZE(markers);
    auto* reply = static_cast<char*>(std::malloc(static_cast<size_t>(replySize)));
    int32_t received = 0;
    if (reply == nullptr ||
        !pq::CallBytes(conn, kStmtPrepare, args, 4, reply, replySize, &received) ||
        received != replySize) {
        std::free(reply);
        return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_PARSE);
    }
    framing::NetInt(reply, received, 0, &stmt->kind);
    if (markers > 0) {
        std::memcpy(stmt->resolvedTypes, reply + HVQ_INT_SIZE,
                    static_cast<size_t>(HVQ_INT_SIZE * markers));
    }
    std::free(reply);

    // A kind the driver does not know how to run is not executed.
    if (!NeedsTransaction(stmt->kind) && !RunsDirectly(stmt->kind)) {
        return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_PARSE);
    }
    if (stmt->typeCapacity > 0) {
        std::memcpy(stmt->preparedTypes, stmt->paramTypes,
                    static_cast<size_t>(stmt->typeCapacity) * sizeof(uint32_t));
    }
    stmt->typesChanged = 0;
    return SetStatus(stmt, ZEPQ_STMTSTATUS_PREPARED);
}

int32_t ZePQstmt_Execute(ZePQstmt* stmt, const char* params, bool delayed) {
    stmt->cursorLost = 0;
    stmt->reshaped = 0;
    if (stmt->serverCursor != nullptr || stmt->keptOnServer != 0 || stmt->keptScrollable != 0) {
        ZePQstmt_Close(stmt);
    }
    if ((stmt->typesChanged != 0 ||
         (stmt->status != ZEPQ_STMTSTATUS_PREPARED && stmt->status != ZEPQ_STMTSTATUS_EXECUTED)) &&
        ZePQstmt_Prepare(stmt) != ZEPQ_STMTSTATUS_PREPARED) {
        return stmt->status;
    }
    ZePQconn* conn = stmt->conn;

    if (RunsDirectly(stmt->kind)) {
        // In manual-commit mode a transaction setting (SET TRANSACTION ...) acts on the
        // transaction the driver keeps open, so that transaction begins first; statements that
        // begin or end a transaction themselves, and those that cannot run inside one, do not.
        if (!conn->inTransaction && !conn->autocommit && stmt->kind == kZePQKindDirect &&
            !StartsWithTransactionControl(stmt->preparedText) &&
            !pq::RunCommand(conn, "BEGIN WORK")) {
            return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
        }
        // Run as the application wrote it; the exchange tells whether it opened or ended a
        // transaction.
        if (!pq::RunCommand(conn, stmt->preparedText)) {
            return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
        }
        return SetStatus(stmt, ZEPQ_STMTSTATUS_EXECUTED);
    }

    if (!conn->inTransaction && NeedsTransaction(stmt->kind) && !conn->autocommit) {
        if (!pq::RunCommand(conn, "BEGIN WORK")) return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
    }

    if (delayed) {
        char* kept = params != nullptr ? CopyText(params, std::strlen(params)) : nullptr;
        if (params != nullptr && kept == nullptr)
            return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
        std::free(stmt->savedParams);
        stmt->savedParams = kept;
        return ZEPQ_STMTSTATUS_NEEDDATA;
    }
    return Run(stmt, params);
}

int32_t ZePQstmt_Resume(ZePQstmt* stmt) {
    return Run(stmt, stmt->savedParams);
}

void ZePQstmt_AbandonDelayed(ZePQstmt* stmt) {
    std::free(stmt->savedParams);
    stmt->savedParams = nullptr;
    stmt->typesChanged = 1;
}

int32_t ZePQstmt_PutChunk(ZePQstmt* stmt, int32_t n, const void* data, int32_t length,
                          bool binary) {
    if (length < 0 || (data == nullptr && length > 0)) {
        return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
    }
    static const char kNothing = 0;
    const PQArgBlock args[] = {
        pq::IntArg(stmt->statementId),
        pq::IntArg(n),
        pq::IntArg(binary ? 1 : 0),
        pq::BytesArg(data != nullptr ? data : &kNothing, length),
    };
    if (!pq::CallInt(stmt->conn, kStmtPutChunk, args, 4, nullptr)) {
        return SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
    }
    return ZEPQ_STMTSTATUS_NEEDDATA;
}

int32_t ZePQstmt_Fetch(ZePQstmt* stmt, int32_t wanted, char** rows) {
    if (rows != nullptr) *rows = nullptr;
    if (stmt->cursorLost != 0) {
        std::snprintf(stmt->conn->exchangeError, sizeof stmt->conn->exchangeError,
                      "the cursor was closed by a COMMIT or ROLLBACK on its connection before "
                      "its last row was read");
        SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
        return -1;
    }
    return stmt->serverCursor != nullptr ? FetchFromCursor(stmt, wanted, rows)
                                         : FetchHeld(stmt, wanted, rows);
}

void ZePQstmt_SetScrollable(ZePQstmt* stmt, bool on) {
    const int32_t wanted = on && stmt->conn->canScroll != 0 ? 1 : 0;
    if (wanted == stmt->scrollWanted) return;
    stmt->scrollWanted = wanted;
    if (stmt->status == ZEPQ_STMTSTATUS_PREPARED || stmt->status == ZEPQ_STMTSTATUS_EXECUTED) {
        stmt->typesChanged = 1;  // prepared again, scrollable or not, at the next execution
    }
}

bool ZePQstmt_CanScroll(const ZePQstmt* stmt) {
    if (stmt->serverCursor == nullptr && stmt->keptOnServer == 0 && stmt->wholeResult != 0) {
        return true;
    }
    return stmt->scrollSent != 0 && (stmt->serverCursor != nullptr || stmt->keptScrollable != 0);
}

int32_t ZePQstmt_FetchAt(ZePQstmt* stmt, int32_t first, int32_t count, char** rows,
                         int32_t* total) {
    if (rows != nullptr) *rows = nullptr;
    *total = -1;
    // A fetch at a position leaves the forward reading: a block read ahead for it is stale.
    if (stmt->statementId >= 0) pq::DropAhead(stmt->conn, stmt->statementId);
    if (first < 1 || count < 0) {
        SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
        return -1;
    }
    if (stmt->serverCursor == nullptr && stmt->keptScrollable == 0) {
        if (stmt->wholeResult == 0) {
            SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);  // only part of it is here
            return -1;
        }
        // The whole result is held here.
        *total = stmt->rowData != nullptr ? stmt->rowsInData : 0;
        if (stmt->rowData == nullptr || count == 0) return 0;
        const char* p = stmt->rowData + HVQ_BLOCK_COUNT_SIZE;
        int32_t row = 1;
        // The block was checked to hold rowsInData row ends and is NUL-terminated.
        for (; row < first && row <= stmt->rowsInData; ++row)
            p = std::strchr(p, rowtext::kRowEnd) + 1;
        const char* end = p;
        int32_t taken = 0;
        while (taken < count && row + taken <= stmt->rowsInData) {
            end = std::strchr(end, rowtext::kRowEnd) + 1;
            ++taken;
        }
        if (taken > 0 && rows != nullptr) {
            *rows = CopyText(p, static_cast<size_t>(end - p));
            if (*rows == nullptr) {
                SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
                return -1;
            }
        }
        return taken;
    }
    const PQArgBlock args[] = {
        pq::IntArg(stmt->statementId),
        pq::IntArg(first),
        pq::IntArg(count),
    };
    constexpr int32_t kHeader = HVQ_FETCH_AT_HEADER_INTS * HVQ_INT_SIZE;
    int32_t size = 0;
    int32_t delivered = 0;
    int32_t announced = -1;
    char* block = nullptr;
    if (!pq::CallInt(stmt->conn, kStmtFetchAt, args, 3, &size) ||
        size < kHeader + HVQ_BLOCK_COUNT_SIZE || (block = FetchReadyData(stmt, size)) == nullptr ||
        !framing::NetInt(block, size, HVQ_FETCH_AT_TOTAL, &announced) ||
        !framing::CheckRowsBlock(block + kHeader, size - kHeader, &delivered) ||
        delivered > count) {
        std::free(block);
        SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
        return -1;
    }
    if (delivered > 0 && rows != nullptr) {
        *rows = CopyText(block + kHeader + HVQ_BLOCK_COUNT_SIZE,
                         static_cast<size_t>(size - kHeader - HVQ_BLOCK_COUNT_SIZE));
        if (*rows == nullptr) {
            std::free(block);
            SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
            return -1;
        }
    }
    std::free(block);
    *total = announced < 0 ? -1 : announced;
    return delivered;
}

int32_t ZePQstmt_HoldRows(ZePQstmt* stmt) {
    if (stmt->serverCursor == nullptr) return 0;
    char* rows = nullptr;
    const int32_t count = FetchFromCursor(stmt, 0, &rows);
    if (count < 0) return -1;
    const size_t length = rows != nullptr ? std::strlen(rows) : 0;
    auto* block = static_cast<char*>(std::malloc(HVQ_BLOCK_COUNT_SIZE + length + 1));
    if (block == nullptr) {
        std::free(rows);
        SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
        return -1;
    }
    const uint32_t network = htonl(static_cast<uint32_t>(count));
    std::memcpy(block, &network, HVQ_BLOCK_COUNT_SIZE);
    if (length > 0) std::memcpy(block + HVQ_BLOCK_COUNT_SIZE, rows, length);
    block[HVQ_BLOCK_COUNT_SIZE + length] = '\0';
    std::free(rows);
    std::free(stmt->serverCursor);
    stmt->serverCursor = nullptr;
    ReleaseRows(stmt);
    stmt->rowData = block;
    stmt->readPos = block + HVQ_BLOCK_COUNT_SIZE;
    stmt->rowsInData = count;
    stmt->rowCount = count;
    return 0;
}

int32_t ZePQstmt_Close(ZePQstmt* stmt) {
    stmt->cursorLost = 0;
    ReleaseRows(stmt);
    stmt->rowCount = 0;
    if (stmt->serverCursor == nullptr && stmt->keptOnServer == 0 && stmt->keptScrollable == 0) {
        return 0;
    }
    std::free(stmt->serverCursor);
    stmt->serverCursor = nullptr;
    stmt->keptOnServer = 0;
    stmt->keptScrollable = 0;
    const PQArgBlock args[] = {pq::IntArg(stmt->statementId)};
    if (!pq::CallInt(stmt->conn, kStmtClose, args, 1, nullptr)) {
        SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_CLOSE);
        return -1;
    }
    return 0;
}

char* ZePQstmt_Describe(ZePQstmt* stmt) {
    if (stmt->describeText != nullptr) {
        return CopyText(stmt->describeText, static_cast<size_t>(stmt->describeLength));
    }
    // A result being read is described as it is; a statement not yet run is prepared with the
    // types now recorded first.
    const bool current = stmt->status == ZEPQ_STMTSTATUS_EXECUTED ||
                         (stmt->status == ZEPQ_STMTSTATUS_PREPARED && stmt->typesChanged == 0);
    if (!current && ZePQstmt_Prepare(stmt) != ZEPQ_STMTSTATUS_PREPARED) {
        return nullptr;
    }
    if (stmt->kind != kZePQKindRows) return nullptr;  // no result columns; not an error

    const PQArgBlock args[] = {pq::IntArg(stmt->statementId)};
    int32_t size = 0;
    // The description starts with its 4-byte column count.
    if (!pq::CallInt(stmt->conn, kStmtDescribe, args, 1, &size) || size < HVQ_BLOCK_COUNT_SIZE) {
        SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_DESCRIBE);
        return nullptr;
    }
    ReleaseDescription(stmt);
    char* block = FetchReadyData(stmt, size);
    if (block == nullptr) {
        SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_DESCRIBE);
        return nullptr;
    }
    stmt->describeData = block;
    stmt->describeText = block + HVQ_BLOCK_COUNT_SIZE;
    stmt->describeLength = size - HVQ_BLOCK_COUNT_SIZE;
    return CopyText(stmt->describeText, static_cast<size_t>(stmt->describeLength));
}

int32_t ZePQstmt_GetChunk(ZePQstmt* stmt, int32_t handle, bool binary, char* buffer,
                          int32_t bufferLength, int32_t* totalLength) {
    // Text leaves room for its NUL.
    int32_t largest = bufferLength > 0 ? bufferLength : 0;
    if (!binary && largest > 0) --largest;
    const PQArgBlock args[] = {
        pq::IntArg(stmt->statementId),
        pq::IntArg(handle),
        pq::IntArg(binary ? 1 : 0),
        pq::IntArg(largest),
    };
    char reply[kChunkReplySize];
    int32_t received = 0;
    framing::ChunkReply answer;
    if (!pq::CallBytes(stmt->conn, kStmtGetChunk, args, 4, reply, sizeof reply, &received) ||
        !framing::ReadChunkReply(reply, received, largest, &answer)) {
        SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
        return -1;
    }
    if (totalLength != nullptr) *totalLength = answer.totalLength;
    if (answer.pieceSize > 0 && buffer != nullptr) {
        int32_t got = 0;
        if (!pq::CallBytes(stmt->conn, kStmtGetData, nullptr, 0, buffer, answer.pieceSize, &got) ||
            got != answer.pieceSize) {
            SetStatus(stmt, ZEPQ_STMTSTATUS_ERROR_EXEC);
            return -1;
        }
    }
    // A text buffer of no bytes has no room for the NUL either.
    if (!binary && buffer != nullptr && bufferLength > 0) buffer[answer.pieceSize] = '\0';
    return answer.pieceSize;
}

void ZePQstmt_ChunkFailureReported(ZePQstmt* stmt) {
    if (stmt->status == ZEPQ_STMTSTATUS_ERROR_EXEC) SetStatus(stmt, ZEPQ_STMTSTATUS_EXECUTED);
}

}  // namespace quill
