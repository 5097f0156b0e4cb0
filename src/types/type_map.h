#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstring>

namespace quill {

// The fixed relation between server types (by type OID) and ODBC SQL and C types. Nothing is
// read from the server's type catalogue: a type the tables do not list is treated as character
// data. Pure functions over constant tables; no locks.

// Server type OID -> SQL type reported for a result column. Unlisted OIDs (varchar included)
// are SQL_VARCHAR.
struct OidTypeRow {
    uint32_t oid;
    SQLSMALLINT sqlType;
};

inline constexpr OidTypeRow kOidTypes[] = {
    {16, SQL_BIT},            // bool
    {17, SQL_LONGVARBINARY},  // bytea
    {18, SQL_CHAR},           // char
    {19, SQL_CHAR},           // name
    {20, SQL_BIGINT},         // int8
    {21, SQL_SMALLINT},       // int2
    {23, SQL_INTEGER},        // int4
    {25, SQL_LONGVARCHAR},    // text
    {26, SQL_INTEGER},        // oid
    {28, SQL_INTEGER},        // xid
    {114, SQL_LONGVARCHAR},   // json: text of any length
    {700, SQL_REAL},          // float4
    {701, SQL_FLOAT},         // float8 (SQL_FLOAT, not SQL_DOUBLE)
    {702, SQL_TIMESTAMP},     // abstime
    {790, SQL_DECIMAL},       // money, sent as a plain number (19 digits, 2 after the point)
    {1042, SQL_CHAR},         // bpchar
    {1082, SQL_DATE},         // date
    {1083, SQL_TIME},         // time
    {1114, SQL_TIMESTAMP},    // timestamp
    {1184, SQL_TIMESTAMP},    // timestamptz
    {1560, SQL_BIT},          // bit
    {1700, SQL_NUMERIC},      // numeric
    {2950, SQL_GUID},         // uuid
    {3802, SQL_LONGVARCHAR},  // jsonb
};

// Per SQL type: OID a parameter of that type is prepared with, default C type, type name (null:
// none) and default column size. Types not listed use kOtherSqlType.
//
// Character (and other loosely typed) parameters are prepared with no type (0), so the server
// infers each one from where it stands, as it does for an untyped literal: applications bind
// every value as character data (Perl DBI, office suites), and a parameter fixed as text could
// not be stored in an integer, date or numeric column at all.
struct SqlTypeRow {
    SQLSMALLINT sqlType;
    uint32_t paramOid;
    SQLSMALLINT defaultCType;
    const char* typeName;
    int32_t defaultSize;
};

inline constexpr SqlTypeRow kSqlTypes[] = {
    {SQL_BIT, 16, SQL_C_BIT, "boolean", 2},
    {SQL_TINYINT, 0, SQL_C_CHAR, nullptr, 255},
    {SQL_BIGINT, 20, SQL_C_CHAR, "int8", 19},  // digits of the largest value
    {SQL_LONGVARBINARY, 17, SQL_C_BINARY, "bytea", 16000000},
    {SQL_VARBINARY, 17, SQL_C_BINARY, "bytea", 16000000},
    {SQL_BINARY, 17, SQL_C_BINARY, "bytea", 255},
    {SQL_LONGVARCHAR, 0, SQL_C_CHAR, "text", 16000000},
    {SQL_CHAR, 0, SQL_C_CHAR, "char", 255},
    {SQL_NUMERIC, 1700, SQL_C_CHAR, "numeric", 1000},
    {SQL_DECIMAL, 0, SQL_C_CHAR, nullptr, 255},
    {SQL_INTEGER, 23, SQL_C_SLONG, "int4", 10},
    {SQL_SMALLINT, 23, SQL_C_SHORT, "int2", 5},  // prepared as a 4-byte integer
    {SQL_FLOAT, 701, SQL_C_DOUBLE, "float8", 19},
    {SQL_REAL, 700, SQL_C_FLOAT, "float4", 7},
    {SQL_DOUBLE, 701, SQL_C_DOUBLE, "float8", 19},
    {SQL_DATE, 1082, SQL_C_DATE, "date", 10},
    {SQL_TIME, 1083, SQL_C_TIME, "time", 8},
    {SQL_TIMESTAMP, 1114, SQL_C_TIMESTAMP, "timestamp", 29},
    {SQL_VARCHAR, 0, SQL_C_CHAR, "varchar", 255},
    // uuid: 36 characters as text, the 16 bytes of a SQLGUID in its own C type.
    {SQL_GUID, 2950, SQL_C_GUID, "uuid", 36},
};

inline constexpr SqlTypeRow kOtherSqlType = {0, 0, SQL_C_CHAR, nullptr, 255};

// The wide character SQL types that ODBC 3 applications declare stand for their character
// counterparts: the server sees the same text either way.
constexpr SQLSMALLINT NarrowSqlType(SQLSMALLINT sqlType) {
    switch (sqlType) {
        case SQL_WCHAR:
            return SQL_CHAR;
        case SQL_WVARCHAR:
            return SQL_VARCHAR;
        case SQL_WLONGVARCHAR:
            return SQL_LONGVARCHAR;
        default:
            return sqlType;
    }
}

constexpr const SqlTypeRow& SqlTypeRowOf(SQLSMALLINT sqlType) {
    const SQLSMALLINT narrow = NarrowSqlType(sqlType);
    for (const SqlTypeRow& row : kSqlTypes) {
        if (row.sqlType == narrow) return row;
    }
    return kOtherSqlType;
}

constexpr SQLSMALLINT TypeOidToSqlType(uint32_t oid) {
    for (const OidTypeRow& row : kOidTypes) {
        if (row.oid == oid) return row.sqlType;
    }
    return SQL_VARCHAR;
}

constexpr uint32_t SqlTypeToParamOid(SQLSMALLINT sqlType) {
    return SqlTypeRowOf(sqlType).paramOid;
}

constexpr SQLSMALLINT DefaultCType(SQLSMALLINT sqlType) {
    return SqlTypeRowOf(sqlType).defaultCType;
}

constexpr int32_t DefaultColumnSize(SQLSMALLINT sqlType) {
    return SqlTypeRowOf(sqlType).defaultSize;
}

// The uuid type's OID, and the size and scale money columns are described with: its value is
// a 64-bit count of cents, so 19 digits, 2 of them after the point.
inline constexpr uint32_t kUuidOid = 2950;
inline constexpr uint32_t kMoneyOid = 790;
inline constexpr int32_t kMoneyPrecision = 19;
inline constexpr int32_t kMoneyScale = 2;

// The longest name has 9 characters.
inline constexpr size_t kTypeNameBufferSize = 10;

// Copies the type's name with its terminating zero into buffer (at least kTypeNameBufferSize
// bytes) and returns true; returns false and leaves buffer untouched when the type has no name.
inline bool TypeNameOf(SQLSMALLINT sqlType, char* buffer) {
    const char* name = SqlTypeRowOf(sqlType).typeName;
    if (name == nullptr || buffer == nullptr) return false;
    std::memcpy(buffer, name, std::strlen(name) + 1);
    return true;
}

// The name itself, or null when the type has none.
constexpr const char* TypeNameOf(SQLSMALLINT sqlType) {
    return SqlTypeRowOf(sqlType).typeName;
}

}  // namespace quill
