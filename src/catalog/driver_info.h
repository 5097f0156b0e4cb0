#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <span>

namespace quill {

// What an SQLGetInfo answer writes into the application's buffer.
enum class InfoKind : uint8_t {
    kText,        // the fixed text of the entry, zero-terminated
    kServerHost,  // the connection's server host, as text
    kUserName,    // the connection's user name, as text
    kWord,        // the entry's number as 16 bits; length 2
    kDword,       // the entry's number as 32 bits; length 4
    kEmpty,       // nothing written; length 0
};

struct InfoAnswer {
    SQLUSMALLINT infoType;
    const char* traceLine;  // written when the type is asked for: a tab and the type's name
    InfoKind kind;
    uint32_t number;   // kWord and kDword
    const char* text;  // kText
};

// Every answered info type, in ascending order; a type not listed is unanswered.
std::span<const InfoAnswer> InfoAnswers();
// The answer for infoType, or null when the driver does not answer it.
const InfoAnswer* FindInfoAnswer(SQLUSMALLINT infoType);

// SQLGetFunctions' knowledge: identifiers first..last are reported with `exists` (1 implemented,
// 0 not). Identifiers in no range are not implemented.
struct FunctionRange {
    SQLUSMALLINT first;
    SQLUSMALLINT last;
    SQLUSMALLINT exists;
};
std::span<const FunctionRange> FunctionRanges();

// Number of flags SQL_API_ALL_FUNCTIONS fills.
constexpr int kAllFunctionsFlags = 100;

// The body of SQLGetInfo. serverName and userName are the connection's server host and user name
// (null reads as empty); they are used only for SQL_SERVER_NAME and SQL_USER_NAME. Returns
// SQL_SUCCESS; SQL_SUCCESS_WITH_INFO when a text answer was cut to the buffer (the full length is
// reported); or SQL_ERROR for an unanswered type, which leaves both buffers untouched. Posts
// nothing: the caller posts "01004" or "HY096". Writes its own trace lines.
SQLRETURN GetInfo(const char* serverName, const char* userName, SQLUSMALLINT fInfoType,
                  SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue);

// The body of SQLGetFunctions: SQL_API_ALL_FUNCTIONS fills kAllFunctionsFlags flags; a single
// identifier stores 1 when a range reports it implemented and 0 otherwise. Always SQL_SUCCESS.
SQLRETURN GetFunctions(SQLUSMALLINT fFunction, SQLUSMALLINT* pfExists);

}  // namespace quill
