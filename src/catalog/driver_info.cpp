/*
 * Answers SQLGetInfo and SQLGetFunctions from two constant tables built at compile time.
 * kInfoAnswers holds one entry per answered info type. It is kept in ascending order so that
 * FindInfoAnswer can binary-search it. GetInfo finds the entry, writes its trace line, then writes
 * a text, a 16-bit number or a 32-bit number into the caller's buffer according to the entry's
 * kind; the server host and user name come from its arguments. kFunctionRanges lists disjoint,
 * ascending identifier ranges, each with an implemented flag, and GetFunctions reports 0 for
 * identifiers outside every range. Static asserts check both orderings at build time.
 */
#include "catalog/driver_info.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "driver/trace_log.h"
#include "types/buffer_copy.h"
#include "types/scalar_functions.h"

namespace quill {

namespace {

// Each macro builds an InfoAnswer aggregate in field order (infoType, traceLine, kind, number,
// text), and the trace line is a tab plus the stringized type name. For example,
// QUILL_WORD(SQL_ACTIVE_CONNECTIONS, 128) gives "\tSQL_ACTIVE_CONNECTIONS", the kind kWord, the
// number 128 and a null text.
#define QUILL_TEXT(type, text) \
    { type, "\t" #type, InfoKind::kText, 0, text }
// Live entries carry no text of their own; AnswerText substitutes the connection's value when the
// type is asked for.
#define QUILL_LIVE(type, kind) \
    { type, "\t" #type, kind, 0, nullptr }
#define QUILL_WORD(type, number) \
    { type, "\t" #type, InfoKind::kWord, number, nullptr }
#define QUILL_DWORD(type, number) \
    { type, "\t" #type, InfoKind::kDword, number, nullptr }
#define QUILL_EMPTY(type) \
    { type, "\t" #type, InfoKind::kEmpty, 0, nullptr }
// The driver has no CONVERT scalar function (SQL_CONVERT_FUNCTIONS is 0), so no conversion is
// offered between any pair of types; all nineteen share one trace line.
#define QUILL_CONVERT(type) \
    { type, "\tSQL_CONVERT_type", InfoKind::kDword, 0, nullptr }

// Legend: KIND(info type, value); the trace line is the info type's name.
constexpr InfoAnswer kInfoAnswers[] = {
    QUILL_WORD(SQL_ACTIVE_CONNECTIONS, 128),
    QUILL_WORD(SQL_ACTIVE_STATEMENTS, 0),
    QUILL_EMPTY(SQL_DATA_SOURCE_NAME),
    QUILL_TEXT(SQL_DRIVER_NAME, "HVQUILL.DLL"),
    QUILL_TEXT(SQL_DRIVER_VER, "1.0.5b"),
    // Every direction, over a static cursor.
    QUILL_DWORD(SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST |
                                         SQL_FD_FETCH_PRIOR | SQL_FD_FETCH_ABSOLUTE |
                                         SQL_FD_FETCH_RELATIVE),
    QUILL_WORD(SQL_ODBC_API_CONFORMANCE, SQL_OAC_LEVEL1),
    QUILL_TEXT(SQL_ROW_UPDATES, "N"),
    QUILL_WORD(SQL_ODBC_SAG_CLI_CONFORMANCE, SQL_OSCC_NOT_COMPLIANT),
    QUILL_LIVE(SQL_SERVER_NAME, InfoKind::kServerHost),
    QUILL_TEXT(SQL_SEARCH_PATTERN_ESCAPE, ""),
    QUILL_WORD(SQL_ODBC_SQL_CONFORMANCE, SQL_OSC_CORE),
    QUILL_TEXT(SQL_DATABASE_NAME, ""),
    QUILL_TEXT(SQL_DBMS_NAME, "Velquor Quillbase"),
    QUILL_TEXT(SQL_DBMS_VER, "1.0.5b"),
    QUILL_TEXT(SQL_ACCESSIBLE_TABLES, "N"),
    QUILL_TEXT(SQL_ACCESSIBLE_PROCEDURES, "N"),
    QUILL_TEXT(SQL_PROCEDURES, "Y"),
    QUILL_WORD(SQL_CONCAT_NULL_BEHAVIOR, SQL_CB_NON_NULL),
    QUILL_WORD(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_CLOSE),
    QUILL_WORD(SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_CLOSE),
    QUILL_TEXT(SQL_DATA_SOURCE_READ_ONLY, "N"),
    QUILL_DWORD(SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_READ_COMMITTED),
    QUILL_TEXT(SQL_EXPRESSIONS_IN_ORDERBY, "N"),
    QUILL_WORD(SQL_IDENTIFIER_CASE, SQL_IC_LOWER),
    QUILL_TEXT(SQL_IDENTIFIER_QUOTE_CHAR, "\""),
    QUILL_WORD(SQL_MAX_COLUMN_NAME_LEN, 32),
    QUILL_WORD(SQL_MAX_CURSOR_NAME_LEN, 32),
    QUILL_WORD(SQL_MAX_OWNER_NAME_LEN, 0),
    QUILL_WORD(SQL_MAX_PROCEDURE_NAME_LEN, 0),
    QUILL_WORD(SQL_MAX_QUALIFIER_NAME_LEN, 0),
    QUILL_WORD(SQL_MAX_TABLE_NAME_LEN, 32),
    QUILL_TEXT(SQL_MULT_RESULT_SETS, "N"),
    QUILL_TEXT(SQL_MULTIPLE_ACTIVE_TXN, "Y"),
    QUILL_TEXT(SQL_OUTER_JOINS, "Y"),
    QUILL_TEXT(SQL_OWNER_TERM, "owner"),
    QUILL_TEXT(SQL_PROCEDURE_TERM, "procedure"),
    QUILL_TEXT(SQL_QUALIFIER_NAME_SEPARATOR, ""),
    QUILL_TEXT(SQL_QUALIFIER_TERM, ""),
    QUILL_DWORD(SQL_SCROLL_CONCURRENCY, SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK),
    // Keyset-driven and dynamic cursors are served as static ones.
    QUILL_DWORD(SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY | SQL_SO_STATIC),
    QUILL_TEXT(SQL_TABLE_TERM, "table"),
    QUILL_WORD(SQL_TXN_CAPABLE, SQL_TC_DML),
    QUILL_LIVE(SQL_USER_NAME, InfoKind::kUserName),
    // The scalar functions {fn ...} clauses are translated for.
    QUILL_DWORD(SQL_CONVERT_FUNCTIONS, TranslatedFunctions(SQL_CONVERT_FUNCTIONS)),
    QUILL_DWORD(SQL_NUMERIC_FUNCTIONS, TranslatedFunctions(SQL_NUMERIC_FUNCTIONS)),
    QUILL_DWORD(SQL_STRING_FUNCTIONS, TranslatedFunctions(SQL_STRING_FUNCTIONS)),
    QUILL_DWORD(SQL_SYSTEM_FUNCTIONS, TranslatedFunctions(SQL_SYSTEM_FUNCTIONS)),
    QUILL_DWORD(SQL_TIMEDATE_FUNCTIONS, TranslatedFunctions(SQL_TIMEDATE_FUNCTIONS)),
    QUILL_CONVERT(SQL_CONVERT_BIGINT),
    QUILL_CONVERT(SQL_CONVERT_BINARY),
    QUILL_CONVERT(SQL_CONVERT_BIT),
    QUILL_CONVERT(SQL_CONVERT_CHAR),
    QUILL_CONVERT(SQL_CONVERT_DATE),
    QUILL_CONVERT(SQL_CONVERT_DECIMAL),
    QUILL_CONVERT(SQL_CONVERT_DOUBLE),
    QUILL_CONVERT(SQL_CONVERT_FLOAT),
    QUILL_CONVERT(SQL_CONVERT_INTEGER),
    QUILL_CONVERT(SQL_CONVERT_LONGVARCHAR),
    QUILL_CONVERT(SQL_CONVERT_NUMERIC),
    QUILL_CONVERT(SQL_CONVERT_REAL),
    QUILL_CONVERT(SQL_CONVERT_SMALLINT),
    QUILL_CONVERT(SQL_CONVERT_TIME),
    QUILL_CONVERT(SQL_CONVERT_TIMESTAMP),
    QUILL_CONVERT(SQL_CONVERT_TINYINT),
    QUILL_CONVERT(SQL_CONVERT_VARBINARY),
    QUILL_CONVERT(SQL_CONVERT_VARCHAR),
    QUILL_CONVERT(SQL_CONVERT_LONGVARBINARY),
    QUILL_DWORD(SQL_TXN_ISOLATION_OPTION, SQL_TXN_READ_COMMITTED),
    QUILL_TEXT(SQL_ODBC_SQL_OPT_IEF, "N"),
    QUILL_WORD(SQL_CORRELATION_NAME, SQL_CN_ANY),
    // The header spells type 75 SQL_NON_NULLABLE_COLUMNS; the trace keeps the driver's own name.
    {SQL_NON_NULLABLE_COLUMNS, "\tSQL_NULLABLE_COLUMNS", InfoKind::kWord, SQL_NNC_NON_NULL,
     nullptr},
    QUILL_TEXT(SQL_DRIVER_ODBC_VER, "02.00"),
    QUILL_DWORD(SQL_LOCK_TYPES, SQL_LCK_NO_CHANGE),
    QUILL_DWORD(SQL_POS_OPERATIONS, SQL_POS_UPDATE | SQL_POS_DELETE),
    QUILL_DWORD(SQL_POSITIONED_STATEMENTS,
                SQL_PS_POSITIONED_DELETE | SQL_PS_POSITIONED_UPDATE | SQL_PS_SELECT_FOR_UPDATE),
    QUILL_DWORD(SQL_GETDATA_EXTENSIONS,
                SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BLOCK | SQL_GD_BOUND),
    QUILL_DWORD(SQL_BOOKMARK_PERSISTENCE, 0),
    // A static cursor sees the result as it was when the statement ran.
    QUILL_DWORD(SQL_STATIC_SENSITIVITY, 0),
    QUILL_WORD(SQL_FILE_USAGE, SQL_FILE_NOT_SUPPORTED),
    QUILL_WORD(SQL_NULL_COLLATION, SQL_NC_END),
    QUILL_DWORD(SQL_ALTER_TABLE, SQL_AT_ADD_COLUMN | SQL_AT_DROP_COLUMN),
    QUILL_TEXT(SQL_COLUMN_ALIAS, "N"),
    QUILL_WORD(SQL_GROUP_BY, SQL_GB_GROUP_BY_EQUALS_SELECT),
    QUILL_TEXT(SQL_KEYWORDS, ""),
    QUILL_TEXT(SQL_ORDER_BY_COLUMNS_IN_SELECT, "Y"),
    // Schemas qualify names in every kind of statement; clients (DBD::ODBC among them) pass
    // a schema to the catalog functions only when this says so.
    QUILL_DWORD(SQL_OWNER_USAGE, SQL_OU_DML_STATEMENTS | SQL_OU_PROCEDURE_INVOCATION |
                                     SQL_OU_TABLE_DEFINITION | SQL_OU_INDEX_DEFINITION |
                                     SQL_OU_PRIVILEGE_DEFINITION),
    QUILL_DWORD(SQL_QUALIFIER_USAGE, 0),
    QUILL_WORD(SQL_QUOTED_IDENTIFIER_CASE, SQL_IC_SENSITIVE),
    QUILL_TEXT(SQL_SPECIAL_CHARACTERS, "_"),
    QUILL_DWORD(SQL_SUBQUERIES, SQL_SQ_COMPARISON | SQL_SQ_EXISTS | SQL_SQ_IN | SQL_SQ_QUANTIFIED),
    QUILL_DWORD(SQL_UNION, SQL_U_UNION | SQL_U_UNION_ALL),
    QUILL_WORD(SQL_MAX_COLUMNS_IN_GROUP_BY, 0),
    QUILL_WORD(SQL_MAX_COLUMNS_IN_INDEX, 0),
    QUILL_WORD(SQL_MAX_COLUMNS_IN_ORDER_BY, 0),
    QUILL_WORD(SQL_MAX_COLUMNS_IN_SELECT, 0),
    QUILL_WORD(SQL_MAX_COLUMNS_IN_TABLE, 0),
    QUILL_DWORD(SQL_MAX_INDEX_SIZE, 0),
    QUILL_TEXT(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "Y"),
    QUILL_DWORD(SQL_MAX_ROW_SIZE, 100000),
    QUILL_DWORD(SQL_MAX_STATEMENT_LEN, 65536),
    QUILL_WORD(SQL_MAX_TABLES_IN_SELECT, 0),
    QUILL_WORD(SQL_MAX_USER_NAME_LEN, 0),
    QUILL_DWORD(SQL_MAX_CHAR_LITERAL_LEN, 0),
    QUILL_DWORD(SQL_TIMEDATE_ADD_INTERVALS, 0),
    QUILL_DWORD(SQL_TIMEDATE_DIFF_INTERVALS, 0),
    QUILL_TEXT(SQL_NEED_LONG_DATA_LEN, "N"),
    QUILL_DWORD(SQL_MAX_BINARY_LITERAL_LEN, 0),
    QUILL_TEXT(SQL_LIKE_ESCAPE_CLAUSE, "Y"),
    QUILL_WORD(SQL_QUALIFIER_LOCATION, SQL_QL_START),
    // Types of ODBC 3 that the Driver Manager passes on unmapped and ODBC 3 applications ask
    // for before they use a feature; each answer is true of this driver.
    QUILL_WORD(SQL_ACTIVE_ENVIRONMENTS, 0),
    QUILL_DWORD(SQL_SQL_CONFORMANCE, SQL_SC_SQL92_ENTRY),
    QUILL_DWORD(SQL_DATETIME_LITERALS,
                SQL_DL_SQL92_DATE | SQL_DL_SQL92_TIME | SQL_DL_SQL92_TIMESTAMP),
    QUILL_DWORD(SQL_BATCH_ROW_COUNT, 0),
    QUILL_DWORD(SQL_BATCH_SUPPORT, 0),
    QUILL_CONVERT(SQL_CONVERT_WCHAR),
    QUILL_CONVERT(SQL_CONVERT_WLONGVARCHAR),
    QUILL_CONVERT(SQL_CONVERT_WVARCHAR),
    QUILL_DWORD(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 0),
    QUILL_DWORD(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 0),
    QUILL_DWORD(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT),
    QUILL_DWORD(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_CA2_READ_ONLY_CONCURRENCY),
    QUILL_DWORD(SQL_INDEX_KEYWORDS, SQL_IK_ASC | SQL_IK_DESC),
    QUILL_DWORD(SQL_INFO_SCHEMA_VIEWS, 0),
    QUILL_DWORD(SQL_KEYSET_CURSOR_ATTRIBUTES1, 0),
    QUILL_DWORD(SQL_KEYSET_CURSOR_ATTRIBUTES2, 0),
    QUILL_DWORD(SQL_ODBC_INTERFACE_CONFORMANCE, SQL_OIC_CORE),
    // Parameter arrays are not taken (SQLParamOptions is not offered): one set at a time.
    QUILL_DWORD(SQL_PARAM_ARRAY_ROW_COUNTS, SQL_PARC_NO_BATCH),
    QUILL_DWORD(SQL_PARAM_ARRAY_SELECTS, SQL_PAS_NO_SELECT),
    QUILL_DWORD(SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE),
    QUILL_DWORD(SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_CA2_READ_ONLY_CONCURRENCY),
    QUILL_DWORD(SQL_AGGREGATE_FUNCTIONS, SQL_AF_ALL | SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_DISTINCT |
                                             SQL_AF_MAX | SQL_AF_MIN | SQL_AF_SUM),
    QUILL_DWORD(SQL_INSERT_STATEMENT,
                SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED | SQL_IS_SELECT_INTO),
    QUILL_TEXT(SQL_XOPEN_CLI_YEAR, ""),
    QUILL_DWORD(SQL_CURSOR_SENSITIVITY, SQL_INSENSITIVE),
    QUILL_TEXT(SQL_DESCRIBE_PARAMETER, "Y"),
    QUILL_TEXT(SQL_CATALOG_NAME, "N"),
    QUILL_TEXT(SQL_COLLATION_SEQ, ""),
    QUILL_WORD(SQL_MAX_IDENTIFIER_LEN, 63),
    QUILL_DWORD(SQL_ASYNC_MODE, SQL_AM_NONE),
};

#undef QUILL_TEXT
#undef QUILL_LIVE
#undef QUILL_WORD
#undef QUILL_DWORD
#undef QUILL_EMPTY
#undef QUILL_CONVERT

// FindInfoAnswer uses lower_bound, which finds an entry only in a strictly ascending table; a
// misplaced or repeated entry could leave a type unanswered. kWord numbers are later cast to
// uint16_t, so any number above 0xFFFF would be cut silently.
constexpr bool AscendingAndWordsFit() {
    for (size_t i = 0; i < std::size(kInfoAnswers); ++i) {
        // The >= test rejects duplicate types as well as descending ones.
        if (i > 0 && kInfoAnswers[i - 1].infoType >= kInfoAnswers[i].infoType) return false;
        if (kInfoAnswers[i].kind == InfoKind::kWord && kInfoAnswers[i].number > 0xFFFF)
            return false;
    }
    return true;
}
// A bad table edit becomes a build error rather than a type that silently goes unanswered.
static_assert(AscendingAndWordsFit(), "info answers must ascend by type; 16-bit values must fit");

// Legend: {first identifier, last identifier, reported flag}.
constexpr FunctionRange kFunctionRanges[] = {
    {SQL_API_SQLALLOCCONNECT, SQL_API_SQLSETCURSORNAME, 1},
    {SQL_API_SQLSETPARAM, SQL_API_SQLSETPARAM, 0},
    {SQL_API_SQLTRANSACT, SQL_API_SQLTRANSACT, 1},
    {SQL_API_SQLCOLUMNS, SQL_API_SQLTABLES, 1},
    {SQL_API_SQLBROWSECONNECT, SQL_API_SQLDATASOURCES, 0},
    {SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLDESCRIBEPARAM, 1},
    {SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLNUMPARAMS, 1},
    {SQL_API_SQLPARAMOPTIONS, SQL_API_SQLPARAMOPTIONS, 0},
    {SQL_API_SQLPRIMARYKEYS, SQL_API_SQLPRIMARYKEYS, 1},
    {SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLPROCEDURES, 0},
    {SQL_API_SQLSETPOS, SQL_API_SQLSETSCROLLOPTIONS, 1},
    {SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLDRIVERS, 0},
    {SQL_API_SQLBINDPARAMETER, SQL_API_SQLBINDPARAMETER, 1},
};

// Each range must run forward and end below kAllFunctionsFlags, so that the SQL_API_ALL_FUNCTIONS
// pass covers every listed identifier. Ranges must also be strictly apart in ascending order, so
// an identifier falls in at most one range.
constexpr bool RangesAscendWithinFlags() {
    for (size_t i = 0; i < std::size(kFunctionRanges); ++i) {
        if (kFunctionRanges[i].first > kFunctionRanges[i].last) return false;
        if (kFunctionRanges[i].last >= kAllFunctionsFlags) return false;
        if (i > 0 && kFunctionRanges[i - 1].last >= kFunctionRanges[i].first) return false;
    }
    return true;
}
static_assert(RangesAscendWithinFlags(),
              "function ranges must ascend, apart, below the flag count");

// Linear scan that returns the first range containing id. Because ranges are disjoint, at most one
// can match, and an id in a gap gets null, which both callers report as 0.
const FunctionRange* FindFunctionRange(SQLUSMALLINT id) {
    for (const FunctionRange& range : kFunctionRanges) {
        if (id >= range.first && id <= range.last) return &range;
    }
    return nullptr;
}

// kText entries give their table text and the two live kinds give the matching argument. A null
// from either source becomes "", so the strlen in GetInfo always sees a string; for example,
// kServerHost with a null serverName yields length 0.
const char* AnswerText(const InfoAnswer& answer, const char* serverName, const char* userName) {
    const char* text = answer.text;
    if (answer.kind == InfoKind::kServerHost) text = serverName;
    if (answer.kind == InfoKind::kUserName) text = userName;
    return text != nullptr ? text : "";
}

}  // namespace

// The span's entries are in ascending infoType order, as the static_assert guarantees.
std::span<const InfoAnswer> InfoAnswers() {
    return kInfoAnswers;
}

// lower_bound returns the first entry whose type is not below infoType. The equality test then
// rejects a type that falls between two entries or past the last one.
const InfoAnswer* FindInfoAnswer(SQLUSMALLINT infoType) {
    const InfoAnswer* end = std::end(kInfoAnswers);
    const InfoAnswer* found =
        std::lower_bound(std::begin(kInfoAnswers), end, infoType,
                         [](const InfoAnswer& a, SQLUSMALLINT type) { return a.infoType < type; });
    return found != end && found->infoType == infoType ? found : nullptr;
}

// The ranges come out ascending and disjoint, as the static_assert guarantees.
std::span<const FunctionRange> FunctionRanges() {
    return kFunctionRanges;
}

// The lookup comes before any write, so an unanswered type returns SQL_ERROR with rgbInfoValue and
// pcbInfoValue untouched. A null rgbInfoValue still gets the length reported, which lets a caller
// ask for a text's size first.
SQLRETURN GetInfo(const char* serverName, const char* userName, SQLUSMALLINT fInfoType,
                  SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue) {
    TraceLinef("@SQLGetInfo, fInfoType=%d", fInfoType);
    const InfoAnswer* answer = FindInfoAnswer(fInfoType);
    if (answer == nullptr) {
        TraceLinef("\tUnanswered Question for GetInfo for %d", fInfoType);
        return SQL_ERROR;
    }
    // Traced only for answered types; entries for the nineteen-plus CONVERT types share one line.
    TraceLine(answer->traceLine);

    switch (answer->kind) {
        case InfoKind::kText:
        case InfoKind::kServerHost:
        case InfoKind::kUserName: {
            // The three text kinds share one path and differ only in where AnswerText gets the
            // string.
            const char* text = AnswerText(*answer, serverName, userName);
            // The length excludes the terminator and is what pcbInfoValue reports, whatever the
            // copy fits.
            const size_t length = std::strlen(text);
            if (rgbInfoValue != nullptr) {
                TraceLine2("\tReturning string result: ", text);
                // The raw cbInfoValueMax is handed on, including the special values -1 and SQL_NTS
                // that are resolved just below for the truncation test.
                CopyTextAllowingSpecialSizes(static_cast<char*>(rgbInfoValue), text, length,
                                             cbInfoValueMax);
            }
            // The full length, so the caller can see a cut; a length the 16-bit field cannot hold
            // is reported as its largest value rather than wrapping negative.
            if (pcbInfoValue != nullptr) {
                *pcbInfoValue = static_cast<SQLSMALLINT>(std::min<size_t>(length, SHRT_MAX));
            }
            // The room the copy gave the text: -1 stands for one byte, SQL_NTS for enough.
            const SQLLEN room = cbInfoValueMax == -1        ? 1
                                : cbInfoValueMax == SQL_NTS ? static_cast<SQLLEN>(length) + 1
                                                            : cbInfoValueMax;
            // The text fits only when room exceeds its length, leaving a byte for the terminator.
            // For "owner" (length 5), a cbInfoValueMax of 5 gives 5 >= 5 and
            // SQL_SUCCESS_WITH_INFO, while 6 gives SQL_SUCCESS. SQL_NTS yields length + 1 and so
            // never reports a cut, and a null buffer never reports one either.
            if (rgbInfoValue != nullptr && static_cast<SQLLEN>(length) >= room) {
                return TraceResult(SQL_SUCCESS_WITH_INFO);
            }
            break;
        }
        // memcpy stores the value without needing the caller's pointer to be aligned for uint16_t.
        // The static_assert keeps the number within 16 bits, so the cast loses nothing.
        case InfoKind::kWord:
            if (rgbInfoValue != nullptr) {
                TraceLinef("\tReturning WORD value: %d", static_cast<int>(answer->number));
                const uint16_t value = static_cast<uint16_t>(answer->number);
                std::memcpy(rgbInfoValue, &value, sizeof value);
            }
            // The length is set even when no buffer was given.
            if (pcbInfoValue != nullptr) *pcbInfoValue = sizeof(uint16_t);
            break;
        case InfoKind::kDword:
            if (rgbInfoValue != nullptr) {
                TraceLinef("\tReturning DWORD value: %d", static_cast<int>(answer->number));
                // The full 32-bit number is stored, whether it is a single value or a bitmask ORed
                // in the table.
                const uint32_t value = answer->number;
                std::memcpy(rgbInfoValue, &value, sizeof value);
            }
            if (pcbInfoValue != nullptr) *pcbInfoValue = sizeof(uint32_t);
            break;
        // Only SQL_DATA_SOURCE_NAME uses this kind; its reported length is 0 whatever the buffer
        // size.
        case InfoKind::kEmpty:
            // An empty text: written as such where there is room, so nothing is left unset.
            if (rgbInfoValue != nullptr && cbInfoValueMax > 0)
                *static_cast<char*>(rgbInfoValue) = 0;
            if (pcbInfoValue != nullptr) *pcbInfoValue = 0;
            break;
    }
    // Every answered type ends here except a cut text, which returned SQL_SUCCESS_WITH_INFO above.
    return TraceResult(SQL_SUCCESS);
}

// A null pfExists returns SQL_SUCCESS without writing anything.
SQLRETURN GetFunctions(SQLUSMALLINT fFunction, SQLUSMALLINT* pfExists) {
    TraceLine("@SQLGetFunctions");
    if (pfExists == nullptr) return SQL_SUCCESS;
    if (fFunction == SQL_API_ALL_FUNCTIONS) {
        // Writes pfExists[0] through pfExists[kAllFunctionsFlags - 1], so the caller's array must
        // hold that many flags. For example, SQL_API_SQLSETPARAM sits in its own range with flag 0
        // and reads 0 even though the ranges on either side read 1.
        for (int id = 0; id < kAllFunctionsFlags; ++id) {
            const FunctionRange* range = FindFunctionRange(static_cast<SQLUSMALLINT>(id));
            pfExists[id] = range != nullptr ? range->exists : 0;
        }
    } else {
        // Any identifier, including one at or beyond kAllFunctionsFlags, gets 0 unless a range
        // holds it.
        const FunctionRange* range = FindFunctionRange(fFunction);
        *pfExists = range != nullptr ? range->exists : 0;
    }
    return SQL_SUCCESS;
}

}  // namespace quill
