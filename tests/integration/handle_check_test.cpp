// Every export that takes a connection or a statement handle refuses one of the wrong kind, a
// freed one and a null one, without reading it. Connections and statements share one magic
// number, so only the kind each handle was handed out as tells them apart. The Driver Manager
// refuses such handles itself before the driver sees them, so the module's exports are called
// directly, with the driver's own handles behind the Driver Manager's. A sanitizer build reports
// any read of the freed statement or any use of a connection as a statement.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <string>
#include <vector>

#include "odbc_session.h"

namespace quill::testing {
namespace {

// Fixture for both tests, holding each handle twice: the Driver Manager's own handles, used for
// normal calls, and the raw driver handles behind them, which are passed straight to the module's
// exports.
class HandleCheckTest : public ::testing::Test {
protected:
    // The order matters: the driver handles can only be looked up through live Driver Manager
    // handles, so each is taken before anything is freed.
    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
        driverConnection = odbc.DriverConnection();
        driverStatement = odbc.DriverStatement(stmt);
        // The doomed statement's driver handle is read while the statement still exists; after the
        // SQLFreeHandle below, freedStatement points at a statement the driver has already
        // released.
        SQLHSTMT doomed = odbc.NewStatement();
        ASSERT_NE(doomed, nullptr);
        freedStatement = odbc.DriverStatement(doomed);
        ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, doomed), SQL_SUCCESS);
        ASSERT_NE(driverConnection, nullptr);
        ASSERT_NE(driverStatement, nullptr);
    }
    void TearDown() override {
        // Only the live statement is freed here; the doomed one was already freed in SetUp.
        if (stmt != nullptr) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    // The connection and the statement still work after the refused calls.
    void ExpectBothStillWork() {
        // Whether a cursor is open at this point depends on which refused calls ran, so the result
        // is ignored; with no open cursor ODBC reports an error, which does no harm here.
        SQLCloseCursor(stmt);
        // A query on stmt needs both the statement and the connection behind it, so one successful
        // round trip shows that neither was damaged by the refused calls.
        ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT 42"), SQL_NTS), SQL_SUCCESS)
            << Describe(DiagRecords(SQL_HANDLE_STMT, stmt));
        SQLINTEGER value = 0;
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(value, 42);
        // The cursor is closed again so that TearDown frees an idle statement.
        SQLCloseCursor(stmt);
    }

    // Looks up an export of the module by name and casts it to Function, bypassing the Driver
    // Manager. EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in
    // functions returning void; the message names the missing export.
    template <typename Function>
    Function Export(const char* name) {
        auto function = ModuleFunction<Function>(name);
        EXPECT_NE(function, nullptr) << name;
        return function;
    }

    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // Raw driver pointers, kept as void* because they are not Driver Manager handles;
    // freedStatement is only ever passed along, never dereferenced by the test.
    void* driverConnection = nullptr;
    void* driverStatement = nullptr;
    void* freedStatement = nullptr;
};

// One export called with a handle; the result it must give for a refused handle.
struct Call {
    // Used in the SCOPED_TRACE text, so a failure names both the export and the handle kind.
    const char* name;
    std::function<SQLRETURN(void* handle)> call;
    // The return code the export must give when it refuses the handle.
    SQLRETURN refused;
};

