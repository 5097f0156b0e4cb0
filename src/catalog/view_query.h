#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The SELECTs the catalog and type-information functions run on the extension's data dictionary
// views. An application's name or pattern never becomes part of the SQL text: it travels as a
// parameter of the query, so a quote or a backslash in it means itself whatever the server's
// standard_conforming_strings says. Pure text building; nothing here talks to the server.
namespace quill {

// One view query: its text with ? markers and the values of those markers, in order.
struct ViewQuery {
    std::string text;
    std::vector<std::string> params;

    // Appends a marker for `value` (the text the server compares with). A value holding a zero
    // byte or a framing byte cannot travel in a parameter record as it is; it is sent in hex and
    // turned back into text by the server, so it still matches exactly itself.
    void AppendArgument(std::string_view value);
};

// Bits of the table types SQLTables asks for.
inline constexpr int32_t kTableTypeTable = 1;
inline constexpr int32_t kTableTypeView = 2;
inline constexpr int32_t kTableTypeSystem = 4;

// The table-type mask of SQLTables' type argument (null: not given). Not given: tables only;
// otherwise "TABLE" anywhere in it asks for tables and "VIEW" for views, and a text naming
// neither ("%", "") applies no filter (0).
int32_t TableTypeMask(const char* tableTypes);

// An absent argument is an empty view; it adds no condition. Owner and table patterns follow
// LIKE (the backslash escapes % and _).
ViewQuery TablesQuery(std::string_view owner, std::string_view table, int32_t typeMask);
// The ten columns the rewrite reads, then the longest character of the client encoding in bytes.
ViewQuery ColumnsQuery(std::string_view owner, std::string_view table, std::string_view column);
// Owner and table are names, matched exactly.
ViewQuery PrimaryKeysQuery(std::string_view owner, std::string_view table);
ViewQuery ForeignKeysQuery(std::string_view pkOwner, std::string_view pkTable,
                           std::string_view fkOwner, std::string_view fkTable);
// The primary-key columns of a table with their types: owner, table type, column name, type OID,
// type name, precision, scale, the longest character of the client encoding in bytes; one row
// with a NULL column name for a table without a primary key, none for no such table. Exact
// names.
ViewQuery KeyColumnsQuery(std::string_view owner, std::string_view table);
// sqlType 0 lists every type. Within one ODBC type the preferred server type comes first.
ViewQuery TypeInfoQuery(int32_t sqlType);

// The ODBC 2 type an ODBC 3 application means by a type number the Driver Manager passes on
// unmapped (91/92/93 date, time, timestamp; -8/-9/-10 the wide character types). Other numbers
// stay as they are.
int32_t TypeInfoRequestType(int32_t sqlType);

}  // namespace quill
