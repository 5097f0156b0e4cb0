#include "protocol/pq_call.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/read_ahead.h"
#include "protocol/reply_framing.h"

namespace quill::pq {

Outcome OutcomeOf(const PGresult* result) {
    switch (PQresultStatus(result)) {  // a null result reads as PGRES_FATAL_ERROR
        case PGRES_COMMAND_OK:
            return Outcome::kCommandDone;
        case PGRES_TUPLES_OK:
            return Outcome::kRows;
        default:
            return Outcome::kFailed;
    }
}

void NoteTransactionState(ZePQconn* conn) {
    switch (PQtransactionStatus(conn->pg)) {
        case PQTRANS_IDLE:
            conn->inTransaction = 0;
            break;
        case PQTRANS_INTRANS:
        case PQTRANS_INERROR:
            conn->inTransaction = 1;
            break;
        default:  // no usable connection: nothing learnt
            break;
    }
}

void BeginExchange(ZePQconn* conn) {
    // The answers of a read-ahead come first on the line: they are read and kept aside.
    if (conn->aheadOnLine != 0) CollectAhead(conn);
    ++conn->roundTrips;
    conn->exchangeError[0] = '\0';
    conn->errorState[0] = '\0';
}

void EndExchange(ZePQconn* conn, const PGresult* result) {
    NoteTransactionState(conn);
    if (OutcomeOf(result) != Outcome::kFailed) return;
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state != nullptr && std::strlen(state) == 5) {
        std::memcpy(conn->errorState, state, 6);
    } else if (PQstatus(conn->pg) != CONNECTION_OK) {
        // The server is gone or the line broke: ODBC's communication link failure.
        std::memcpy(conn->errorState, "08S01", 6);
    }
}

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WaitWhileBusy(ZePQconn* conn) {
    PGconn* pg = conn->pg;
    while (PQisBusy(pg)) {
        int wait = -1;
        if (conn->deadline != 0 && conn->timedOut == 0) {
            const int64_t left = conn->deadline - SteadyMilliseconds();
            if (left <= 0) {
                conn->timedOut = 1;
                ZePQconn_SendCancel(conn->cancel);
            } else {
                wait = static_cast<int>(left < INT32_MAX ? left : INT32_MAX);
            }
        }
        pollfd socket{PQsocket(pg), POLLIN, 0};
        if (socket.fd < 0) return;
        const int ready = poll(&socket, 1, wait);
        if (ready < 0 && errno != EINTR) return;
        // A broken line leaves libpq with a failure to report.
        if (ready > 0 && PQconsumeInput(pg) == 0) return;
    }
}

namespace {

// Waits for the answer to a query sent with PQsendQuery or PQsendQueryPrepared, asking the
// server to cancel it once the connection's deadline has passed, and returns its result as
// PQexec would: the last one, or the first failure.
PGresult* AwaitResult(ZePQconn* conn) {
    PGconn* pg = conn->pg;
    PGresult* kept = nullptr;
    for (;;) {
        WaitWhileBusy(conn);
        PGresult* result = PQgetResult(pg);
        if (result == nullptr) break;
        if (kept != nullptr && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
            PQclear(result);
            continue;
        }
        PQclear(kept);
        kept = result;
        if (PQstatus(pg) == CONNECTION_BAD) break;
    }
    return kept;
}

}  // namespace

ResultHolder Exec(ZePQconn* conn, const char* sql) {
    BeginExchange(conn);
    ResultHolder result(conn->deadline == 0
                            ? PQexec(conn->pg, sql)
                            : (PQsendQuery(conn->pg, sql) == 1 ? AwaitResult(conn) : nullptr));
    EndExchange(conn, result.get());
    return result;
}

bool RunCommand(ZePQconn* conn, const char* sql) {
    return OutcomeOf(Exec(conn, sql).get()) == Outcome::kCommandDone;
}

namespace {

// libpq dereferences the argument array only for nargs > 0; a call without arguments still
// hands it a valid pointer.
const PQArgBlock* ArgsOrDummy(const PQArgBlock* args) {
    static const PQArgBlock kNone{};
    return args != nullptr ? args : &kNone;
}

}  // namespace

namespace {
bool ReadUndoneFromReadyData(ZePQconn* conn);
}  // namespace

bool CallInt(ZePQconn* conn, ZePQFunction function, const PQArgBlock* args, int nargs,
             int32_t* value) {
    BeginExchange(conn);
    // A fast-path integer reply is read into the int only when it is 2 or 4 bytes wide, so this
    // call cannot be made to write past `reply`.
    int reply = 0;
    int length = -1;
    ResultHolder result(
        PQfn(conn->pg, conn->functionOids[function], &reply, &length, 1, ArgsOrDummy(args), nargs));
    EndExchange(conn, result.get());
    if (OutcomeOf(result.get()) != Outcome::kCommandDone) return false;
    if (value == nullptr) return true;
    if (length != 4) return false;  // a null or narrower reply carries no usable integer
    // A scrolling fetch undone under the server's statement rollback: its failure reply is
    // the data it left ready.
    if (function == kStmtFetchAt && reply == HVQ_REPLY_UNDONE) {
        ReadUndoneFromReadyData(conn);
        return false;
    }
    *value = reply;
    return true;
}

