#pragma once

// The few libpq exchanges of the ZePQ layer: plain commands and fast-path calls of the server
// extension's functions. Every PGresult is held by ResultHolder and so cleared on every path.
// Internal to src/protocol.

#include <libpq-fe.h>

#include <cstdint>
#include <memory>

#include "protocol/zepq_conn.h"

namespace quill::pq {

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ResultHolder = std::unique_ptr<PGresult, ResultDeleter>;

enum class Outcome { kCommandDone, kRows, kFailed };

// The one mapping from libpq's result status to what the layer acts on.
Outcome OutcomeOf(const PGresult* result);

// Every exchange ends with the server's word on the transaction block (libpq keeps it): the
// connection's inTransaction follows it, so a transaction begun or ended by any text the
// application sent is known at once.
void NoteTransactionState(ZePQconn* conn);

// Every exchange is framed by these two: the count of round trips, the connection's error
// state (the server's SQLSTATE of a failed exchange, "08S01" when the connection is lost) and
// the transaction state follow it.
void BeginExchange(ZePQconn* conn);
void EndExchange(ZePQconn* conn, const PGresult* result);

// The steady clock in milliseconds, for the deadlines of ZePQconn_SetTimeout.
int64_t SteadyMilliseconds();

// Waits until libpq has a whole result to hand out (or the line broke), asking the server to
// cancel once the connection's deadline has passed.
void WaitWhileBusy(ZePQconn* conn);

// Sends a plain command with PQexec.
ResultHolder Exec(ZePQconn* conn, const char* sql);

// Sends a plain command and reports whether the server completed it as a command.
bool RunCommand(ZePQconn* conn, const char* sql);

inline PQArgBlock IntArg(int32_t value) {
    PQArgBlock arg{};
    arg.len = 4;
    arg.isint = 1;
    arg.u.integer = value;
    return arg;
}

inline PQArgBlock BytesArg(const void* bytes, int32_t length) {
    PQArgBlock arg{};
    arg.len = length;
    arg.isint = 0;
    // libpq only reads through this pointer.
    arg.u.ptr = static_cast<int*>(const_cast<void*>(bytes));
    return arg;
}

// Calls a function that returns a 4-byte integer. True when the call succeeded and, when value is
// given, exactly 4 bytes came back (stored in *value, host order).
bool CallInt(ZePQconn* conn, ZePQFunction function, const PQArgBlock* args, int nargs,
             int32_t* value);

// Prepares, on the server connection, the calls of the functions that return byte strings, each
// by its schema-qualified name and exact argument types in the extension's schema. Their replies
// then arrive in memory libpq allocates, so a reply is measured before anything is copied into a
// buffer of the driver or the application. False when the server refuses.
bool PrepareByteCalls(ZePQconn* conn, const char* prefix = "");

// Calls a function that returns a byte string (through its prepared call) and copies the reply
// into buffer. True when the call succeeded with a non-null reply of at most capacity bytes;
// *received is its length. A longer reply is a failed exchange: nothing is copied and the
// connection's exchangeError says why.
bool CallBytes(ZePQconn* conn, ZePQFunction function, const PQArgBlock* args, int nargs,
               void* buffer, int32_t capacity, int32_t* received);

// What CallBytes makes of a reply: the checks and the bounded copy, for a reply read otherwise
// (a read-ahead's). The caller has framed the exchange.
bool ReadByteReply(ZePQconn* conn, ZePQFunction function, const PGresult* result, void* buffer,
                   int32_t capacity, int32_t* received);

// Whether a call's failure came before it ran: its prepared call had gone (an application's
// DEALLOCATE), so nothing was done and the call can be made again once prepared.
bool FailedBeforeRunning(const PGresult* result);

// The name of the prepared call of a function returning a byte string; null for other functions.
const char* ByteCallStatement(ZePQFunction function);

// The inline result limit in force on the server, as it last reported it: 0 while it never
// reported one (the extension's library is not loaded, or the setting was never changed from
// its default). False when the reported text is not a number the server can hold.
bool ReportedInlineLimit(const ZePQconn* conn, int32_t* limit);

}  // namespace quill::pq
