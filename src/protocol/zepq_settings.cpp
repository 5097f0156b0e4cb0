#include "protocol/zepq_settings.h"

#include <libpq-fe.h>

#include <cstring>

#include "protocol/zepq_conn.h"

namespace quill {

sql::StringRules ZePQconn_StringRules(const ZePQconn* conn) {
    if (conn == nullptr || conn->pg == nullptr) return sql::StringRules::kStandard;
    const char* value = PQparameterStatus(conn->pg, "standard_conforming_strings");
    return value != nullptr && std::strcmp(value, "off") == 0 ? sql::StringRules::kBackslashEscapes
                                                              : sql::StringRules::kStandard;
}

}  // namespace quill
