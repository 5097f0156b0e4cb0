// Types applications meet beyond the core map, through the Driver Manager as an ODBC 3
// application: uuid as ODBC's GUID (SQL_C_GUID both ways), money as an exact number (a double
// parameter stored into it), json and jsonb as long text, and exact numbers in
// SQL_NUMERIC_STRUCT both ways, described alike by SQLDescribeCol, SQLColAttributes, SQLColumns
// and SQLGetTypeInfo.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "odbc_session.h"

namespace quill {
namespace {

using testing::DiagRecords;
using testing::OdbcConnection;
using testing::Succeeded;
using testing::Text;
using testing::UniqueObjectName;

class ApplicationTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
        table = UniqueObjectName("apptypes");
        Exec("CREATE TABLE " + table +
             " (id int, u uuid, m money, j json, jb jsonb, n numeric(12,3), t text)");
    }

    void TearDown() override {
        // The cursor is closed first: a result left open by the test would make the DROP below
        // fail with an invalid cursor state.
        SQLFreeStmt(stmt, SQL_CLOSE);
        // The rollback comes before autocommit is turned back on, because switching autocommit on
        // commits any open transaction, and work left by a failed test in manual-commit mode would
        // then be kept.
        SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_ROLLBACK);
        SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        // Parameter bindings point at local variables of the finished test body, so they are
        // cleared before the DROP runs on this statement.
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        SQLExecDirect(stmt, Text("DROP TABLE IF EXISTS " + table), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    void Exec(const std::string& sql) {
        // Each statement first closes the cursor of the previous one, so Exec can follow a SELECT
        // whose rows were not all fetched.
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt))
            << sql;
    }

    // Returns the SQLSTATE of the first diagnostic record on the statement, or an empty string
    // when there is none.
    std::string FirstState() {
        auto records = DiagRecords(SQL_HANDLE_STMT, stmt);
        return records.empty() ? "" : records[0].state;
    }

    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::string table;
};

// Column descriptions of the result, of the catalog and of the type information agree.
TEST_F(ApplicationTypesTest, DescribedAlikeEverywhere) {
    struct Expected {
        const char* column;
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
        const char* typeInfoName;
    };
    const Expected expected[] = {
        {"u", SQL_GUID, 36, 0, "uuid"},
        {"m", SQL_DECIMAL, 19, 2, "money"},
        {"j", SQL_LONGVARCHAR, 0, 0, "json"},
        {"jb", SQL_LONGVARCHAR, 0, 0, "jsonb"},
    };
    // The size of long text is whatever the driver gives text: json and jsonb take the same.
    Exec("SELECT t FROM " + table);
    // Text's column size is the reference for the long-text rows of expected, where a size of 0
    // means "as text".
    SQLULEN textSize = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, &textSize, nullptr, nullptr),
              SQL_SUCCESS);

    Exec("SELECT u, m, j, jb FROM " + table);
    // i runs from 0 to 3 against expected; the ODBC column number is i + 1.
    for (SQLUSMALLINT i = 0; i < 4; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.column);
        const SQLULEN size = e.size != 0 ? e.size : textSize;
        // digits starts at -1 so that a column whose digits are never stored fails the comparison.
        SQLSMALLINT sqlType = 0, digits = -1;
        SQLULEN described = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, i + 1, nullptr, 0, nullptr, &sqlType, &described, &digits,
                                 nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(sqlType, e.sqlType);
        EXPECT_EQ(described, size);
        EXPECT_EQ(digits, e.digits);
        SQLLEN attribute = 0;
        ASSERT_EQ(
            SQLColAttribute(stmt, i + 1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &attribute),
            SQL_SUCCESS);
        EXPECT_EQ(attribute, e.sqlType);
    }

    SQLFreeStmt(stmt, SQL_CLOSE);
    const std::string name = table;
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, Text(name), SQL_NTS, nullptr, 0),
              SQL_SUCCESS);
    int seen = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
        char column[64] = {};
        SQLSMALLINT dataType = 0, decimalDigits = 0;
        SQLINTEGER columnSize = 0;
        SQLLEN digitsLength = 0;
        // SQLColumns result columns: 4 is COLUMN_NAME, 5 DATA_TYPE, 7 COLUMN_SIZE and 9
        // DECIMAL_DIGITS.
        SQLGetData(stmt, 4, SQL_C_CHAR, column, sizeof column, nullptr);
        SQLGetData(stmt, 5, SQL_C_SSHORT, &dataType, 0, nullptr);
        SQLGetData(stmt, 7, SQL_C_SLONG, &columnSize, 0, nullptr);
        // DECIMAL_DIGITS is NULL for types without digits, and SQLGetData fails with 22002 on NULL
        // when no indicator is given, so one is passed here.
        SQLGetData(stmt, 9, SQL_C_SSHORT, &decimalDigits, 0, &digitsLength);
        for (const Expected& e : expected) {
            if (std::strcmp(column, e.column) != 0) continue;
            SCOPED_TRACE(std::string("SQLColumns ") + column);
            ++seen;
            EXPECT_EQ(dataType, e.sqlType);
            EXPECT_EQ(static_cast<SQLULEN>(columnSize), e.size != 0 ? e.size : textSize);
            // The digits are compared only where expected gives some, because the text-like rows
            // may carry NULL there.
            if (e.digits != 0) {
                EXPECT_EQ(decimalDigits, e.digits);
            }
        }
    }
    // id, n and t match no entry of expected, so only u, m, j and jb count, once each.
    EXPECT_EQ(seen, 4);

    for (const Expected& e : expected) {
        SCOPED_TRACE(std::string("SQLGetTypeInfo ") + e.typeInfoName);
        SQLFreeStmt(stmt, SQL_CLOSE);
        // Every row returned for a type must carry that type, and one row must be the named one;
        // json and jsonb both come among the SQL_LONGVARCHAR rows.
        ASSERT_EQ(SQLGetTypeInfo(stmt, e.sqlType), SQL_SUCCESS);
        bool found = false;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            char typeName[64] = {};
            SQLSMALLINT dataType = 0;
            SQLGetData(stmt, 1, SQL_C_CHAR, typeName, sizeof typeName, nullptr);
            SQLGetData(stmt, 2, SQL_C_SSHORT, &dataType, 0, nullptr);
            EXPECT_EQ(dataType, e.sqlType);
            found = found || std::strcmp(typeName, e.typeInfoName) == 0;
        }
        EXPECT_TRUE(found);
    }
}

