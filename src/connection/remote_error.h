#pragma once

// How a failure reported by the server layer becomes a diagnostic record: the labels of the
// remote statement's and the server connection's status codes, and the post itself.

#include <cstdint>
#include <mutex>

#include "driver/diagnostics.h"

namespace quill {

struct ZePQconn;
struct ZePQstmt;

// The label for a remote statement's status, or null when its status is no error (then the
// server connection's status decides).
const char* StatementErrorLabel(int32_t status);
// The label for a server connection's status, or null when it is no error.
const char* ConnectionErrorLabel(int32_t status);

// Turns the status of a remote statement or of its server connection into a record, called
// after every call into the server layer whose outcome matters. Under connectionLock: a given
// remote statement's status is looked at first, then the server connection's. When either names
// an error, poolBarred is set (the connection is no longer given back to the pool), and the
// text "<label>: <detail>" (or the label alone) is posted as a general error on the statement's
// slot when one was given, otherwise on the connection's. The detail is the server connection's
// own message when it has one, else libpq's error text. Returns whether a record was posted.
bool ReportRemoteError(std::recursive_mutex& connectionLock, bool& poolBarred, ZePQconn* server,
                       DiagnosticSlot& connectionSlot, DiagnosticSlot* statementSlot = nullptr,
                       ZePQstmt* remote = nullptr);

}  // namespace quill
