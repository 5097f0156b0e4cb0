#include "catalog/view_query.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

#include "catalog/row_builder.h"
#include "types/type_map.h"

namespace quill {

namespace {

// A name column of a view as read into a result the driver keeps: a framing byte in a name
// becomes '?' on the server already, so the value travels in the row block and not as a long
// value to be read in pieces later (a kept result outlives such pieces).
std::string SafeName(std::string_view column) {
    std::string text = "pg_catalog.translate(";
    text += column;
    text += "::text, chr(1) || chr(2) || chr(3) || chr(4) || chr(5) || chr(6), repeat('?', 6))";
    return text;
}

constexpr char kClientCharLength[] =
    "pg_catalog.pg_encoding_max_length(pg_catalog.pg_char_to_encoding("
    "pg_catalog.pg_client_encoding()::text))";

bool TravelsAsIs(std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || IsFramingByte(byte)) return false;
    }
    return true;
}

// "AND <column> LIKE ? " (or "= ?") when the value is present.
void AppendCondition(ViewQuery& query, std::string_view column, std::string_view op,
                     std::string_view value) {
    if (value.empty()) return;
    query.text += "AND ";
    query.text += column;
    query.text += ' ';
    query.text += op;
    query.text += ' ';
    query.AppendArgument(value);
    query.text += ' ';
}

}  // namespace