// A uuid goes in as a SQLGUID parameter and comes back as one, and as its text.
TEST_F(ApplicationTypesTest, UuidAsGuidBothWays) {
    SQLGUID in{};
    in.Data1 = 0x0a1b2c3d;
    in.Data2 = 0x4e5f;
    in.Data3 = 0x6071;
    // With Data1 0x0a1b2c3d, Data2 0x4e5f, Data3 0x6071 and these eight bytes, the uuid text is
    // 0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9, as checked below.
    const unsigned char tail[8] = {0x82, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9};
    std::memcpy(in.Data4, tail, sizeof tail);
    SQLLEN inLength = sizeof in;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_GUID, SQL_GUID, 36, 0, &in,
                               sizeof in, &inLength),
              SQL_SUCCESS);
    Exec("INSERT INTO " + table + " (id, u) VALUES (1, ?)");
    // Found again by a GUID parameter.
    Exec("SELECT u, u::text FROM " + table + " WHERE u = ?");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLGUID out{};
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_GUID, &out, sizeof out, &length), SQL_SUCCESS);
    // 16 is sizeof(SQLGUID): Data1 takes 4 bytes, Data2 and Data3 take 2 each, and Data4 takes 8.
    EXPECT_EQ(length, 16);
    EXPECT_EQ(std::memcmp(&out, &in, sizeof in), 0);
    char text[64] = {};
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    // A uuid's text reads as a GUID too; text that is no uuid is refused.
    SQLGUID fromText{};
    // Column 2 is u::text, so this reads plain text as a GUID.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_GUID, &fromText, sizeof fromText, &length), SQL_SUCCESS);
    EXPECT_EQ(std::memcmp(&fromText, &in, sizeof in), 0);
    SQLGUID bad{};
    // The bound GUID parameter is cleared because the next statement has no marker.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    Exec("SELECT 'not a uuid'");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_GUID, &bad, sizeof bad, &length), SQL_ERROR);
    // 22018 is the state for a character value that cannot be cast to the target type.
    EXPECT_EQ(FirstState(), "22018");
}

// An ODBC 2 application, which knows no GUID type, is told SQL_GUID as well (the driver cannot
// learn the application's ODBC version) and reads the uuid as text, as it reads any type it does
// not know.
TEST(ApplicationTypesOdbc2, UuidReadsAsText) {
    OdbcConnection odbc2(SQL_OV_ODBC2);
    ASSERT_TRUE(odbc2.Connect());
    SQLHSTMT stmt = odbc2.NewStatement();
    ASSERT_NE(stmt, nullptr);
    ASSERT_TRUE(Succeeded(
        SQLExecDirect(stmt, Text("SELECT '0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9'::uuid"), SQL_NTS),
        SQL_HANDLE_STMT, stmt));
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &sqlType, &size, nullptr, nullptr),
              SQL_SUCCESS);
    // An ODBC 2 application is still told SQL_GUID and size 36, and the value is read back as
    // character data.
    EXPECT_EQ(sqlType, SQL_GUID);
    EXPECT_EQ(size, 36u);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char text[64] = {};
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    // 36 is the uuid text's length without its terminating zero.
    EXPECT_EQ(length, 36);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// A double parameter is stored into money, in and out of a transaction; money reads as a plain
