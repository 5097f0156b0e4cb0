#include "protocol/zepq_conn.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <system_error>

#include "driver/trace_log.h"
#include "protocol/pq_call.h"
#include "protocol/zepq_stmt.h"

namespace quill {

const char* const kZePQFunctionNames[kZePQFunctionCount] = {HVQ_FUNCTION_NAMES};
// The bound above would let a short list through: the names and the functions must match.
static_assert(std::initializer_list<const char*>{HVQ_FUNCTION_NAMES}.size() == kZePQFunctionCount);

namespace {

constexpr int32_t kNotFound = -1;

// Appends text to a bounded buffer; false when it does not fit.
bool AppendText(char* buffer, size_t size, size_t& used, const char* text) {
    const size_t n = std::strlen(text);
    if (used + n + 1 > size) return false;
    std::memcpy(buffer + used, text, n + 1);
    used += n;
    return true;
}

// A name that can be put into the lookup query between single quotes as it stands.
bool PlainName(const char* name) {
    return std::strpbrk(name, "'\\") == nullptr;
}

// The server's text of a count is exactly "1": anything else, garbled text included, is not.
bool CountIsOne(const char* text) {
    const char* end = text + std::strlen(text);
    int64_t count = 0;
    const auto [stop, error] = std::from_chars(text, end, count);
    return error == std::errc() && stop == end && count == 1;
}

// Looks up `count` functions (plain names) among the objects of the installed extension, and
// only there: a function of the same name in any other schema, or in a database without the
// extension, is never found, so no other role's function is ever called with the application's
// SQL and parameters. found[i] is set when names[i] belongs to the extension exactly once
// (overloads count as missing), and oids[i] then holds its object id. An object id above 2^31
// keeps its 32 bits; presence is decided by `found`, never by the sign. *schema receives the
// extension's schema when given. False when the query cannot be built or fails.
// With `prefix`, that command is sent in front of the query in the same exchange.
bool LookUpFunctions(ZePQconn* conn, const char* const* names, int count, int32_t* oids,
                     bool* found, const char* prefix = "", char* schema = nullptr,
                     size_t schemaSize = 0) {
    char sql[4096];
    size_t used = 0;
    bool built = AppendText(sql, sizeof sql, used, prefix) &&
                 AppendText(sql, sizeof sql, used,
                            "SELECT p.proname, pg_catalog.count(*), pg_catalog.min(p.oid), "
                            "pg_catalog.min(s.nspname) "
                            "FROM pg_catalog.pg_extension e "
                            "JOIN pg_catalog.pg_namespace s ON s.oid = e.extnamespace "
                            "JOIN pg_catalog.pg_depend d "
                            "ON d.refclassid = 'pg_catalog.pg_extension'::pg_catalog.regclass "
                            "AND d.refobjid = e.oid AND d.deptype = 'e' "
                            "AND d.classid = 'pg_catalog.pg_proc'::pg_catalog.regclass "
                            "JOIN pg_catalog.pg_proc p ON p.oid = d.objid "
                            "AND p.pronamespace = e.extnamespace "
                            "WHERE e.extname = '") &&
                 AppendText(sql, sizeof sql, used, kZePQExtensionName) &&
                 AppendText(sql, sizeof sql, used, "' AND p.proname IN (");
    for (int i = 0; i < count && built; ++i) {
        found[i] = false;
        oids[i] = kNotFound;
        built = AppendText(sql, sizeof sql, used, i == 0 ? "'" : ", '") &&
                AppendText(sql, sizeof sql, used, names[i]) &&
                AppendText(sql, sizeof sql, used, "'");
    }
    built = built && AppendText(sql, sizeof sql, used, ") GROUP BY p.proname");
    if (!built) return false;

    pq::ResultHolder result = pq::Exec(conn, sql);
    if (pq::OutcomeOf(result.get()) != pq::Outcome::kRows) return false;
    const int rows = PQntuples(result.get());
    for (int r = 0; r < rows; ++r) {
        const char* name = PQgetvalue(result.get(), r, 0);
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(name, names[i]) != 0) continue;
            found[i] = CountIsOne(PQgetvalue(result.get(), r, 1));
            if (found[i]) {
                oids[i] = static_cast<int32_t>(static_cast<uint32_t>(
                    std::strtoul(PQgetvalue(result.get(), r, 2), nullptr, 10)));
            }
        }
        if (schema != nullptr) {
            std::snprintf(schema, schemaSize, "%s", PQgetvalue(result.get(), r, 3));
        }
    }
    return true;
}

