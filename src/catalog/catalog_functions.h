#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sql.h>

// The catalog and type-information functions behind their exports: each turns its arguments
// into one query on a data dictionary view of the server extension, run on the statement's own
// remote statement, and describes the result columns itself, so the application reads the
// answer with the ordinary describe, fetch and read calls. Each takes the connection's lock for
// its whole run and returns SQL_SUCCESS or SQL_ERROR with the record posted.
namespace quill {

class Statement;

// A name or pattern argument as the application passed it: a null pointer is absent, a negative
// length means the text runs to its zero byte, otherwise exactly `length` bytes are taken.
std::string CatalogArgument(const SQLCHAR* text, SQLSMALLINT length);

SQLRETURN CatalogTables(Statement& stmt, std::string_view owner, std::string_view table,
                        const char* tableTypes);
SQLRETURN CatalogColumns(Statement& stmt, std::string_view owner, std::string_view table,
                         std::string_view column);
// `cacheable`: no qualifier and no owner were given, so the answer is kept on the connection
// under the table name and later calls for that name are answered from it; *fromCache says
// whether this call was.
SQLRETURN CatalogPrimaryKeys(Statement& stmt, std::string_view owner, std::string_view table,
                             bool cacheable, bool* fromCache);
SQLRETURN CatalogForeignKeys(Statement& stmt, std::string_view pkOwner, std::string_view pkTable,
                             std::string_view fkOwner, std::string_view fkTable);
SQLRETURN CatalogTypeInfo(Statement& stmt, int32_t sqlType);
SQLRETURN CatalogSpecialColumns(Statement& stmt, int32_t identifierType, std::string_view owner,
                                std::string_view table);
SQLRETURN CatalogStatistics(Statement& stmt);

}  // namespace quill
