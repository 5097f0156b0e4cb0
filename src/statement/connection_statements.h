#pragma once

#include "driver/text/drv_string.h"

// What a connection's statements take part in: disconnecting and freeing the connection, finding
// a statement by its cursor name, and the connection's own statement for generated work. The
// connection only lists its statements; everything that needs to know what a statement is lives
// here, above it.
namespace quill {

class Connection;
class Statement;

// Under the connection's lock: frees every statement's remote statement on the server, then
// closes the connection (its server connection goes to the pool). The statements stay, with
// their bindings, and prepare again on their next use after a reconnect.
void Disconnect(Connection& connection);

// Destroys the statements still allocated on the connection (the internal one included), then
// the connection. The connection's handle must already be out of the live set. Null does
// nothing.
void DestroyConnection(Connection* connection) noexcept;

// The first statement, newest first, whose stored cursor name matches without regard to case; no
// name is generated for the comparison. Null when none does.
Statement* FindStatementByCursorName(Connection& connection, const DrvString& name);

// The connection's own statement for generated work, created on first use. Throws
// std::bad_alloc.
Statement* InternalStatement(Connection& connection);

}  // namespace quill
