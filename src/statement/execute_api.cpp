#include "statement/execute_api.h"

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "connection/connection.h"
#include "driver/boundary.h"
#include "driver/export_policies.h"
#include "driver/text/sql_lexer.h"
#include "driver/trace_log.h"
#include "protocol/zepq_settings.h"
#include "statement/execution.h"
#include "statement/parameters.h"
#include "statement/statement.h"

namespace quill::odbc {

namespace {

uintptr_t HandleNumber(const void* handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

// The SQL text as the application passed it, for the trace: a given length bounds it, so a text
// without a terminating zero is never read past its end.
std::string TracedText(const SQLCHAR* text, SQLINTEGER length) {
    if (text == nullptr) return {};
    const auto* chars = reinterpret_cast<const char*>(text);
    if (length < 0) return chars;
    return std::string(chars, strnlen(chars, static_cast<size_t>(length)));
}

// A statement without a connection (allocated with a null connection handle) cannot reach a
// server.
bool HasConnection(Statement* stmt) {
    if (stmt->connection != nullptr) return true;
    stmt->PostGeneralError(DrvString("Not connected"));
    return false;
}

// A notice or warning the server sent while the statement ran comes with a successful
// execution as a "01000" record.
SQLRETURN ToReturnCode(Statement& stmt, ExecOutcome outcome) {
    switch (outcome) {
        case ExecOutcome::kDone:
        case ExecOutcome::kRows:
            return PostServerNotice(stmt) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
        case ExecOutcome::kRowsReshaped:
            // The warning is posted; the one record the statement holds keeps it rather than
            // a notice.
            return SQL_SUCCESS_WITH_INFO;
        case ExecOutcome::kNeedData:
            return SQL_NEED_DATA;
        case ExecOutcome::kFailed:
            break;
    }
    return SQL_ERROR;
}

}  // namespace

SQLRETURN SQLPrepare(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    return RunExport<Statement>(
        policy::SQLPrepare, hstmt,
        [&] {
            char head[96];
            std::snprintf(head, sizeof head,
                          "@SQLPrepare, hsmt=%" PRIuPTR ", cbSqlStr=%d, szSqlStr=",
                          HandleNumber(hstmt), static_cast<int>(cbSqlStr));
            TraceLine2(head, TracedText(szSqlStr, cbSqlStr).c_str());
        },
        [&](Statement* stmt) -> SQLRETURN {
            if (stmt == nullptr) return SQL_ERROR;
            const auto* text = reinterpret_cast<const char*>(szSqlStr);
            stmt->sqlText.Clear();
            SQLRETURN rc = SQL_SUCCESS;
            if (text == nullptr || (cbSqlStr == SQL_NTS && text[0] == '\0') ||
                (cbSqlStr != SQL_NTS && cbSqlStr < 1)) {
                // No text to run is an error of the call: it never leaves the statement waiting
                // for data at execution that nothing asked for.
                stmt->PostError(DrvString("HY090"), DrvString("The SQL text is empty"));
                rc = SQL_ERROR;
            } else if (cbSqlStr == SQL_NTS) {
                stmt->sqlText = DrvString(text);
            } else if (std::memchr(text, '\0', static_cast<size_t>(cbSqlStr)) != nullptr) {
                // Cut at the zero byte, the text would run as another statement than the one
                // given (a DELETE without its WHERE clause).
                stmt->workingText = stmt->sqlText;
                stmt->SetPrepared(false);
                stmt->PostGeneralError(
                    DrvString("The SQL text holds a zero byte inside its given length"));
                return SQL_ERROR;
            } else {
                stmt->sqlText = DrvString(text, cbSqlStr);
            }
            stmt->workingText = stmt->sqlText;
            if (rc != SQL_SUCCESS) {
                // Without text the statement is not prepared: an earlier text must not run.
                stmt->SetPrepared(false);
                return rc;
            }
            if (!HasConnection(stmt)) return SQL_ERROR;
            return PrepareStatement(*stmt) ? SQL_SUCCESS : SQL_ERROR;
        });
}

SQLRETURN SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    return RunExport<Statement>(policy::SQLExecDirect, hstmt, [&](Statement*) -> SQLRETURN {
        TraceNesting nested;
        SQLRETURN rc = SQLPrepare(hstmt, szSqlStr, cbSqlStr);
        if (rc == SQL_SUCCESS) rc = SQLExecute(hstmt);
        return rc;
    });
}

SQLRETURN SQLExecute(SQLHSTMT hstmt) {
    return RunExport<Statement>(
        policy::SQLExecute, hstmt,
        [&] {
            // Written before the check: the text is read only from a live statement.
            auto* stmt = CheckHandle(hstmt, HandleKind::kStatement)
                             ? static_cast<Statement*>(static_cast<HandleObject*>(hstmt))
                             : nullptr;
            TraceLine2(
                ("@SQLExecute, hstmt=" + std::to_string(HandleNumber(hstmt)) + ", prepared query=")
                    .c_str(),
                stmt != nullptr ? stmt->workingText.CStr() : "");
        },
        [&](Statement* stmt) -> SQLRETURN {
            if (stmt == nullptr) return SQL_ERROR;
            if (!stmt->prepared) {
                // The copy: SQLPrepare replaces the working text it is given.
                DrvString text = stmt->workingText;
                TraceNesting nested;
                SQLRETURN rc = SQLPrepare(
                    hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.CStr())), SQL_NTS);
                if (rc != SQL_SUCCESS) return rc;
            }
            if (!HasConnection(stmt)) return SQL_ERROR;
            return ToReturnCode(*stmt, RunStatement(*stmt));
        });
}