// number whatever the server's currency format.
TEST_F(ApplicationTypesTest, NumbersIntoMoney) {
    // The first pass runs in autocommit; the second turns autocommit off and commits at the end of
    // the pass.
    for (bool transaction : {false, true}) {
        SCOPED_TRACE(transaction ? "inside a transaction" : "autocommit");
        if (transaction) {
            ASSERT_EQ(SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                      SQL_SUCCESS);
        }
        Exec("DELETE FROM " + table);
        // 100000.25 is exact in binary (0.25 is 2^-2), so the exact comparison of the double read
        // back is sound.
        double amount = 100000.25;
        // The integer 7 stored into money reads back as "7.00".
        SQLINTEGER whole = 7;
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                                   &amount, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0,
                                   &whole, 0, nullptr),
                  SQL_SUCCESS);
        Exec("INSERT INTO " + table + " (id, m) VALUES (1, ?), (2, ?)");
        // The insert's two bindings are cleared so that the SELECT, which has one marker, is
        // executed with only the amount bound.
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                                   &amount, 0, nullptr),
                  SQL_SUCCESS);
        // The money column is compared with a double parameter; the second column is unused.
        Exec("SELECT m, m::numeric FROM " + table + " WHERE m = ?");
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        char text[64] = {};
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, nullptr), SQL_SUCCESS);
        EXPECT_STREQ(text, "100000.25");
        double back = 0;
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_DOUBLE, &back, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(back, amount);
        Exec("SELECT m FROM " + table + " WHERE id = 2");
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, nullptr), SQL_SUCCESS);
        EXPECT_STREQ(text, "7.00");
        if (transaction) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc, SQL_COMMIT), SQL_SUCCESS);
            // Autocommit is restored so the next pass, and TearDown, start from the default.
            SQLSetConnectAttr(odbc.dbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        }
    }
}

// SQL_NUMERIC_STRUCT: exact both ways, as parameter and as bound column; a value the structure
// cannot hold fails with 22003, and dropped fraction digits are reported with 01S07.
TEST_F(ApplicationTypesTest, NumericStructureBothWays) {
    SQL_NUMERIC_STRUCT in{};
    in.precision = 12;
    in.scale = 3;
    in.sign = 0;
    // With scale 3 these digits give 123456789.012, and sign 0 marks the value as negative in
    // SQL_NUMERIC_STRUCT. The column n is numeric(12,3), matching the bound precision and scale.
    const unsigned long long digits = 123456789012ULL;  // -123456789.012
    std::memcpy(in.val, &digits, sizeof digits);
    SQLLEN inLength = sizeof in;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC, 12, 3, &in,
                               sizeof in, &inLength),
              SQL_SUCCESS);
    Exec("INSERT INTO " + table + " (id, n) VALUES (1, ?)");
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);

    SQL_NUMERIC_STRUCT out{};
    SQLLEN length = 0;
    // The column is bound before execution, so SQLFetch fills out and length directly.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_NUMERIC, &out, sizeof out, &length), SQL_SUCCESS);
    Exec("SELECT n FROM " + table);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // For a bound SQL_NUMERIC_STRUCT, the stored length is the size of the structure.
    EXPECT_EQ(length, static_cast<SQLLEN>(sizeof out));
    EXPECT_EQ(out.scale, 3);
    EXPECT_EQ(out.sign, 0);
    unsigned long long outDigits = 0;
    std::memcpy(&outDigits, out.val, sizeof outDigits);
    EXPECT_EQ(outDigits, digits);
    // Unbinding keeps the next fetch from writing column 1 into out before the SQLGetData checks.
    SQLFreeStmt(stmt, SQL_UNBIND);

    // 1e40 has 41 digits, more than the 16-byte val array (at most about 3.4e38) can hold. The
    // second value has 40 fraction digits.
    Exec("SELECT 1e40::numeric, 0.1234567890123456789012345678901234567891::numeric");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_NUMERIC, &out, sizeof out, &length), SQL_ERROR);
    EXPECT_EQ(FirstState(), "22003");
    // The 40-digit fraction is delivered with success-with-info; the expected scale of 38 means
    // two fraction digits were dropped, hence 01S07.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_NUMERIC, &out, sizeof out, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(FirstState(), "01S07");
    EXPECT_EQ(out.scale, 38);
}

}  // namespace
}  // namespace quill