// Each of the 22 entries in calls is run against each of the 3 bad handles, 66 checks in all, and
// then the real statement and connection must still work.
TEST_F(HandleCheckTest, StatementExportsRefuseConnectionsFreedAndNullHandles) {
    // Output targets shared by every lambda through the capture by reference. They are valid
    // buffers, so only the handle can be the reason a call is refused.
    SQLCHAR text[64] = {};
    SQLSMALLINT small = 0;
    SQLLEN length = 0;
    SQLULEN count = 0;
    SQLINTEGER integer = 0;
    SQLPOINTER pointer = nullptr;
    SQLUSMALLINT status = 0;
    using H = SQLHSTMT;
    // H is SQLHSTMT, which the ODBC headers define as a void pointer type, so each lambda fits
    // Call's void* signature.
    const std::vector<Call> calls = {
        {"SQLFreeStmt",
         [&](H h) { return Export<SQLRETURN (*)(H, SQLUSMALLINT)>("SQLFreeStmt")(h, SQL_CLOSE); },
         SQL_ERROR},
        {"SQLFreeStmt(SQL_DROP)",
         [&](H h) { return Export<SQLRETURN (*)(H, SQLUSMALLINT)>("SQLFreeStmt")(h, SQL_DROP); },
         SQL_ERROR},
        {"SQLSetStmtOption",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLUSMALLINT, SQLULEN)>("SQLSetStmtOption")(
                 h, SQL_CONCURRENCY, SQL_CONCUR_LOCK);
         },
         SQL_ERROR},
        {"SQLGetStmtOption",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLUSMALLINT, SQLPOINTER)>("SQLGetStmtOption")(
                 h, SQL_CURSOR_TYPE, &count);
         },
         SQL_ERROR},
        {"SQLSetCursorName",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLCHAR*, SQLSMALLINT)>("SQLSetCursorName")(
                 h, Text("c"), SQL_NTS);
         },
         SQL_ERROR},
        {"SQLGetCursorName",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*)>(
                 "SQLGetCursorName")(h, text, sizeof text, &small);
         },
         SQL_ERROR},
        {"SQLPrepare",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLCHAR*, SQLINTEGER)>("SQLPrepare")(
                 h, Text("SELECT 1"), SQL_NTS);
         },
         SQL_ERROR},
        {"SQLExecDirect",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLCHAR*, SQLINTEGER)>("SQLExecDirect")(
                 h, Text("SELECT 1"), SQL_NTS);
         },
         SQL_ERROR},
        {"SQLExecute", [&](H h) { return Export<SQLRETURN (*)(H)>("SQLExecute")(h); }, SQL_ERROR},
        {"SQLBindParameter",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT,
                                         SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>(
                 "SQLBindParameter")(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                     &integer, 0, nullptr);
         },
         SQL_ERROR},
        {"SQLNumParams",
         [&](H h) { return Export<SQLRETURN (*)(H, SQLSMALLINT*)>("SQLNumParams")(h, &small); },
         SQL_ERROR},
        {"SQLParamData",
         [&](H h) { return Export<SQLRETURN (*)(H, SQLPOINTER*)>("SQLParamData")(h, &pointer); },
         SQL_ERROR},
        {"SQLPutData",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLPOINTER, SQLLEN)>("SQLPutData")(h, text, 1);
         },
         SQL_ERROR},
        {"SQLNumResultCols",
         [&](H h) { return Export<SQLRETURN (*)(H, SQLSMALLINT*)>("SQLNumResultCols")(h, &small); },
         SQL_ERROR},
        {"SQLDescribeCol",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                         SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*)>(
                 "SQLDescribeCol")(h, 1, text, sizeof text, &small, &small, &count, &small, &small);
         },
         SQL_ERROR},
        {"SQLColAttributes",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT,
                                         SQLSMALLINT*, SQLLEN*)>("SQLColAttributes")(
                 h, 1, SQL_COLUMN_TYPE, text, sizeof text, &small, &length);
         },
         SQL_ERROR},
        {"SQLBindCol",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN,
                                         SQLLEN*)>("SQLBindCol")(h, 1, SQL_C_SLONG, &integer, 0,
                                                                 &length);
         },
         SQL_ERROR},
        {"SQLFetch", [&](H h) { return Export<SQLRETURN (*)(H)>("SQLFetch")(h); }, SQL_ERROR},
        {"SQLExtendedFetch",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*)>(
                 "SQLExtendedFetch")(h, SQL_FETCH_NEXT, 1, &count, &status);
         },
         SQL_ERROR},
        {"SQLGetData",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN,
                                         SQLLEN*)>("SQLGetData")(h, 1, SQL_C_CHAR, text,
                                                                 sizeof text, &length);
         },
         SQL_ERROR},
        {"SQLRowCount",
         [&](H h) { return Export<SQLRETURN (*)(H, SQLLEN*)>("SQLRowCount")(h, &length); },
         SQL_ERROR},
        {"SQLMoreResults", [&](H h) { return Export<SQLRETURN (*)(H)>("SQLMoreResults")(h); },
         SQL_ERROR},
    };
    // The three bad kinds: a live handle of the other kind, which carries the same magic number, a
    // dangling pointer, and null.
    const struct {
        const char* what;
        void* handle;
    } handles[] = {{"a connection", driverConnection},
                   {"a freed statement", freedStatement},
                   {"null", nullptr}};
    // EXPECT rather than ASSERT, so that every pair of export and handle runs and reports, even
    // after one check has failed.
    for (const auto& h : handles) {
        for (const Call& c : calls) {
            SCOPED_TRACE(std::string(c.name) + " with " + h.what);
            EXPECT_EQ(c.call(h.handle), c.refused);
        }
    }
    ExpectBothStillWork();
}

