// Values, names and messages cut to the application's buffer, through the unixODBC Driver
// Manager: every cut is reported (SQL_SUCCESS_WITH_INFO, "01004", the full length), a value read
// in pieces always moves on, and no cut falls inside a character.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "odbc_session.h"

namespace quill::testing {
namespace {

class TruncationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
    }
    void TearDown() override {
        if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    void OnFirstRow(const std::string& sql) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt));
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    }

    // The call returned SQL_SUCCESS_WITH_INFO with the truncation record, or SQL_SUCCESS.
    ::testing::AssertionResult CutAsExpected(SQLRETURN rc, bool cut) {
        if (!cut) {
            if (rc == SQL_SUCCESS) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "return code " << rc << ", expected 0";
        }
        return HasDiagnostic(rc, SQL_SUCCESS_WITH_INFO, SQL_HANDLE_STMT, stmt, "01004",
                             "[Velquor Quillbase]Data Truncated");
    }

    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

using GetDataFn = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);

// UTF-16 units of a value read as SQL_C_WCHAR in pieces of `buffer` bytes with the module's own
// SQLGetData; fails the test when a piece reports a wrong remaining length or the pieces do not
// come to an end.
std::u16string ReadWideInPieces(GetDataFn getData, void* stmt, SQLLEN buffer,
                                size_t expectedUnits) {
    std::u16string whole;
    for (int calls = 0; calls <= static_cast<int>(expectedUnits) + 1; ++calls) {
        std::vector<char16_t> piece(static_cast<size_t>(buffer) / 2 + 1, u'#');
        SQLLEN length = 0;
        const SQLRETURN rc = getData(stmt, 1, SQL_C_WCHAR, piece.data(), buffer, &length);
        if (!SQL_SUCCEEDED(rc)) {
            ADD_FAILURE() << "return code " << rc << " after " << whole.size() << " units";
            return whole;
        }
        EXPECT_EQ(length, static_cast<SQLLEN>((expectedUnits - whole.size()) * 2))
            << "remaining length after " << whole.size() << " units";
        size_t units = 0;
        while (units < piece.size() && piece[units] != u'\0') ++units;
        // Each piece but the last fills the buffer, a surrogate pair kept whole where the
        // buffer holds both of its units.
        if (rc == SQL_SUCCESS_WITH_INFO) {
            const size_t room = static_cast<size_t>(buffer) / 2 - 1;
            EXPECT_GE(units + 1, room) << "a short piece after " << whole.size() << " units";
            EXPECT_GT(units, 0u) << "no progress after " << whole.size() << " units";
        }
        whole.append(piece.data(), units);
        // A value read in pieces is then used up; one that fitted can be read again.
        if (rc == SQL_SUCCESS && calls > 0) {
            SQLLEN after = 0;
            EXPECT_EQ(getData(stmt, 1, SQL_C_WCHAR, piece.data(), buffer, &after),
                      SQL_NO_DATA_FOUND);
        }
        if (rc == SQL_SUCCESS) return whole;
    }
    ADD_FAILURE() << "no end after " << whole.size() << " units";
    return whole;
}

// Characters outside the Basic Multilingual Plane take two UTF-16 units. A buffer with room for
// one unit and the terminating zero gets the pair's units one call at a time; a larger one gets
// the pair whole; every value arrives complete after a bounded number of calls. unixODBC reads
// wide data from this driver as narrow data and widens it itself, so the module's SQLGetData is
// called directly, on the statement executed through the Driver Manager.
TEST_F(TruncationTest, WideValuesOutsideTheBasicPlaneAlwaysMoveOn) {
    const auto getData = ModuleFunction<GetDataFn>("SQLGetData");
    ASSERT_NE(getData, nullptr);
    void* driverStmt = odbc.DriverStatement(stmt);
    struct Value {
        const char* utf8;
        std::u16string utf16;
    };
    const Value values[] = {
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xF0\x9F\x98\x80"
         "b",
         u"a\U0001F600b"},
        {"\xF0\x9F\x98\x80\xF0\x90\x8D\x88", u"\U0001F600\U00010348"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
    };
    for (const Value& v : values) {
        for (SQLLEN buffer : {4, 5, 6, 7, 8}) {
            SCOPED_TRACE(std::string(v.utf8) + " in " + std::to_string(buffer) + " bytes");
            OnFirstRow(std::string("SELECT '") + v.utf8 + "'::text");
            EXPECT_EQ(ReadWideInPieces(getData, driverStmt, buffer, v.utf16.size()), v.utf16);
        }
    }
}

