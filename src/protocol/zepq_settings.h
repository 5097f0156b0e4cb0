#pragma once

// What the server's session settings mean for the SQL text the driver rewrites.

#include "driver/text/sql_lexer.h"

namespace quill {

struct ZePQconn;

// How the server reads a backslash in a '...' string: libpq keeps the server's
// standard_conforming_strings as the server reports it at connect and after every change.
// Without a connection, or before the server has said, PostgreSQL's default (on) applies.
sql::StringRules ZePQconn_StringRules(const ZePQconn* conn);

// Bytes of the longest character of the client encoding (libpq keeps the server's report of
// client_encoding current): 4 for UTF8, 1 for the single-byte encodings. 1 without a connection
// or for an encoding name it does not know.
int ZePQconn_ClientCharBytes(const ZePQconn* conn);

}  // namespace quill
