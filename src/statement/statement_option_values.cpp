#include "statement/statement_option_values.h"

#include "driver/text/drv_string.h"
#include "statement/statement.h"

namespace quill {

namespace {

// Options whose value the driver cannot honour: only their default is accepted.
bool FixedAtDefault(SQLUSMALLINT option, SQLULEN* fixed) {
    switch (option) {
        case SQL_MAX_ROWS:  // every row of a result is returned
            *fixed = 0;
            return true;
        case SQL_NOSCAN:  // escape clauses are always rewritten
            *fixed = SQL_NOSCAN_OFF;
            return true;
        case SQL_MAX_LENGTH:  // values are returned whole
            *fixed = 0;
            return true;
        case SQL_ASYNC_ENABLE:  // every call runs to its end
            *fixed = SQL_ASYNC_ENABLE_OFF;
            return true;
        case SQL_KEYSET_SIZE:  // no keyset is built
            *fixed = 0;
            return true;
        case SQL_SIMULATE_CURSOR:
            *fixed = SQL_SC_UNIQUE;
            return true;
        case SQL_RETRIEVE_DATA:  // a fetch always fills the bound columns
            *fixed = SQL_RD_ON;
            return true;
        case SQL_USE_BOOKMARKS:  // no bookmarks
            *fixed = SQL_UB_OFF;
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<SQLRETURN> SetOtherStatementOption(Statement& stmt, SQLUSMALLINT option,
                                                 SQLULEN value) {
    if (option == SQL_QUERY_TIMEOUT) {
        stmt.queryTimeout = value;
        return SQL_SUCCESS;
    }
    SQLULEN fixed = 0;
    if (!FixedAtDefault(option, &fixed)) return std::nullopt;
    if (value == fixed) return SQL_SUCCESS;
    stmt.PostError(DrvString("01S02"), DrvString("Option value changed: only the default value of "
                                                 "this statement option is supported"));
    return SQL_SUCCESS_WITH_INFO;
}

std::optional<SQLULEN> OtherStatementOption(const Statement& stmt, SQLUSMALLINT option) {
    SQLULEN fixed = 0;
    switch (option) {
        case SQL_QUERY_TIMEOUT:
            return stmt.queryTimeout;
        case SQL_ROW_NUMBER:
            // The position of the current row in its result (from 1); 0 without one.
            return static_cast<SQLULEN>(stmt.rowset.CurrentPosition());
        default:
            break;
    }
    if (FixedAtDefault(option, &fixed)) return fixed;
    return std::nullopt;
}

}  // namespace quill
