// Statement handles through the unixODBC Driver Manager: generated cursor names and the cursor
// name buffer, statement options, dropping statements off their connection, and SQLFreeStmt on
// handles that are not live statements of the module.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "connection/connection.h"
#include "odbc_session.h"

namespace quill::testing {
namespace {

std::string CursorName(SQLHSTMT stmt) {
    SQLCHAR name[64] = {};
    SQLSMALLINT length = -1;
    SQLRETURN rc = SQLGetCursorName(stmt, name, sizeof name, &length);
    EXPECT_EQ(rc, SQL_SUCCESS) << Describe(DiagRecords(SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(reinterpret_cast<char*>(name))));
    return reinterpret_cast<char*>(name);
}

class StatementHandleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(odbc.Connect()); }

    OdbcConnection odbc;
};

// The counter is process-wide and starts at 1: the first name a process generates carries 2.
TEST(StatementCursorNames, NumberedFromTwoInAFreshProcess) {
    if (RanInFreshProcess()) return;
    OdbcConnection odbc;
    ASSERT_TRUE(odbc.Connect());
    SQLHSTMT first = odbc.NewStatement();
    SQLHSTMT second = odbc.NewStatement();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    EXPECT_EQ(CursorName(first), "__ze_cursor2");
    EXPECT_EQ(CursorName(first), "__ze_cursor2") << "asking again keeps the name";
    EXPECT_EQ(CursorName(second), "__ze_cursor3");

    // Closing empties the name, so the next request generates a fresh number.
    ASSERT_EQ(SQLFreeStmt(first, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(CursorName(first), "__ze_cursor4");
    EXPECT_EQ(CursorName(second), "__ze_cursor3") << "closing one statement leaves the other";

    // A name set by the application is kept until the next close.
    ASSERT_EQ(SQLSetCursorName(second, Text("orders_cursor"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(CursorName(second), "orders_cursor");
    ASSERT_EQ(SQLFreeStmt(second, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(CursorName(second), "__ze_cursor5");

    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, first), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
}

TEST_F(StatementHandleTest, SetCursorNameTakesExactlyTheGivenLength) {
    SQLHSTMT stmt = odbc.NewStatement();
    ASSERT_NE(stmt, nullptr);
    ASSERT_EQ(SQLSetCursorName(stmt, Text("abcdef"), 3), SQL_SUCCESS);
    EXPECT_EQ(CursorName(stmt), "abc");
    const std::string unique = UniqueObjectName("cur");
    ASSERT_EQ(SQLSetCursorName(stmt, Text(unique), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(CursorName(stmt), unique);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// The name is cut to leave room for a terminating zero whenever the buffer has a byte, the rest
// of the buffer is zeroed, nothing past it is written, the full length is reported and the call
// succeeds.
TEST_F(StatementHandleTest, CursorNameBufferIsAlwaysTerminatedAndNeverOverrun) {
    SQLHSTMT stmt = odbc.NewStatement();
    ASSERT_NE(stmt, nullptr);
    ASSERT_EQ(SQLSetCursorName(stmt, Text("abcdef"), SQL_NTS), SQL_SUCCESS);

    struct Case {
        SQLSMALLINT size;
        const char* expected;  // the buffer's bytes up to size
    };
    const Case cases[] = {
        {0, ""},  // nothing written at all
        {1, ""},       {2, "a"},
        {6, "abcde"},  // a buffer of exactly the name's length: cut by one, terminated
        {7, "abcdef"}, {10, "abcdef"},
    };
    constexpr char kGuard = '\x5a';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[16];
        std::memset(buffer, kGuard, sizeof buffer);
        SQLSMALLINT length = -1;
        SQLRETURN rc = SQLGetCursorName(stmt, reinterpret_cast<SQLCHAR*>(buffer), c.size, &length);
        // A name cut to the buffer is reported as cut.
        EXPECT_EQ(rc, c.size <= 6 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
            << Describe(DiagRecords(SQL_HANDLE_STMT, stmt));
        EXPECT_EQ(length, 6);
        const size_t kept = std::strlen(c.expected);
        for (SQLSMALLINT i = 0; i < c.size; ++i) {
            const char want = static_cast<size_t>(i) < kept ? c.expected[i] : '\0';
            EXPECT_EQ(buffer[i], want) << "byte " << i;
        }
        for (size_t i = static_cast<size_t>(c.size); i < sizeof buffer; ++i) {
            EXPECT_EQ(buffer[i], kGuard) << "byte " << i << " past the buffer";
        }
    }

    // Without a buffer only the length comes back.
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetCursorName(stmt, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 6);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// The rowset size is stored and reported back; one above the largest rowset is lowered to it
// with "01S02" and SQL_SUCCESS_WITH_INFO. The Driver Manager itself refuses 0 and -1 (HY024)
// before the driver sees them; the driver's answers to those are covered by the unit tests.
TEST_F(StatementHandleTest, RowsetSizeIsStoredAndAnOversizedOneLowered) {
    SQLHSTMT stmt = odbc.NewStatement();
    ASSERT_NE(stmt, nullptr);
    struct Case {
        SQLULEN value;
        SQLRETURN rc;
        SQLULEN after;
    };
    const Case cases[] = {
        {1, SQL_SUCCESS, 1},
        {2, SQL_SUCCESS, 2},
        {1000, SQL_SUCCESS, 1000},
        {100000, SQL_SUCCESS_WITH_INFO, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<long long>(c.value));
        SQLRETURN rc = SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, c.value);
        if (c.rc == SQL_SUCCESS) {
            EXPECT_EQ(rc, SQL_SUCCESS) << Describe(DiagRecords(SQL_HANDLE_STMT, stmt));
        } else {
            EXPECT_TRUE(HasDiagnostic(rc, c.rc, SQL_HANDLE_STMT, stmt, "01S02",
                                      "[Velquor Quillbase]Option value changed"));
        }
        SQLULEN value = 0;
        EXPECT_EQ(SQLGetStmtOption(stmt, SQL_ROWSET_SIZE, &value), SQL_SUCCESS);
        EXPECT_EQ(value, c.after);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// Cursor type (keyset-driven and dynamic ones are the scroll tests') and concurrency are stored
// when in range and otherwise left as they were, with
// SQL_SUCCESS either way; the bind type is by column until set. (The Driver Manager refuses a
// concurrency of 0 itself.)
TEST_F(StatementHandleTest, CursorOptionsKeepTheirValueWhenOutOfRange) {
    SQLHSTMT stmt = odbc.NewStatement();
    ASSERT_NE(stmt, nullptr);
    auto get = [&](SQLUSMALLINT option) {
        SQLULEN value = 0xdeadbeef;
        EXPECT_EQ(SQLGetStmtOption(stmt, option, &value), SQL_SUCCESS) << option;
        return value;
    };
    EXPECT_EQ(get(SQL_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_FORWARD_ONLY));
    EXPECT_EQ(get(SQL_CONCURRENCY), static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY));
    EXPECT_EQ(get(SQL_BIND_TYPE), static_cast<SQLULEN>(SQL_BIND_BY_COLUMN));

    struct Case {
        SQLUSMALLINT option;
        SQLULEN value;
        SQLULEN after;
    };
    const Case cases[] = {
        {SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_CURSOR_STATIC},
        {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_FORWARD_ONLY},
        {SQL_CONCURRENCY, SQL_CONCUR_LOCK, SQL_CONCUR_LOCK},
        {SQL_CONCURRENCY, SQL_CONCUR_ROWVER, SQL_CONCUR_LOCK},  // 3: out of range
        {SQL_CONCURRENCY, SQL_CONCUR_VALUES, SQL_CONCUR_LOCK},
        {SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_CONCUR_READ_ONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "option " << c.option << " = " << c.value);
        EXPECT_EQ(SQLSetStmtOption(stmt, c.option, c.value), SQL_SUCCESS);
        EXPECT_EQ(get(c.option), c.after);
    }

    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

TEST_F(StatementHandleTest, ScrollOptionsAreNotSupported) {
    SQLHSTMT stmt = odbc.NewStatement();
    ASSERT_NE(stmt, nullptr);
    EXPECT_EQ(SQLSetScrollOptions(stmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_FORWARD_ONLY, 1),
              SQL_ERROR);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// Dropping a statement frees it and takes it off its connection's statement list; the other
// statements stay usable. Both the ODBC 2 and the ODBC 3 way of dropping reach
// SQLFreeStmt(SQL_DROP). The disconnect at the end walks the connection's statements: one left on
// the list after its drop would be read after its release (a sanitizer build reports it).
TEST_F(StatementHandleTest, DropTakesTheStatementOffItsConnection) {
    SQLHSTMT first = odbc.NewStatement();
    SQLHSTMT second = odbc.NewStatement();
    SQLHSTMT third = odbc.NewStatement();
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(SQLSetCursorName(third, Text("still_here"), SQL_NTS), SQL_SUCCESS);
    for (SQLHSTMT s : {first, second, third}) {
        ASSERT_EQ(SQLExecDirect(s, Text("SELECT 1"), SQL_NTS), SQL_SUCCESS);
    }

    EXPECT_EQ(SQLFreeStmt(second, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, first), SQL_SUCCESS);
    // The statement left is still usable.
    EXPECT_EQ(CursorName(third), "still_here");
    EXPECT_EQ(SQLFetch(third), SQL_SUCCESS);
    // The Driver Manager releases the third statement with the connection; the driver destroys
    // it when the connection is freed.
    EXPECT_EQ(SQLDisconnect(odbc.dbc), SQL_SUCCESS);
}

// The Driver Manager refuses a freed handle itself (SQL_INVALID_HANDLE) before the driver sees
// it, so the module's own SQLFreeStmt is called directly with the driver's stale handle and with
// a foreign object: both give SQL_ERROR without reading or writing the memory (a sanitizer build
// reports any read of the freed statement).
TEST_F(StatementHandleTest, FreeStmtRefusesFreedAndForeignHandles) {
    using FreeStmtFn = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT);
    auto moduleFreeStmt = ModuleFunction<FreeStmtFn>("SQLFreeStmt");
    ASSERT_NE(moduleFreeStmt, nullptr);

    SQLHSTMT stmt = odbc.NewStatement();
    ASSERT_NE(stmt, nullptr);
    void* stale = odbc.DriverStatement(stmt);
    ASSERT_NE(stale, nullptr);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    for (SQLUSMALLINT option : {SQL_CLOSE, SQL_DROP, SQL_UNBIND, SQL_RESET_PARAMS}) {
        EXPECT_EQ(moduleFreeStmt(stale, option), SQL_ERROR) << option;
    }

    // An object that looks like a statement (the right magic) but was never handed out.
    struct {
        uint32_t magic = 0xCACA;
        unsigned char rest[60];
    } foreign;
    std::memset(foreign.rest, 0x77, sizeof foreign.rest);
    const auto copy = foreign;
    EXPECT_EQ(moduleFreeStmt(&foreign, SQL_DROP), SQL_ERROR);
    EXPECT_EQ(moduleFreeStmt(&foreign, SQL_CLOSE), SQL_ERROR);
    EXPECT_EQ(std::memcmp(&foreign, &copy, sizeof foreign), 0) << "the object was written";
    EXPECT_EQ(moduleFreeStmt(nullptr, SQL_DROP), SQL_ERROR);
}

// Through the Driver Manager an unknown option value is refused before the driver sees it; the
// module itself does nothing for it and succeeds.
TEST_F(StatementHandleTest, FreeStmtWithAnotherOptionDoesNothing) {
    using FreeStmtFn = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT);
    auto moduleFreeStmt = ModuleFunction<FreeStmtFn>("SQLFreeStmt");
    ASSERT_NE(moduleFreeStmt, nullptr);
    SQLHSTMT stmt = odbc.NewStatement();
    ASSERT_NE(stmt, nullptr);
    ASSERT_EQ(SQLSetCursorName(stmt, Text("kept"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(moduleFreeStmt(odbc.DriverStatement(stmt), 7), SQL_SUCCESS);
    EXPECT_EQ(CursorName(stmt), "kept");
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
}

}  // namespace
}  // namespace quill::testing
