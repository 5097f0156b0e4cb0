#include "driver/diagnostics.h"

#include <climits>
#include <cstring>
#include <utility>

#include "driver/trace_log.h"
#include "protocol/zepq_conn.h"
#include "protocol/zepq_stmt.h"

namespace quill {

namespace {

const DrvString& GeneralErrorState() {
    static const DrvString state("HY000");
    return state;
}

// Copies a text into an output buffer of `size` bytes: at most size-1 bytes and a zero, nothing
// when size is below 1.
void CopyBounded(const DrvString& text, SQLCHAR* out, SQLSMALLINT size) {
    if (out == nullptr || size < 1) return;
    const size_t n = static_cast<size_t>(text.Length()) < static_cast<size_t>(size - 1)
                         ? static_cast<size_t>(text.Length())
                         : static_cast<size_t>(size - 1);
    std::memcpy(out, text.CStr(), n);
    out[n] = '\0';
}

}  // namespace

void DiagnosticSlot::PostError(const DrvString& state, const DrvString& text) {
    DrvString message(kDriverPrefix);
    message.Append(text);
    errorState = state;
    errorMessage = std::move(message);
    hasError = true;
    TraceLine2("\t** ", text.CStr());
}

void DiagnosticSlot::PostGeneralError(const DrvString& text) {
    PostError(GeneralErrorState(), text);
}

void DiagnosticSlot::Clear() {
    hasError = false;
    errorState.Clear();
    errorMessage.Clear();
}

const char* StatementErrorLabel(int32_t status) {
    switch (status) {
        case ZEPQ_STMTSTATUS_UNPREPARED:
        case ZEPQ_STMTSTATUS_PREPARED:
        case ZEPQ_STMTSTATUS_EXECUTED:
            return nullptr;
        case ZEPQ_STMTSTATUS_ERROR_ALLOC:
            return "Statement Allocation Error";
        case ZEPQ_STMTSTATUS_ERROR_NEEDQUERY:
            return "ZEPQ_STMTSTATUS_ERROR_NEEDQUERY";
        case ZEPQ_STMTSTATUS_ERROR_PARAMS:
            return "Parameter Mismatch Error";
        case ZEPQ_STMTSTATUS_ERROR_PARSE:
            return "Parse Error";
        case ZEPQ_STMTSTATUS_ERROR_EXEC:
            return "Execution Error";
        case ZEPQ_STMTSTATUS_ERROR_DESCRIBE:
            return "Describe Error";
        default:  // 2 (never stored), 10 and anything unknown
            return "Unknown statement error";
    }
}

const char* ConnectionErrorLabel(int32_t status) {
    switch (status) {
        case ZEPQ_CONNSTATUS_OK:
            return nullptr;
        case ZEPQ_CONNSTATUS_ERROR:
            return "Connection Error";
        case ZEPQ_CONNSTATUS_ERROR_LIBPQ:
            return "libPQ Connection Error";
        default:
            return "Error trying to connect to database";
    }
}

bool ReportRemoteError(std::recursive_mutex& connectionLock, bool& poolBarred, ZePQconn* server,
                       DiagnosticSlot& connectionSlot, DiagnosticSlot* statementSlot,
                       ZePQstmt* remote) {
    std::lock_guard<std::recursive_mutex> hold(connectionLock);
    const char* label = nullptr;
    if (statementSlot != nullptr && remote != nullptr) label = StatementErrorLabel(remote->status);
    bool fromConnection = false;
    if (label == nullptr && server != nullptr) {
        label = ConnectionErrorLabel(server->status);
        fromConnection = label != nullptr;
    }
    if (label == nullptr) return false;

    poolBarred = true;
    const char* detail = nullptr;
    if (server != nullptr) {
        detail = server->message[0] != '\0' ? server->message : ZePQconn_LibpqMessage(server);
    }
    DrvString text(label);
    if (detail != nullptr && detail[0] != '\0') {
        text.Append(DrvString(": "));
        text.Append(DrvString(detail));
    }
    (statementSlot != nullptr ? *statementSlot : connectionSlot).PostGeneralError(text);
    // A failure of a connection that is still usable (a failed COMMIT) is reported once: the
    // statements after it run on.
    if (fromConnection && server->message[0] == '\0' && ZePQconn_Usable(server)) {
        server->status = ZEPQ_CONNSTATUS_OK;
    }
    return true;
}

SQLRETURN TakeDiagnostic(DiagnosticSlot* statementSlot, DiagnosticSlot* connectionSlot,
                         SQLCHAR* szSqlState, SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg,
                         SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg) {
    static const DrvString kNoState("00000");
    static const DrvString kNoMessage("<no error message>");
    const DrvString* state = &kNoState;
    const DrvString* message = &kNoMessage;
    DiagnosticSlot* slot = nullptr;
    if (statementSlot != nullptr && statementSlot->hasError) {
        slot = statementSlot;
    } else if (connectionSlot != nullptr && connectionSlot->hasError) {
        slot = connectionSlot;
    }
    if (slot != nullptr) {
        slot->hasError = false;
        state = &slot->errorState;
        message = &slot->errorMessage;
    }

    CopyBounded(*state, szSqlState, 6);
    if (pcbErrorMsg != nullptr) {
        // A length beyond the 16-bit field is reported as its largest value.
        *pcbErrorMsg =
            static_cast<SQLSMALLINT>(message->Length() < SHRT_MAX ? message->Length() : SHRT_MAX);
    }
    CopyBounded(*message, szErrorMsg, cbErrorMsgMax);
    if (pfNativeError != nullptr) *pfNativeError = 0;
    return slot != nullptr ? SQL_SUCCESS : SQL_NO_DATA_FOUND;
}

}  // namespace quill
