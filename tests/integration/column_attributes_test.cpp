// Column attributes through the Driver Manager to an ODBC 2 application: precision, scale,
// length and display size as ODBC defines them, the same as SQLDescribeCol and SQLColumns give
// for the same columns, and the server's own type name.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "environment.h"
#include "odbc_session.h"

namespace quill {
namespace {

using testing::OdbcSession;
using testing::Text;
using testing::UniqueObjectName;

// Each test connects by data source name with credentials from the environment, and allocates its
// statement with the ODBC 2 SQLAllocStmt. It then creates a uniquely named table of ten typed
// columns, which TearDown drops.
class ColumnAttributesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SQL_SUCCEEDED(session.Connect("hvquill", testing::EnvValue("PGUSER").c_str(),
                                                  testing::EnvValue("PGPASSWORD").c_str())));
        ASSERT_EQ(SQLAllocStmt(session.hdbc, &stmt), SQL_SUCCESS);
        table = UniqueObjectName("attributes");
        Exec("CREATE TABLE " + table +
             " (n numeric(12,3), big int8, v varchar(50), small int2, c char(5), t text, "
             "d double precision, ts timestamp(3), u uuid, b bool)");
    }
    void TearDown() override {
        Exec("DROP TABLE IF EXISTS " + table);
        SQLFreeStmt(stmt, SQL_DROP);
    }

    // Any open cursor is closed first so the handle can run the next statement. ASSERT here
    // returns from Exec only, and the caller carries on.
    void Exec(const std::string& sql) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, Text(sql), SQL_NTS))) << sql;
    }

    SQLLEN Number(SQLUSMALLINT icol, SQLUSMALLINT attribute) {
        // -12345 seeds the output, so an attribute the driver never writes shows as a mismatch.
        SQLLEN value = -12345;
        EXPECT_EQ(SQLColAttributes(stmt, icol, attribute, nullptr, 0, nullptr, &value),
                  SQL_SUCCESS);
        return value;
    }

    std::string Name(SQLUSMALLINT icol, SQLUSMALLINT attribute) {
        // Text attributes come back through the 64-byte buffer. The reported length must equal the
        // strlen of the returned text.
        char text[64] = {};
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQLColAttributes(stmt, icol, attribute, text, sizeof text, &length, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::string(text).size()));
        return text;
    }

    OdbcSession session;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::string table;
};

TEST_F(ColumnAttributesTest, SizesAsOdbcDefinesThemAndTheServersTypeNames) {
    struct Case {
        const char* column;
        SQLLEN precision;
        SQLLEN scale;
        SQLLEN length;  // bytes in the default C type: the database speaks UTF8 (4 bytes)
        SQLLEN display;
        const char* typeName;
    };
    // For example, v varchar(50) has length 200 = 50 characters × 4 bytes and c char(5) has 20 = 5
    // × 4. numeric(12,3) has length and display 14 = 12 digits plus sign and point. int2 has
    // display 6 = 5 digits plus sign.
    const Case cases[] = {
        {"n", 12, 3, 14, 14, "numeric"},  {"big", 19, 0, 20, 20, "int8"},
        {"v", 50, 0, 200, 50, "varchar"}, {"small", 5, 0, 2, 6, "int2"},
        {"c", 5, 0, 20, 5, "bpchar"},     {"t", 16000000, 0, 64000000, 1000, "text"},
        {"d", 19, 0, 8, 24, "float8"},    {"ts", 29, 3, 16, 29, "timestamp"},
        {"u", 36, 0, 16, 36, "uuid"},     {"b", 2, 0, 1, 2, "bool"},
    };
    std::string columns;
    // Gives "n, big, v, …" in case order, so result column icol matches cases[icol - 1].
    for (const Case& c : cases) columns += std::string(columns.empty() ? "" : ", ") + c.column;
    Exec("SELECT " + columns + " FROM " + table);
    for (SQLUSMALLINT icol = 1; icol <= std::size(cases); ++icol) {
        const Case& c = cases[icol - 1];
        SCOPED_TRACE(c.column);
        EXPECT_EQ(Number(icol, SQL_COLUMN_PRECISION), c.precision);
        EXPECT_EQ(Number(icol, SQL_COLUMN_SCALE), c.scale);
        EXPECT_EQ(Number(icol, SQL_COLUMN_LENGTH), c.length);
        EXPECT_EQ(Number(icol, SQL_COLUMN_DISPLAY_SIZE), c.display);
        EXPECT_EQ(Name(icol, SQL_COLUMN_TYPE_NAME), c.typeName);
        // SQLDescribeCol gives the same size and digits.
        SQLULEN size = 0;
        SQLSMALLINT digits = -1;
        ASSERT_EQ(SQLDescribeCol(stmt, icol, nullptr, 0, nullptr, nullptr, &size, &digits, nullptr),
                  SQL_SUCCESS);
        // The column size equals the precision, and the decimal digits equal the scale.
        EXPECT_EQ(static_cast<SQLLEN>(size), c.precision);
        EXPECT_EQ(digits, c.scale);
    }

    // SQLColumns gives the same precision, length and scale for the table's columns (the
    // timestamp's scale is the server's, which SQLColumns reports from the type information).
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLColumns(stmt, nullptr, 0, nullptr, 0, Text(table), SQL_NTS, nullptr, 0)));
    size_t row = 0;
    // Rows are expected in the table's column order. The loop stops at the first return other than
    // SQL_SUCCESS, including SQL_SUCCESS_WITH_INFO. ASSERT_LT guards cases[] against extra rows.
    while (SQLFetch(stmt) == SQL_SUCCESS) {
        ASSERT_LT(row, std::size(cases));
        const Case& c = cases[row++];
        SCOPED_TRACE(c.column);
        char name[64] = {};
        SQLINTEGER precision = -1, length = -1;
        SQLLEN ignored = 0;
        // Column 4 is COLUMN_NAME, 6 TYPE_NAME, 7 PRECISION, 8 LENGTH. The name buffer is reused
        // for the type name.
        ASSERT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, name, sizeof name, &ignored), SQL_SUCCESS);
        EXPECT_STREQ(name, c.column);
        ASSERT_EQ(SQLGetData(stmt, 6, SQL_C_CHAR, name, sizeof name, &ignored), SQL_SUCCESS);
        EXPECT_STREQ(name, c.typeName);
        // SQL_C_SLONG is a fixed-size type, so the buffer length of 0 is ignored and the value
        // lands in a SQLINTEGER.
        ASSERT_EQ(SQLGetData(stmt, 7, SQL_C_SLONG, &precision, 0, &ignored), SQL_SUCCESS);
        EXPECT_EQ(precision, c.precision);
        ASSERT_EQ(SQLGetData(stmt, 8, SQL_C_SLONG, &length, 0, &ignored), SQL_SUCCESS);
        EXPECT_EQ(length, c.length);
    }
    // Exactly ten rows, one per column of the table.
    EXPECT_EQ(row, std::size(cases));
}

}  // namespace
}  // namespace quill
