/*
 * Turns two session parameters that libpq tracks from the server's reports,
 * standard_conforming_strings and client_encoding, into the string rules and widest character size
 * used when rewriting SQL; each falls back to a default without a connection or report.
 */
#include "protocol/zepq_settings.h"

#include <libpq-fe.h>

#include <cstring>

#include "protocol/zepq_conn.h"

namespace quill {

sql::StringRules ZePQconn_StringRules(const ZePQconn* conn) {
    if (conn == nullptr || conn->pg == nullptr) return sql::StringRules::kStandard;
    const char* value = PQparameterStatus(conn->pg, "standard_conforming_strings");
    // Only the exact value "off" selects backslash escapes; "on" or a missing report keeps
    // standard rules.
    return value != nullptr && std::strcmp(value, "off") == 0 ? sql::StringRules::kBackslashEscapes
                                                              : sql::StringRules::kStandard;
}

int ZePQconn_ClientCharBytes(const ZePQconn* conn) {
    if (conn == nullptr || conn->pg == nullptr) return 1;
    const char* name = PQparameterStatus(conn->pg, "client_encoding");
    if (name == nullptr) return 1;
    // The multi-byte client encodings the server offers; every other one has 1-byte characters.
    struct Width {
        const char* encoding;
        int bytes;
    };
    static constexpr Width kWidths[] = {
        {"UTF8", 4},          {"EUC_JP", 3},
        {"EUC_CN", 2},        {"EUC_KR", 3},
        {"EUC_TW", 4},        {"EUC_JIS_2004", 3},
        {"MULE_INTERNAL", 4}, {"SJIS", 2},
        {"BIG5", 2},          {"GBK", 2},
        {"UHC", 2},           {"GB18030", 4},
        {"JOHAB", 3},         {"SHIFT_JIS_2004", 2},
    };
    for (const Width& width : kWidths) {
        // Names must match exactly and case-sensitively; e.g. "UTF8" gives 4, while "LATIN1"
        // matches nothing and yields 1.
        if (std::strcmp(width.encoding, name) == 0) return width.bytes;
    }
    return 1;
}

}  // namespace quill