// Server notices (NOTICE, WARNING) are kept for the statement layer, which hands them to the
// application as warnings, and traced; never printed to the application's standard error, where
// libpq would print them.
void KeepNotice(void* arg, const char* message) {
    auto* conn = static_cast<ZePQconn*>(arg);
    const size_t length = std::strcspn(message, "\n");  // libpq ends it with a line end
    std::snprintf(conn->notice, sizeof conn->notice, "%.*s", static_cast<int>(length), message);
    ++conn->noticeCount;
    if (TraceEnabled()) TraceLinef("\tnotice: %.*s", static_cast<int>(length), message);
}

void SetMissing(ZePQconn* conn, const char* name) {
    conn->status = ZEPQ_CONNSTATUS_ERROR;
    std::snprintf(conn->message, sizeof conn->message, "Function \"%s\" does not exist", name);
}

int32_t EndTransaction(ZePQconn* conn, const char* command) {
    if (!conn->inTransaction) return conn->status;
    for (ZePQstmt* stmt = conn->statements; stmt != nullptr; stmt = stmt->next) {
        if (stmt->serverCursor != nullptr) {
            ZePQstmt_Close(stmt);
            stmt->cursorLost = 1;
        }
    }
    pq::ResultHolder result = pq::Exec(conn, command);
    if (pq::OutcomeOf(result.get()) != pq::Outcome::kCommandDone) {
        conn->status = ZEPQ_CONNSTATUS_ERROR_LIBPQ;
        return ZEPQ_CONNSTATUS_ERROR_LIBPQ;
    }
    // The server answers COMMIT of a transaction that had already failed with ROLLBACK: the
    // command completed, but nothing was committed.
    if (std::strcmp(command, "COMMIT") == 0 &&
        std::strcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0) {
        std::snprintf(conn->exchangeError, sizeof conn->exchangeError,
                      "COMMIT was answered with ROLLBACK: a statement of the transaction had "
                      "failed, and nothing was committed");
        conn->status = ZEPQ_CONNSTATUS_ERROR_LIBPQ;
        return ZEPQ_CONNSTATUS_ERROR_LIBPQ;
    }
    conn->status = ZEPQ_CONNSTATUS_OK;
    return ZEPQ_CONNSTATUS_OK;
}

// The driver's session settings (the inline result limit and the result block size), sent at
// connect and again after a session reset.
void InlineLimitCommand(char* buffer, size_t size) {
    std::snprintf(buffer, size, "SET %s = %d; SET %s = %d; ", kZePQInlineLimitSetting,
                  static_cast<int>(kZePQInlineResultLimit), kZePQResultBatchSetting,
                  static_cast<int>(kZePQResultBatchSize));
}

bool Usable(const ZePQconn* conn) {
    return conn != nullptr && conn->pg != nullptr && PQstatus(conn->pg) == CONNECTION_OK;
}

}  // namespace

