#pragma once

// Reading ahead. While the application reads one block of a long result, the next block is
// asked for, so that the server makes it meanwhile instead of after the application has read
// the current one: the two sides work at once, as a stream would let them. StmtFetch and
// StmtGetData go out together in one libpq pipeline and their answers are left on the line;
// the next exchange of any kind on the connection reads them first and keeps them aside for the
// statement, which takes them when it needs the block. One read-ahead per connection at a time.
// Internal to src/protocol.

#include <cstdint>

#include "protocol/pq_call.h"
#include "protocol/zepq_conn.h"

namespace quill::pq {

// Sends StmtFetch(statementId, count) followed by StmtGetData, answers unread. False when
// nothing was sent: a read-ahead is already out, or libpq refused (the line is then as before).
bool SendAhead(ZePQconn* conn, int32_t statementId, int32_t count);

// Reads the answers of a read-ahead that are still on the line and keeps them with the
// connection. Honours the connection's deadline as any exchange does.
void CollectAhead(ZePQconn* conn);

// The answers of a read-ahead, as libpq gave them.
struct AheadReply {
    ResultHolder fetch;  // StmtFetch's
    ResultHolder data;   // StmtGetData's
};

// Hands over the answers of the read-ahead sent for this statement, reading them first when
// they are still on the line. False when none was sent for it.
bool TakeAhead(ZePQconn* conn, int32_t statementId, AheadReply* reply);

// What CallBytes makes of its reply, for one answer of a read-ahead: the connection's error
// state follows it, the checks and the bounded copy are CallBytes's.
bool AcceptAheadReply(ZePQconn* conn, ZePQFunction function, const PGresult* result, void* buffer,
                      int32_t capacity, int32_t* received);

// Forgets the read-ahead of this statement (its result was closed or replaced), reading its
// answers off the line first. Nothing happens for another statement's read-ahead.
void DropAhead(ZePQconn* conn, int32_t statementId);

}  // namespace quill::pq
