/*
 * Unit tests for the type mapping functions: server type OIDs to SQL types, and SQL types to
 * parameter OIDs, default C types, default column sizes and type names. Each test loops over a
 * table of rows and checks every row, so one failure does not hide the others. Two tests chain the
 * functions: one maps SQL type to parameter OID and back, the other maps OID to SQL type to
 * default C type. One test walks kSqlTypes directly to check that each name fits the caller's
 * buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "types/type_map.h"

using namespace quill;

// Besides the mapped OIDs, this covers unmapped ones such as 0 and the largest uint32_t value.
// Each of those is expected to fall back to SQL_VARCHAR.
TEST(TypeMap, ServerTypesToSqlTypes) {
    const struct {
        uint32_t oid;
        SQLSMALLINT sqlType;
    } cases[] = {
        {16, SQL_BIT},
        {17, SQL_LONGVARBINARY},
        {18, SQL_CHAR},
        {19, SQL_CHAR},
        {20, SQL_BIGINT},
        {21, SQL_SMALLINT},
        {23, SQL_INTEGER},
        {25, SQL_LONGVARCHAR},
        {26, SQL_INTEGER},
        {28, SQL_INTEGER},
        {700, SQL_REAL},
        {701, SQL_FLOAT},
        {702, SQL_TIMESTAMP},
        {1042, SQL_CHAR},
        {1082, SQL_DATE},
        {1083, SQL_TIME},
        {1114, SQL_TIMESTAMP},
        {1184, SQL_TIMESTAMP},
        {1560, SQL_BIT},
        {1700, SQL_NUMERIC},
        // Types applications know by other names: json as long text, money as an exact number,
        // uuid as ODBC's GUID.
        {114, SQL_LONGVARCHAR},
        {3802, SQL_LONGVARCHAR},
        {790, SQL_DECIMAL},
        {2950, SQL_GUID},
        // Everything else is character data.
        {1043, SQL_VARCHAR},
        {22, SQL_VARCHAR},
        {24, SQL_VARCHAR},
        {27, SQL_VARCHAR},
        {0, SQL_VARCHAR},
        {3614, SQL_VARCHAR},  // tsvector
        {0xFFFFFFFF, SQL_VARCHAR},
    };
    // The streamed oid labels a failing row, since EXPECT_EQ carries on after a mismatch.
    for (const auto& c : cases) {
        EXPECT_EQ(TypeOidToSqlType(c.oid), c.sqlType) << "oid " << c.oid;
    }
}

// Each SQL type with its parameter OID, default C type, type name and default column size.
TEST(TypeMap, SqlTypeMaps) {
    // Every row with a null name also expects parameter OID 0, SQL_C_CHAR and size 255, which are
    // the fallbacks. The last rows cover SQLSMALLINT's extremes and types missing from the tables.
    const struct {
        SQLSMALLINT sqlType;
        uint32_t paramOid;
        SQLSMALLINT cType;
        const char* name;
        int32_t size;
    } cases[] = {
        {SQL_BIT, 16, SQL_C_BIT, "boolean", 2},
        {SQL_TINYINT, 0, SQL_C_CHAR, nullptr, 255},
        {SQL_BIGINT, 20, SQL_C_CHAR, "int8", 19},
        {SQL_LONGVARBINARY, 17, SQL_C_BINARY, "bytea", 16000000},
        {SQL_VARBINARY, 17, SQL_C_BINARY, "bytea", 16000000},
        {SQL_BINARY, 17, SQL_C_BINARY, "bytea", 255},
        {SQL_LONGVARCHAR, 0, SQL_C_CHAR, "text", 16000000},
        {0, 0, SQL_C_CHAR, nullptr, 255},
        {SQL_CHAR, 0, SQL_C_CHAR, "char", 255},
        {SQL_NUMERIC, 1700, SQL_C_CHAR, "numeric", 1000},
        {SQL_DECIMAL, 0, SQL_C_CHAR, nullptr, 255},
        {SQL_INTEGER, 23, SQL_C_SLONG, "int4", 10},
        {SQL_SMALLINT, 23, SQL_C_SHORT, "int2", 5},
        {SQL_FLOAT, 701, SQL_C_DOUBLE, "float8", 19},
        {SQL_REAL, 700, SQL_C_FLOAT, "float4", 7},
        {SQL_DOUBLE, 701, SQL_C_DOUBLE, "float8", 19},
        {SQL_DATE, 1082, SQL_C_DATE, "date", 10},
        {SQL_TIME, 1083, SQL_C_TIME, "time", 8},
        {SQL_TIMESTAMP, 1114, SQL_C_TIMESTAMP, "timestamp", 29},
        {SQL_VARCHAR, 0, SQL_C_CHAR, "varchar", 255},
        // The wide character types stand for their character counterparts.
        {SQL_WCHAR, 0, SQL_C_CHAR, "char", 255},
        {SQL_WVARCHAR, 0, SQL_C_CHAR, "varchar", 255},
        {SQL_WLONGVARCHAR, 0, SQL_C_CHAR, "text", 16000000},
        {SQL_GUID, 2950, SQL_C_GUID, "uuid", 36},
        // Values outside the tables.
        {13, 0, SQL_C_CHAR, nullptr, 255},
        {SQL_TYPE_DATE, 0, SQL_C_CHAR, nullptr, 255},
        {-32768, 0, SQL_C_CHAR, nullptr, 255},
        {32767, 0, SQL_C_CHAR, nullptr, 255},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags every expectation in this iteration with the SQL type, including those
        // inside the branch below.
        SCOPED_TRACE(testing::Message() << "sqlType " << c.sqlType);
        EXPECT_EQ(SqlTypeToParamOid(c.sqlType), c.paramOid);
        EXPECT_EQ(DefaultCType(c.sqlType), c.cType);
        EXPECT_EQ(DefaultColumnSize(c.sqlType), c.size);
        char buffer[kTypeNameBufferSize];
        // Prefilling with '#' makes any write visible: for an unnamed type, every byte must still
        // be '#' afterwards.
        std::memset(buffer, '#', sizeof buffer);
        // There are two overloads: this one writes into the buffer and returns whether it did, and
        // the one-argument form returns a pointer that is null for an unnamed type.
        const bool named = TypeNameOf(c.sqlType, buffer);
        if (c.name == nullptr) {
            EXPECT_FALSE(named);
            EXPECT_EQ(TypeNameOf(c.sqlType), nullptr);
            EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
        } else {
            EXPECT_TRUE(named);
            // This passes only if the terminator was written, because the buffer started with no
            // null byte in it.
            EXPECT_STREQ(buffer, c.name);
        }
    }
}

TEST(TypeMap, NamesFitTheCallersBuffer) {
    for (const SqlTypeRow& row : kSqlTypes) {
        if (row.typeName != nullptr) {
            // Strict less-than leaves room for the terminating null; for example, "timestamp" has
            // 9 characters, so the buffer must hold at least 10.
            EXPECT_LT(std::strlen(row.typeName), kTypeNameBufferSize);
        }
    }
}

// Preparing a parameter under a SQL type and describing the resulting column does not always
// give the type back.
TEST(TypeMap, ParameterRoundTripIsNotTheIdentity) {
    // Each bound type goes through SqlTypeToParamOid and then TypeOidToSqlType. For example,
    // SQL_SMALLINT gives OID 23, which reads back as SQL_INTEGER, and SQL_DOUBLE gives 701, which
    // reads back as SQL_FLOAT.
    const struct {
        SQLSMALLINT bound;
        SQLSMALLINT described;
    } cases[] = {
        {SQL_BIT, SQL_BIT},
        {SQL_BIGINT, SQL_BIGINT},
        {SQL_LONGVARBINARY, SQL_LONGVARBINARY},
        {SQL_VARBINARY, SQL_LONGVARBINARY},
        {SQL_BINARY, SQL_LONGVARBINARY},
        {SQL_NUMERIC, SQL_NUMERIC},
        {SQL_INTEGER, SQL_INTEGER},
        {SQL_SMALLINT, SQL_INTEGER},
        {SQL_FLOAT, SQL_FLOAT},
        {SQL_DOUBLE, SQL_FLOAT},
        {SQL_REAL, SQL_REAL},
        {SQL_DATE, SQL_DATE},
        {SQL_TIME, SQL_TIME},
        {SQL_TIMESTAMP, SQL_TIMESTAMP},
        // Prepared without a type (the server infers it); OID 0 reads back as varchar.
        {SQL_CHAR, SQL_VARCHAR},
        {SQL_VARCHAR, SQL_VARCHAR},
        {SQL_DECIMAL, SQL_VARCHAR},
        {SQL_TINYINT, SQL_VARCHAR},
        {SQL_WVARCHAR, SQL_VARCHAR},
    };
    for (const auto& c : cases) {
        // The bound type is streamed so that a failing row can be identified.
        EXPECT_EQ(TypeOidToSqlType(SqlTypeToParamOid(c.bound)), c.described) << c.bound;
    }
}

// Columns whose default C type is character data are searchable with LIKE.
TEST(TypeMap, SearchableColumnsFollowTheDefaultCType) {
    // Traced through the tables: 1043 maps to SQL_VARCHAR, 20 to SQL_BIGINT and 1700 to
    // SQL_NUMERIC, each with default C type SQL_C_CHAR. 21 maps to SQL_SMALLINT, giving
    // SQL_C_SHORT, and 17 maps to SQL_LONGVARBINARY, giving SQL_C_BINARY.
    EXPECT_EQ(DefaultCType(TypeOidToSqlType(1043)), SQL_C_CHAR);
    EXPECT_EQ(DefaultCType(TypeOidToSqlType(20)), SQL_C_CHAR);
    EXPECT_EQ(DefaultCType(TypeOidToSqlType(1700)), SQL_C_CHAR);
    EXPECT_NE(DefaultCType(TypeOidToSqlType(21)), SQL_C_CHAR);
    EXPECT_NE(DefaultCType(TypeOidToSqlType(17)), SQL_C_CHAR);
}