ZePQconn* ZePQconn_Open(const char* conninfo) {
    auto* conn = static_cast<ZePQconn*>(std::calloc(1, sizeof(ZePQconn)));
    if (conn == nullptr) return nullptr;
    conn->pg = PQconnectdb(conninfo);
    if (conn->pg == nullptr) {
        std::free(conn);
        return nullptr;
    }
    ++conn->roundTrips;
    PQsetNoticeProcessor(conn->pg, KeepNotice, conn);
    if (PQstatus(conn->pg) != CONNECTION_OK) {
        conn->status = ZEPQ_CONNSTATUS_ERROR_LIBPQ;
        return conn;
    }
    conn->cancel = PQgetCancel(conn->pg);

    // The settings are accepted before the extension's library is loaded in this session, and
    // taken up when it is; the server reports the inline limit back once it is in force.
    char inlineSetting[128];
    InlineLimitCommand(inlineSetting, sizeof inlineSetting);
    int32_t oids[kZePQFunctionCount];
    bool found[kZePQFunctionCount];
    if (!LookUpFunctions(conn, kZePQFunctionNames, kZePQFunctionCount, oids, found, inlineSetting,
                         conn->extensionSchema, sizeof conn->extensionSchema)) {
        conn->status = ZEPQ_CONNSTATUS_ERROR_LIBPQ;
        return conn;
    }
    // Stored in the fixed order up to the first missing function, which is the one reported.
    for (int i = 0; i < kZePQRequiredFunctionCount; ++i) {
        conn->functionOids[i] = oids[i];
        if (!found[i]) {
            SetMissing(conn, kZePQFunctionNames[i]);
            return conn;
        }
    }
    // An extension without the scrolling functions serves forward-only cursors.
    conn->canScroll = 1;
    for (int i = kZePQRequiredFunctionCount; i < kZePQFunctionCount; ++i) {
        conn->functionOids[i] = found[i] ? oids[i] : 0;
        if (!found[i]) conn->canScroll = 0;
    }
    if (!pq::PrepareByteCalls(conn)) {
        conn->status = ZEPQ_CONNSTATUS_ERROR_LIBPQ;
        return conn;
    }
    conn->inTransaction = 0;
    conn->autocommit = 1;
    return conn;
}

void ZePQconn_Close(ZePQconn* conn) {
    if (conn == nullptr) return;
    while (conn->statements != nullptr) ZePQstmt_Free(conn->statements);
    PQclear(conn->aheadFetch);
    PQclear(conn->aheadData);
    if (conn->cancel != nullptr) PQfreeCancel(conn->cancel);
    if (conn->pg != nullptr) PQfinish(conn->pg);
    std::free(conn);
}

int32_t ZePQconn_SetAutocommit(ZePQconn* conn, int32_t on) {
    if ((conn->autocommit != 0) == (on != 0)) return ZEPQ_CONNSTATUS_OK;
    int32_t result = ZEPQ_CONNSTATUS_OK;
    if (on != 0 && conn->inTransaction) result = ZePQconn_Commit(conn);
    conn->autocommit = on;
    return result;
}

int32_t ZePQconn_Commit(ZePQconn* conn) {
    return EndTransaction(conn, "COMMIT");
}

int32_t ZePQconn_Begin(ZePQconn* conn) {
    if (conn->inTransaction) return ZEPQ_CONNSTATUS_OK;
    if (!pq::RunCommand(conn, "BEGIN WORK")) {
        conn->status = ZEPQ_CONNSTATUS_ERROR_LIBPQ;
        return ZEPQ_CONNSTATUS_ERROR_LIBPQ;
    }
    return ZEPQ_CONNSTATUS_OK;
}

int32_t ZePQconn_Rollback(ZePQconn* conn) {
    return EndTransaction(conn, "ROLLBACK");
}

bool ZePQconn_EndWork(ZePQconn* conn) {
    if (!Usable(conn)) return false;
    if (conn->inTransaction || PQtransactionStatus(conn->pg) != PQTRANS_IDLE) {
        if (!pq::RunCommand(conn, "ROLLBACK")) return false;
        conn->inTransaction = 0;
    }
    return PQtransactionStatus(conn->pg) == PQTRANS_IDLE;
}

bool ZePQconn_ResetSession(ZePQconn* conn) {
    if (!Usable(conn)) return false;
    // What DISCARD ALL does, spelled out: DISCARD ALL itself refuses to run inside the implicit
    // transaction of a multi-statement exchange, and it would drop the driver's prepared calls
    // without a way to make them again in the same round trip.
    char sql[512];
    const bool open = PQtransactionStatus(conn->pg) != PQTRANS_IDLE;
    int used = std::snprintf(sql, sizeof sql,
                             "%sCLOSE ALL; SET SESSION AUTHORIZATION DEFAULT; RESET ALL; "
                             "DEALLOCATE ALL; UNLISTEN *; "
                             "SELECT pg_catalog.pg_advisory_unlock_all(); "
                             "DISCARD PLANS; DISCARD SEQUENCES; DISCARD TEMP; ",
                             open ? "ROLLBACK; " : "");
    if (used < 0 || static_cast<size_t>(used) >= sizeof sql) return false;
    InlineLimitCommand(sql + used, sizeof sql - static_cast<size_t>(used));
    if (!pq::PrepareByteCalls(conn, sql) || PQtransactionStatus(conn->pg) != PQTRANS_IDLE)
        return false;
    conn->status = ZEPQ_CONNSTATUS_OK;
    conn->message[0] = '\0';
    conn->inTransaction = 0;
    conn->autocommit = 1;
    return true;
}