SQLRETURN SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                           SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                           SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                           SQLLEN* pcbValue) {
    (void)ibScale;
    return RunExport<Statement>(
        policy::SQLBindParameter, hstmt,
        [&] {
            TraceLinef("@SQLBindParameter, ipar=%u, hstmt=0x%" PRIxPTR
                       ", paramType=%d, fCType=%d, fSqlType=%d, cbColMax=%lu, cbValueMax=%ld",
                       static_cast<unsigned>(ipar), HandleNumber(hstmt), fParamType, fCType,
                       fSqlType, static_cast<unsigned long>(cbColDef),
                       static_cast<long>(cbValueMax));
        },
        [&](Statement* stmt) -> SQLRETURN {
            if (stmt == nullptr) return SQL_ERROR;
            stmt->ResetResult();
            if (!BindParam(*stmt, ipar, rgbValue, fCType, fSqlType, cbColDef, cbValueMax, pcbValue,
                           false)) {
                stmt->PostGeneralError(DrvString("Invalid parameter number"));
                return SQL_ERROR;
            }
            return SQL_SUCCESS;
        });
}

SQLRETURN SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
    return RunExport<Statement>(policy::SQLNumParams, hstmt, [&](Statement* stmt) -> SQLRETURN {
        if (stmt == nullptr) return SQL_ERROR;
        // The markers the statement will number: none inside strings, quoted names, dollar
        // quotes or comments.
        const int count = static_cast<int>(sql::CountMarkers(
            std::string_view(stmt->sqlText.CStr(), static_cast<size_t>(stmt->sqlText.Length())),
            ZePQconn_StringRules(stmt->connection != nullptr ? stmt->connection->serverConnection
                                                             : nullptr)));
        TraceLinef("\tParameter count: %d", count);
        if (pcpar != nullptr) *pcpar = static_cast<SQLSMALLINT>(count);
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType,
                           SQLULEN* pcbParamDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
    (void)ipar;
    return RunExport<Statement>(policy::SQLDescribeParam, hstmt, [&](Statement*) -> SQLRETURN {
        TraceLine("\tSQL_SUCCESS");
        if (pfSqlType != nullptr) *pfSqlType = SQL_VARCHAR;
        if (pcbParamDef != nullptr) *pcbParamDef = 0;
        if (pibScale != nullptr) *pibScale = 0;
        if (pfNullable != nullptr) *pfNullable = SQL_NULLABLE_UNKNOWN;
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLParamOptions(SQLHSTMT hstmt, SQLULEN crow, SQLULEN* pirow) {
    (void)crow;
    (void)pirow;
    return RunExport<Statement>(policy::SQLParamOptions, hstmt, [&](Statement*) -> SQLRETURN {
        TraceLine("\tSQL_ERROR");
        return SQL_ERROR;
    });
}

SQLRETURN SQLParamData(SQLHSTMT hstmt, SQLPOINTER* prgbValue) {
    return RunExport<Statement>(policy::SQLParamData, hstmt, [&](Statement* stmt) -> SQLRETURN {
        if (stmt == nullptr) return SQL_ERROR;
        Statement* owner = stmt;
        const int32_t k = NextParamNeedingData(*stmt, owner);
        if (k >= 1) {
            if (prgbValue != nullptr) {
                *prgbValue = k <= owner->params.Capacity() ? owner->params.Slot(k).buffer : nullptr;
            }
            return SQL_NEED_DATA;
        }
        if (k < 0) return SQL_SUCCESS;
        if (!HasConnection(owner)) return SQL_ERROR;
        TraceNesting nested;
        const SQLRETURN rc = ToReturnCode(*owner, ContinueAfterData(*owner));
        // A positioned update's own statement has no handle the application could ask.
        if (rc != SQL_SUCCESS && owner != stmt) stmt->diagnostics = owner->diagnostics;
        return rc;
    });
}

SQLRETURN SQLPutData(SQLHSTMT hstmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
    return RunExport<Statement>(policy::SQLPutData, hstmt, [&](Statement* stmt) -> SQLRETURN {
        if (stmt == nullptr) return SQL_ERROR;
        return PutParamData(*stmt, rgbValue, cbValue);
    });
}

}  // namespace quill::odbc