namespace {

// The calls whose replies are byte strings: prepared-statement name and argument types.
struct ByteCall {
    ZePQFunction function;
    const char* statement;
    const char* argumentTypes;  // as written between the parentheses of PREPARE
    int argumentCount;
};

constexpr ByteCall kByteCalls[] = {
    {kStmtPrepare, "hvquill_call_stmtprepare", "int4, bytea, int4, bytea", 4},
    {kStmtExecute, "hvquill_call_stmtexecute", "int4, bytea", 2},
    {kStmtFetch, "hvquill_call_stmtfetch", "int4, int4", 2},
    {kStmtGetChunk, "hvquill_call_stmtgetchunk", "int4, int4, int4, int4", 4},
    {kStmtGetData, "hvquill_call_stmtgetdata", "", 0},
};

const ByteCall* FindByteCall(ZePQFunction function);

}  // namespace

bool FailedBeforeRunning(const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr && std::strcmp(state, "26000") == 0;
}

const char* ByteCallStatement(ZePQFunction function) {
    const ByteCall* call = FindByteCall(function);
    return call != nullptr ? call->statement : nullptr;
}

namespace {

const ByteCall* FindByteCall(ZePQFunction function) {
    for (const ByteCall& call : kByteCalls) {
        if (call.function == function) return &call;
    }
    return nullptr;
}

// Appends name as a double-quoted identifier (embedded quotes doubled); false when it does not
// fit.
bool AppendIdentifier(char* buffer, size_t size, size_t& used, const char* name) {
    if (used + 1 >= size) return false;
    buffer[used++] = '"';
    for (const char* c = name; *c != '\0'; ++c) {
        const int need = *c == '"' ? 2 : 1;
        if (used + need + 1 >= size) return false;
        if (*c == '"') buffer[used++] = '"';
        buffer[used++] = *c;
    }
    buffer[used++] = '"';
    buffer[used] = '\0';
    return true;
}

bool Append(char* buffer, size_t size, size_t& used, const char* text) {
    const size_t n = std::strlen(text);
    if (used + n + 1 > size) return false;
    std::memcpy(buffer + used, text, n + 1);
    used += n;
    return true;
}

constexpr int kMaxByteCallArguments = 4;

ResultHolder RunByteCall(ZePQconn* conn, const ByteCall& call, const PQArgBlock* args, int nargs) {
    const char* values[kMaxByteCallArguments];
    int lengths[kMaxByteCallArguments];
    int formats[kMaxByteCallArguments];
    uint32_t integers[kMaxByteCallArguments];
    for (int i = 0; i < nargs; ++i) {
        formats[i] = 1;
        if (args[i].isint) {
            integers[i] = htonl(static_cast<uint32_t>(args[i].u.integer));
            values[i] = reinterpret_cast<const char*>(&integers[i]);
            lengths[i] = 4;
        } else {
            // A zero-length byte string still needs a non-null value: null would send SQL NULL.
            values[i] = args[i].len > 0 ? reinterpret_cast<const char*>(args[i].u.ptr) : "";
            lengths[i] = args[i].len;
        }
    }
    if (conn->deadline == 0) {
        return ResultHolder(
            PQexecPrepared(conn->pg, call.statement, nargs, values, lengths, formats, 1));
    }
    if (PQsendQueryPrepared(conn->pg, call.statement, nargs, values, lengths, formats, 1) != 1) {
        return ResultHolder(nullptr);
    }
    return ResultHolder(AwaitResult(conn));
}

// A prepared call went missing (an application's DEALLOCATE or DISCARD ALL): outside a
// transaction block it can be prepared again and the call repeated; inside one the failed call
// has already aborted the transaction.
bool PreparedCallsLost(ZePQconn* conn, const PGresult* result) {
    return FailedBeforeRunning(result) && PQtransactionStatus(conn->pg) == PQTRANS_IDLE;
}

}  // namespace

