#pragma once

// The one diagnostic record that a Connection and a Statement each hold, how records are posted,
// and the reading side of SQLError. How failures of the server layer become records is the
// connection's business (connection/remote_error.h).

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "driver/text/drv_string.h"

namespace quill {

// Every message begins with it, the text following without a blank.
inline constexpr char kDriverPrefix[] = "[Velquor Quillbase]";

// One record, no queue: a post replaces the record before it, read or not.
struct DiagnosticSlot {
    bool hasError = false;
    DrvString errorState;    // the five-character SQLSTATE
    DrvString errorMessage;  // the driver prefix and the text

    // Stores the record and traces the text (without the prefix) as an error line. Takes no
    // lock: a Connection calls it under its own lock, a Statement under what its caller holds.
    void PostError(const DrvString& state, const DrvString& text);
    // PostError with SQLSTATE "HY000": server-reported and other general errors.
    void PostGeneralError(const DrvString& text);
    // Empties the slot: flag cleared, both texts null.
    void Clear();
};

// The reading side of SQLError, once the handles are resolved: statementSlot for a non-null
// statement handle (unchecked), connectionSlot for a connection handle that passed the check,
// null otherwise. Returns the statement's record before the connection's, at most one per call,
// and clears the flag of the slot it read (the texts stay until the next post). Without a
// record: "00000" and "<no error message>" with SQL_NO_DATA_FOUND. szSqlState receives the state
// and a zero; szErrorMsg at most cbErrorMsgMax-1 bytes and a zero (nothing when cbErrorMsgMax is
// below 1); pcbErrorMsg the full length; pfNativeError 0. Any output pointer may be null.
SQLRETURN TakeDiagnostic(DiagnosticSlot* statementSlot, DiagnosticSlot* connectionSlot,
                         SQLCHAR* szSqlState, SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg,
                         SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg);

}  // namespace quill
