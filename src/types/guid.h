#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

namespace quill {

// A uuid's text form ("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", the server's output, also in
// upper case, in braces or without hyphens, as the server accepts it) and ODBC's SQLGUID, whose
// first three fields are integers of the machine's byte order.

// False, with `out` untouched, when the text is not a uuid.
bool ParseGuid(std::string_view text, SQLGUID& out);

// The server's text form, lower case with hyphens.
std::string GuidText(const SQLGUID& guid);

}  // namespace quill