namespace {

// Appends "PREPARE name(types) AS SELECT schema.function($1, ...); " for one call.
bool AppendPrepare(char* sql, size_t size, size_t& used, const ZePQconn* conn,
                   const ByteCall& call) {
    bool built = Append(sql, size, used, "PREPARE ") && Append(sql, size, used, call.statement);
    if (call.argumentCount > 0) {
        built = built && Append(sql, size, used, "(") &&
                Append(sql, size, used, call.argumentTypes) && Append(sql, size, used, ")");
    }
    built = built && Append(sql, size, used, " AS SELECT ") &&
            AppendIdentifier(sql, size, used, conn->extensionSchema) &&
            Append(sql, size, used, ".") &&
            AppendIdentifier(sql, size, used, kZePQFunctionNames[call.function]) &&
            Append(sql, size, used, "(");
    for (int i = 1; i <= call.argumentCount && built; ++i) {
        char marker[8];
        std::snprintf(marker, sizeof marker, i == 1 ? "$%d" : ", $%d", i);
        built = Append(sql, size, used, marker);
    }
    return built && Append(sql, size, used, "); ");
}

bool PrepareByteCall(ZePQconn* conn, const ByteCall& call) {
    char sql[512];
    size_t used = 0;
    return AppendPrepare(sql, sizeof sql, used, conn, call) && RunCommand(conn, sql);
}

// The calls that run an application's statement, which the server's statement rollback may
// answer with a failure reply.
bool MayBeUndone(ZePQFunction function) {
    return function == kStmtPrepare || function == kStmtExecute || function == kStmtFetch;
}

// A statement that failed and was undone alone under the server's statement rollback: a failed
// exchange with the server's SQLSTATE and texts, laid out as libpq lays out an error, while the
// transaction goes on.
void NoteUndoneStatement(ZePQconn* conn, const char* reply, int length) {
    framing::UndoneReply undone;
    if (!framing::ReadUndoneReply(reply, length, &undone)) {
        std::snprintf(conn->exchangeError, sizeof conn->exchangeError,
                      "the server's failure reply was malformed");
        return;
    }
    std::memcpy(conn->errorState, undone.state.c_str(), sizeof conn->errorState);
    std::string text = "ERROR:  " + undone.message + "\n";
    if (!undone.detail.empty()) text += "DETAIL:  " + undone.detail + "\n";
    if (!undone.hint.empty()) text += "HINT:  " + undone.hint + "\n";
    std::snprintf(conn->exchangeError, sizeof conn->exchangeError, "%s", text.c_str());
}

// Reads the failure reply an undone call left as its ready data, and notes it as the failed
// exchange's error; false (with a message of its own) when it cannot be read.
bool ReadUndoneFromReadyData(ZePQconn* conn) {
    ++conn->roundTrips;
    ResultHolder result = RunByteCall(conn, *FindByteCall(kStmtGetData), nullptr, 0);
    EndExchange(conn, result.get());
    if (OutcomeOf(result.get()) != Outcome::kRows || PQntuples(result.get()) != 1 ||
        PQnfields(result.get()) != 1 || PQgetisnull(result.get(), 0, 0) ||
        !framing::IsUndoneReply(PQgetvalue(result.get(), 0, 0), PQgetlength(result.get(), 0, 0))) {
        std::snprintf(conn->exchangeError, sizeof conn->exchangeError,
                      "the server's failure reply could not be read");
        return false;
    }
    NoteUndoneStatement(conn, PQgetvalue(result.get(), 0, 0), PQgetlength(result.get(), 0, 0));
    return true;
}

}  // namespace

bool PrepareByteCalls(ZePQconn* conn, const char* prefix) {
    char sql[4096];
    size_t used = 0;
    bool built = Append(sql, sizeof sql, used, prefix);
    for (const ByteCall& call : kByteCalls) {
        built = built && AppendPrepare(sql, sizeof sql, used, conn, call);
    }
    return built && RunCommand(conn, sql);
}

bool CallBytes(ZePQconn* conn, ZePQFunction function, const PQArgBlock* args, int nargs,
               void* buffer, int32_t capacity, int32_t* received) {
    BeginExchange(conn);
    *received = 0;
    const ByteCall* call = FindByteCall(function);
    if (call == nullptr || nargs != call->argumentCount) return false;

    ResultHolder result = RunByteCall(conn, *call, args, nargs);
    if (OutcomeOf(result.get()) == Outcome::kFailed && PreparedCallsLost(conn, result.get())) {
        result.reset();
        if (!PrepareByteCall(conn, *call)) return false;
        ++conn->roundTrips;
        result = RunByteCall(conn, *call, args, nargs);
    }
    EndExchange(conn, result.get());
    return ReadByteReply(conn, function, result.get(), buffer, capacity, received);
}

bool ReadByteReply(ZePQconn* conn, ZePQFunction function, const PGresult* result, void* buffer,
                   int32_t capacity, int32_t* received) {
    *received = 0;
    if (OutcomeOf(result) != Outcome::kRows || PQntuples(result) != 1 || PQnfields(result) != 1 ||
        PQgetisnull(result, 0, 0)) {
        return false;
    }
    const int length = PQgetlength(result, 0, 0);
    if (MayBeUndone(function) && framing::IsUndoneReply(PQgetvalue(result, 0, 0), length)) {
        NoteUndoneStatement(conn, PQgetvalue(result, 0, 0), length);
        return false;
    }
    if (length < 0 || length > capacity) {
        std::snprintf(conn->exchangeError, sizeof conn->exchangeError,
                      "the server's reply to %s was %d bytes, more than the %d expected",
                      kZePQFunctionNames[function], length, static_cast<int>(capacity));
        return false;
    }
    if (length > 0) std::memcpy(buffer, PQgetvalue(result, 0, 0), static_cast<size_t>(length));
    *received = length;
    return true;
}

bool ReportedInlineLimit(const ZePQconn* conn, int32_t* limit) {
    const char* text = PQparameterStatus(conn->pg, kZePQInlineLimitSetting);
    *limit = 0;
    if (text == nullptr) return true;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 ||
        value > kZePQMaxInlineResultLimit) {
        return false;
    }
    *limit = static_cast<int32_t>(value);
    return true;
}

}  // namespace quill::pq