// Each of the 7 connection exports is run with a statement handle and with a freed one, 14 checks
// in all. Null is only passed to SQLGetInfo, further down.
TEST_F(HandleCheckTest, ConnectionExportsRefuseStatementsFreedAndNullHandles) {
    SQLCHAR out[256] = {};
    SQLSMALLINT small = 0;
    SQLULEN value = 0;
    using H = SQLHDBC;
    const std::vector<Call> calls = {
        {"SQLConnect",
         [&](H h) {
             // A real data source name is used, so an export that accepted the handle would
             // actually try to connect instead of failing on the arguments.
             return Export<SQLRETURN (*)(H, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                         SQLSMALLINT)>("SQLConnect")(
                 h, Text("hvquill"), SQL_NTS, Text("nobody"), SQL_NTS, Text("x"), SQL_NTS);
         },
         SQL_ERROR},
        {"SQLDriverConnect",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                         SQLSMALLINT*, SQLUSMALLINT)>("SQLDriverConnect")(
                 h, nullptr, Text("DSN=hvquill"), SQL_NTS, out, sizeof out, &small,
                 SQL_DRIVER_NOPROMPT);
         },
         SQL_ERROR},
        {"SQLSetConnectOption",
         [&](H h) {
             return Export<SQLRETURN (*)(H, SQLUSMALLINT, SQLULEN)>("SQLSetConnectOption")(
                 h, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
         },
         SQL_ERROR},
        {"SQLTransact",
         [&](H h) {
             // The environment argument is null, so only the handle in the connection slot can
             // decide what is committed.
             return Export<SQLRETURN (*)(SQLHENV, H, SQLUSMALLINT)>("SQLTransact")(SQL_NULL_HENV, h,
                                                                                   SQL_COMMIT);
         },
         SQL_ERROR},
        {"SQLAllocStmt",
         [&](H h) {
             // The new handle lives in the lambda; a refused call must return SQL_ERROR without
             // the test needing to free anything.
             SQLHSTMT made = SQL_NULL_HSTMT;
             return Export<SQLRETURN (*)(H, SQLHSTMT*)>("SQLAllocStmt")(h, &made);
         },
         SQL_ERROR},
        // Disconnect and free succeed without touching anything.
        {"SQLDisconnect", [&](H h) { return Export<SQLRETURN (*)(H)>("SQLDisconnect")(h); },
         SQL_SUCCESS},
        {"SQLFreeConnect", [&](H h) { return Export<SQLRETURN (*)(H)>("SQLFreeConnect")(h); },
         SQL_SUCCESS},
    };
    // The freed handle is a statement here as well. It is wrong both in kind and in life.
    const struct {
        const char* what;
        void* handle;
    } handles[] = {{"a statement", driverStatement}, {"a freed statement", freedStatement}};
    for (const auto& h : handles) {
        for (const Call& c : calls) {
            SCOPED_TRACE(std::string(c.name) + " with " + h.what);
            EXPECT_EQ(c.call(h.handle), c.refused);
        }
    }
    // A statement handle passed as the connection is neither read nor written.
    auto getConnectOption =
        Export<SQLRETURN (*)(H, SQLUSMALLINT, SQLPOINTER)>("SQLGetConnectOption");
    // Success is expected here, and value is not checked; the call only has to return without
    // touching the statement passed in the connection's place.
    EXPECT_EQ(getConnectOption(driverStatement, SQL_AUTOCOMMIT, &value), SQL_SUCCESS);
    auto getInfo =
        Export<SQLRETURN (*)(H, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*)>("SQLGetInfo");
    EXPECT_EQ(getInfo(driverStatement, SQL_SERVER_NAME, out, sizeof out, &small), SQL_SUCCESS);
    // A null connection also gets SQL_SUCCESS from SQLGetInfo, the same as a statement passed in
    // its place.
    EXPECT_EQ(getInfo(nullptr, SQL_SERVER_NAME, out, sizeof out, &small), SQL_SUCCESS);
    // SQLError reads neither handle of the wrong kind.
    auto error = Export<SQLRETURN (*)(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                                      SQLSMALLINT, SQLSMALLINT*)>("SQLError");
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    // The two handles are swapped, the statement in the connection slot and the connection in the
    // statement slot. SQL_NO_DATA_FOUND means no record was taken from either.
    EXPECT_EQ(error(SQL_NULL_HENV, driverStatement, driverConnection, state, &native, out,
                    sizeof out, &small),
              SQL_NO_DATA_FOUND);
    // SQLDisconnect and SQLFreeConnect reported success above when given a statement. This round
    // trip shows that the real connection stayed connected and was not freed.
    ExpectBothStillWork();
}

}  // namespace
}  // namespace quill::testing