// A column name, a label or a cursor name cut to the buffer is reported, with the full length;
// a buffer that holds the name and its terminating zero is not a cut.
TEST_F(TruncationTest, NamesCutToTheBufferAreReported) {
    const std::string name = "a_long_column_name";      // 18 bytes
    const std::string cursor = "a_rather_long_cursor";  // 20 bytes
    ASSERT_EQ(SQLSetCursorName(stmt, Text(cursor), SQL_NTS), SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text("SELECT 1 AS " + name), SQL_NTS),
                          SQL_HANDLE_STMT, stmt));

    struct Case {
        SQLSMALLINT buffer;
        bool cut;  // for the column name; the cursor name is 2 bytes longer
    };
    const Case cases[] = {{1, true}, {5, true}, {18, true}, {19, false}, {64, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("buffer of " + std::to_string(c.buffer));
        const std::string expected = name.substr(0, static_cast<size_t>(c.buffer - 1));
        {
            SQLCHAR out[64];
            std::memset(out, '#', sizeof out);
            SQLSMALLINT length = 0;
            SQLSMALLINT type = 0;
            SQLULEN size = 0;
            SQLSMALLINT digits = 0;
            SQLSMALLINT nullable = 0;
            EXPECT_TRUE(CutAsExpected(
                SQLDescribeCol(stmt, 1, out, c.buffer, &length, &type, &size, &digits, &nullable),
                c.cut));
            EXPECT_EQ(reinterpret_cast<char*>(out), expected);
            EXPECT_EQ(length, static_cast<SQLSMALLINT>(name.size()));
        }
        for (SQLUSMALLINT attribute : {SQL_COLUMN_NAME, SQL_COLUMN_LABEL}) {
            SQLCHAR out[64];
            std::memset(out, '#', sizeof out);
            SQLSMALLINT length = 0;
            SQLLEN number = 0;
            EXPECT_TRUE(CutAsExpected(
                SQLColAttributes(stmt, 1, attribute, out, c.buffer, &length, &number), c.cut))
                << "attribute " << attribute;
            EXPECT_EQ(reinterpret_cast<char*>(out), expected);
            EXPECT_EQ(length, static_cast<SQLSMALLINT>(name.size()));
        }
        {
            const SQLSMALLINT buffer = static_cast<SQLSMALLINT>(c.buffer + 2);
            SQLCHAR out[80];
            std::memset(out, '#', sizeof out);
            SQLSMALLINT length = 0;
            EXPECT_TRUE(CutAsExpected(SQLGetCursorName(stmt, out, buffer, &length), c.cut));
            EXPECT_EQ(reinterpret_cast<char*>(out), cursor.substr(0, buffer - 1));
            EXPECT_EQ(length, static_cast<SQLSMALLINT>(cursor.size()));
        }
    }
}

// A message read with SQLError into a buffer that ends inside a character is cut before that
// character; the length given is still the whole message's. unixODBC takes the driver's records
// as a call fails and cuts its own copy for the application, so the statement is run and its
// record read with the module's own functions, on handles connected through the Driver Manager.
TEST_F(TruncationTest, ErrorMessagesAreNotCutInsideACharacter) {
    using ErrorFn = SQLRETURN (*)(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                                  SQLSMALLINT, SQLSMALLINT*);
    using ExecDirectFn = SQLRETURN (*)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
    const auto error = ModuleFunction<ErrorFn>("SQLError");
    const auto execDirect = ModuleFunction<ExecDirectFn>("SQLExecDirect");
    ASSERT_NE(error, nullptr);
    ASSERT_NE(execDirect, nullptr);
    void* driverConnection = odbc.DriverConnection();
    void* driverStmt = odbc.DriverStatement(stmt);
    const std::string missing = "SELECT * FROM \"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9_none\"";
    // The module's record of a new failure, read with a buffer of `size` bytes.
    auto failAndRead = [&](SQLSMALLINT size, SQLSMALLINT* length) {
        EXPECT_EQ(execDirect(driverStmt, Text(missing), SQL_NTS), SQL_ERROR);
        SQLCHAR state[6] = {};
        std::vector<SQLCHAR> message(512, '#');
        SQLINTEGER native = -1;
        EXPECT_EQ(error(SQL_NULL_HENV, driverConnection, driverStmt, state, &native, message.data(),
                        size, length),
                  SQL_SUCCESS);
        return std::string(reinterpret_cast<char*>(message.data()));
    };
    SQLSMALLINT fullLength = 0;
    const std::string whole = failAndRead(512, &fullLength);
    ASSERT_EQ(static_cast<size_t>(fullLength), whole.size());
    const size_t first = whole.find("\xC3\xA9");
    ASSERT_NE(first, std::string::npos) << whole;
    // Buffers that end after the first byte of the first, second and third character.
    for (size_t cutAfter : {first + 1, first + 3, first + 5}) {
        SCOPED_TRACE("buffer of " + std::to_string(cutAfter + 1));
        SQLSMALLINT length = 0;
        EXPECT_EQ(failAndRead(static_cast<SQLSMALLINT>(cutAfter + 1), &length),
                  whole.substr(0, cutAfter - 1));
        EXPECT_EQ(length, fullLength);
    }
}

}  // namespace
}  // namespace quill::testing