void ViewQuery::AppendArgument(std::string_view value) {
    if (TravelsAsIs(value)) {
        text += '?';
        params.emplace_back(value);
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(value.size() * 2);
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    text += "pg_catalog.convert_from(pg_catalog.decode(?, 'hex'), pg_catalog.pg_client_encoding())";
    params.push_back(std::move(hex));
}

int32_t TableTypeMask(const char* tableTypes) {
    if (tableTypes == nullptr) return kTableTypeTable;
    const std::string_view types(tableTypes);
    int32_t mask = 0;
    if (types.find("TABLE") != std::string_view::npos) mask |= kTableTypeTable;
    if (types.find("VIEW") != std::string_view::npos) mask |= kTableTypeView;
    return mask;
}

ViewQuery TablesQuery(std::string_view owner, std::string_view table, int32_t typeMask) {
    ViewQuery query;
    // The type condition goes outside a fenced subquery (OFFSET 0): the planner cannot estimate
    // it, and pushed down it makes the planner expect a handful of rows and look up each row's
    // remarks by index; on the name conditions alone it sees the real size and joins the remarks
    // by hashing, several times faster for a schema of thousands of tables.
    query.text =
        "SELECT table_qualifier, table_owner, table_name, table_type, remarks FROM ("
        "SELECT table_qualifier, table_owner, table_name, table_type, remarks "
        "FROM \"pg_ZePQdd_tables\" WHERE 't'::bool ";
    AppendCondition(query, "table_owner", "LIKE", owner);
    AppendCondition(query, "table_name", "LIKE", table);
    query.text += "OFFSET 0) AS t WHERE 't'::bool ";
    if (typeMask != 0) {
        query.text += "AND table_type IN (";
        const char* separator = "";
        for (const auto& [bit, name] :
             {std::pair{kTableTypeTable, "'TABLE'"}, std::pair{kTableTypeView, "'VIEW'"},
              std::pair{kTableTypeSystem, "'SYSTEM TABLE'"}}) {
            if ((typeMask & bit) == 0) continue;
            query.text += separator;
            query.text += name;
            separator = ", ";
        }
        query.text += ")";
    }
    query.text += " ORDER BY table_owner, table_name";
    return query;
}

ViewQuery ColumnsQuery(std::string_view owner, std::string_view table, std::string_view column) {
    ViewQuery query;
    query.text = "SELECT " + SafeName("table_qualifier") + ", " + SafeName("table_owner") + ", " +
                 SafeName("table_name") + ", " + SafeName("column_name") + ", type_oid, " +
                 SafeName("type_name") + ", precision, scale, radix, nullable, " +
                 kClientCharLength + " FROM \"pg_ZePQdd_columns\" WHERE 't'::bool ";
    AppendCondition(query, "table_owner", "LIKE", owner);
    AppendCondition(query, "table_name", "LIKE", table);
    AppendCondition(query, "column_name", "LIKE", column);
    query.text += "ORDER BY table_owner, table_name, column_ordinal";
    return query;
}

ViewQuery PrimaryKeysQuery(std::string_view owner, std::string_view table) {
    ViewQuery query;
    query.text = "SELECT " + SafeName("table_qualifier") + ", " + SafeName("table_owner") + ", " +
                 SafeName("table_name") + ", " + SafeName("column_name") + ", key_seq, " +
                 SafeName("pk_name") + " FROM \"pg_ZePQdd_primaryKeys\" WHERE 't'::bool ";
    AppendCondition(query, "table_owner", "=", owner);
    AppendCondition(query, "table_name", "=", table);
    query.text += "ORDER BY table_owner, table_name, key_seq";
    return query;
}

ViewQuery ForeignKeysQuery(std::string_view pkOwner, std::string_view pkTable,
                           std::string_view fkOwner, std::string_view fkTable) {
    ViewQuery query;
    query.text =
        "SELECT pktable_qualifier, pktable_owner, pktable_name, pkcolumn_name, "
        "fktable_qualifier, fktable_owner, fktable_name, fkcolumn_name, key_seq, update_rule, "
        "delete_rule, fk_name, pk_name, deferrability "
        "FROM \"pg_ZePQdd_foreignKeys\" WHERE 't'::bool ";
    AppendCondition(query, "pktable_owner", "=", pkOwner);
    AppendCondition(query, "pktable_name", "=", pkTable);
    AppendCondition(query, "fktable_owner", "=", fkOwner);
    AppendCondition(query, "fktable_name", "=", fkTable);
    query.text +=
        "ORDER BY pktable_owner, pktable_name, fktable_owner, fktable_name, fk_name, key_seq";
    return query;
}

ViewQuery KeyColumnsQuery(std::string_view owner, std::string_view table) {
    ViewQuery query;
    query.text = "SELECT " + SafeName("t.table_owner") + ", t.table_type, " +
                 SafeName("c.column_name") + ", c.type_oid, " + SafeName("c.type_name") +
                 ", c.precision, c.scale, " + kClientCharLength +
                 " FROM \"pg_ZePQdd_tables\" t"
                 " LEFT JOIN \"pg_ZePQdd_primaryKeys\" k"
                 " ON k.table_owner = t.table_owner AND k.table_name = t.table_name"
                 " LEFT JOIN \"pg_ZePQdd_columns\" c"
                 " ON c.table_owner = k.table_owner AND c.table_name = k.table_name"
                 " AND c.column_name = k.column_name WHERE 't'::bool ";
    AppendCondition(query, "t.table_owner", "=", owner);
    AppendCondition(query, "t.table_name", "=", table);
    query.text += "ORDER BY t.table_owner, k.key_seq";
    return query;
}

ViewQuery TypeInfoQuery(int32_t sqlType) {
    ViewQuery query;
    query.text =
        "SELECT type_name, data_type, column_size, literal_prefix, literal_suffix, "
        "create_params, nullable, case_sensitive, searchable, unsigned_attribute, "
        "fixed_prec_scale, auto_unique_value, local_type_name, minimum_scale, maximum_scale "
        "FROM \"pg_ZePQdd_typeinfo\" WHERE 't'::bool ";
    if (sqlType != 0) query.text += "AND data_type = " + std::to_string(sqlType) + " ";
    // The server type an application should pick for each ODBC type first, the others after it
    // by name, so the order never depends on how the server reads the view.
    query.text +=
        "ORDER BY data_type, type_name::text NOT IN ('bool', 'bytea', 'bpchar', 'int8', 'int2', "
        "'int4', 'text', 'float4', 'float8', 'varchar', 'date', 'time', 'timestamp', "
        "'numeric'), type_name";
    return query;
}

int32_t TypeInfoRequestType(int32_t sqlType) {
    switch (sqlType) {
        case SQL_TYPE_DATE:
            return SQL_DATE;
        case SQL_TYPE_TIME:
            return SQL_TIME;
        case SQL_TYPE_TIMESTAMP:
            return SQL_TIMESTAMP;
        default:
            // The wide character types stand for their character counterparts.
            return NarrowSqlType(static_cast<SQLSMALLINT>(sqlType));
    }
}

}  // namespace quill