int32_t ZePQconn_FunctionOid(ZePQconn* conn, const char* name) {
    int32_t oid;
    bool found = false;
    // A name with a quote or backslash is no function of the extension: it is not looked up.
    if (PlainName(name) && !LookUpFunctions(conn, &name, 1, &oid, &found)) {
        conn->status = ZEPQ_CONNSTATUS_ERROR_LIBPQ;
        return -1;
    }
    if (!found) {
        SetMissing(conn, name);
        return -1;
    }
    return oid;
}

int32_t ZePQconn_SetTransactionDefaults(ZePQconn* conn, const char* isolation, int32_t readOnly) {
    static constexpr const char* kLevels[] = {"READ UNCOMMITTED", "READ COMMITTED",
                                              "REPEATABLE READ", "SERIALIZABLE"};
    char sql[160];
    size_t used = 0;
    bool built = AppendText(sql, sizeof sql, used, "SET SESSION CHARACTERISTICS AS TRANSACTION");
    if (isolation != nullptr) {
        // Only the fixed level names are ever written into the command.
        bool known = false;
        for (const char* level : kLevels) known = known || std::strcmp(level, isolation) == 0;
        built = built && known && AppendText(sql, sizeof sql, used, " ISOLATION LEVEL ") &&
                AppendText(sql, sizeof sql, used, isolation);
    }
    if (readOnly >= 0) {
        built = built && AppendText(sql, sizeof sql, used, isolation != nullptr ? "," : "") &&
                AppendText(sql, sizeof sql, used, readOnly != 0 ? " READ ONLY" : " READ WRITE");
    }
    if (!built || (isolation == nullptr && readOnly < 0)) return ZEPQ_CONNSTATUS_OK;
    if (!pq::RunCommand(conn, sql)) {
        conn->status = ZEPQ_CONNSTATUS_ERROR_LIBPQ;
        return ZEPQ_CONNSTATUS_ERROR_LIBPQ;
    }
    return ZEPQ_CONNSTATUS_OK;
}

bool ZePQconn_TakeNotice(ZePQconn* conn, char* text, size_t size) {
    if (conn == nullptr || conn->noticeCount == 0) return false;
    std::snprintf(text, size, "%s", conn->notice);
    conn->noticeCount = 0;
    return true;
}

void ZePQconn_SetTimeout(ZePQconn* conn, uint64_t seconds) {
    if (conn == nullptr) return;
    conn->timedOut = 0;
    conn->deadline = 0;
    if (seconds == 0) return;
    // Beyond a year is no bound worth keeping; it also keeps the sum in range.
    constexpr uint64_t kLongest = 366ULL * 24 * 3600;
    conn->deadline = pq::SteadyMilliseconds() +
                     static_cast<int64_t>(seconds < kLongest ? seconds : kLongest) * 1000;
}

bool ZePQconn_TimedOut(const ZePQconn* conn) {
    return conn != nullptr && conn->timedOut != 0;
}

bool ZePQconn_SendCancel(pg_cancel* cancel) {
    char error[256];
    return cancel != nullptr && PQcancel(cancel, error, sizeof error) == 1;
}

bool ZePQconn_Usable(const ZePQconn* conn) {
    return conn != nullptr && conn->pg != nullptr && PQstatus(conn->pg) == CONNECTION_OK;
}

const char* ZePQconn_LibpqMessage(const ZePQconn* conn) {
    if (conn == nullptr || conn->pg == nullptr) return nullptr;
    // A reply the layer refused is no failure libpq knows of: its own text says what happened.
    return conn->exchangeError[0] != '\0' ? conn->exchangeError : PQerrorMessage(conn->pg);
}

}  // namespace quill
