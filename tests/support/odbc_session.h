#pragma once

// Using the driver the way an application does: through unixODBC's Driver Manager (libodbc),
// connected to the data sources that scripts/register-odbc.sh registers for the throwaway cluster
// ("hvquill" and "hvquill_noext"):
//
//   scripts/pg-cluster.sh start
//   eval "$(scripts/pg-cluster.sh env)"
//   eval "$(scripts/register-odbc.sh build/hvquill.so build/odbc)"
//
// A test that needs the server and finds no PGHOST or no ODBCSYSINI fails (it does not skip).

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "environment.h"

namespace quill::testing {

inline SQLCHAR* Text(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

// One diagnostic record as SQLGetDiagRec gives it.
struct DiagRecord {
    std::string state;
    std::string message;
};

// Every record of a handle, in order.
inline std::vector<DiagRecord> DiagRecords(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<DiagRecord> records;
    for (SQLSMALLINT n = 1;; ++n) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        SQLRETURN rc =
            SQLGetDiagRec(handleType, handle, n, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(rc)) break;
        records.push_back({reinterpret_cast<char*>(state), reinterpret_cast<char*>(message)});
    }
    return records;
}

inline std::string Describe(const std::vector<DiagRecord>& records) {
    std::string text;
    for (const DiagRecord& r : records) text += "[" + r.state + "] " + r.message + "\n";
    return text.empty() ? "no diagnostic record\n" : text;
}

// rc is the expected code, and the handle's first record carries state and message exactly.
inline ::testing::AssertionResult HasDiagnostic(SQLRETURN rc, SQLRETURN expectedRc,
                                                SQLSMALLINT handleType, SQLHANDLE handle,
                                                const std::string& state,
                                                const std::string& message) {
    std::vector<DiagRecord> records = DiagRecords(handleType, handle);
    if (rc != expectedRc) {
        return ::testing::AssertionFailure()
               << "return code " << rc << ", expected " << expectedRc << "; " << Describe(records);
    }
    if (records.empty() || records[0].state != state || records[0].message != message) {
        return ::testing::AssertionFailure()
               << "expected [" << state << "] " << message << ", got " << Describe(records);
    }
    return ::testing::AssertionSuccess();
}

// The call succeeded (SQL_SUCCESS or SQL_SUCCESS_WITH_INFO); otherwise the handle's records.
inline ::testing::AssertionResult Succeeded(SQLRETURN rc, SQLSMALLINT handleType,
                                            SQLHANDLE handle) {
    if (SQL_SUCCEEDED(rc)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "return code " << rc << "; " << Describe(DiagRecords(handleType, handle));
}

// An environment and a connection handle of the Driver Manager, connected to a data source
// with SQLConnect and the user and password of the test cluster ($PGUSER, $PGPASSWORD).
// Disconnects and frees both at the end.
class OdbcConnection {
public:
    explicit OdbcConnection(SQLINTEGER odbcVersion = SQL_OV_ODBC3) {
        if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) {
            ADD_FAILURE() << "SQLAllocHandle(SQL_HANDLE_ENV) failed";
            return;
        }
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                      reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(odbcVersion)), 0);
        if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) {
            ADD_FAILURE() << "SQLAllocHandle(SQL_HANDLE_DBC) failed";
        }
    }
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;
    ~OdbcConnection() {
        if (connected) SQLDisconnect(dbc);
        if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // Connects; fails the test (and returns false) when it cannot.
    bool Connect(const std::string& dsn = "hvquill") {
        if (EnvValue("PGHOST").empty() || EnvValue("ODBCSYSINI").empty()) {
            ADD_FAILURE() << "no test cluster or data source: run scripts/pg-cluster.sh start, "
                             "eval \"$(scripts/pg-cluster.sh env)\" and "
                             "eval \"$(scripts/register-odbc.sh <build>/hvquill.so <build>/odbc)\"";
            return false;
        }
        const std::string user = EnvValue("PGUSER");
        const std::string password = EnvValue("PGPASSWORD");
        SQLRETURN rc =
            SQLConnect(dbc, Text(dsn), SQL_NTS, Text(user), SQL_NTS, Text(password), SQL_NTS);
        connected = SQL_SUCCEEDED(rc);
        EXPECT_TRUE(connected) << "SQLConnect to " << dsn << ": "
                               << Describe(DiagRecords(SQL_HANDLE_DBC, dbc));
        return connected;
    }

    // A new statement handle of this connection; null (with a test failure) when refused.
    SQLHSTMT NewStatement() {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        EXPECT_TRUE(Succeeded(rc, SQL_HANDLE_DBC, dbc));
        return SQL_SUCCEEDED(rc) ? stmt : SQL_NULL_HSTMT;
    }

    // The driver's own handles behind the Driver Manager's, for calling the module's exports
    // directly with them (ModuleFunction). Tests never read the driver's objects through them.
    void* DriverConnection() {
        SQLHANDLE handle = nullptr;
        EXPECT_TRUE(Succeeded(SQLGetInfo(dbc, SQL_DRIVER_HDBC, &handle, sizeof handle, nullptr),
                              SQL_HANDLE_DBC, dbc));
        return handle;
    }
    void* DriverStatement(SQLHSTMT stmt) {
        // The Driver Manager's statement handle goes in, the driver's comes out.
        SQLHANDLE handle = stmt;
        EXPECT_TRUE(Succeeded(SQLGetInfo(dbc, SQL_DRIVER_HSTMT, &handle, sizeof handle, nullptr),
                              SQL_HANDLE_DBC, dbc));
        return handle;
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
};

// A function exported by the module as the Driver Manager loaded it (QUILL_MODULE_PATH), for
// calls the Driver Manager would refuse before they reach the driver. Null when the module is
// not loaded in this process.
template <typename Function>
Function ModuleFunction(const char* name) {
    void* module = ::dlopen(QUILL_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return nullptr;
    void* symbol = ::dlsym(module, name);
    ::dlclose(module);  // drops only the reference taken above
    return reinterpret_cast<Function>(symbol);
}

// The state and message of the next diagnostic record of a handle, as SQLError gives it.
struct Diagnostic {
    SQLRETURN rc;
    std::string state;
    std::string message;
};

inline Diagnostic TakeError(SQLHDBC hdbc, SQLHSTMT hstmt = SQL_NULL_HSTMT) {
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = -1;
    SQLSMALLINT length = 0;
    SQLRETURN rc =
        SQLError(SQL_NULL_HENV, hdbc, hstmt, state, &native, message, sizeof message, &length);
    return {rc, reinterpret_cast<char*>(state), reinterpret_cast<char*>(message)};
}

// One environment and one connection handle of an ODBC 2 application, freed at the end.
class OdbcSession {
public:
    OdbcSession() {
        EXPECT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
        EXPECT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
    }
    ~OdbcSession() {
        if (connected) SQLDisconnect(hdbc);
        SQLFreeConnect(hdbc);
        SQLFreeEnv(henv);
    }
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    SQLRETURN Connect(const std::string& dsn, const char* user, const char* password) {
        SQLRETURN rc =
            SQLConnect(hdbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn.c_str())), SQL_NTS,
                       reinterpret_cast<SQLCHAR*>(const_cast<char*>(user)), SQL_NTS,
                       reinterpret_cast<SQLCHAR*>(const_cast<char*>(password)), SQL_NTS);
        connected = SQL_SUCCEEDED(rc);
        return rc;
    }

    SQLRETURN DriverConnect(const std::string& in, SQLCHAR* out = nullptr, SQLSMALLINT outMax = 0,
                            SQLSMALLINT* outLength = nullptr) {
        SQLRETURN rc = SQLDriverConnect(hdbc, nullptr,
                                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())),
                                        SQL_NTS, out, outMax, outLength, SQL_DRIVER_NOPROMPT);
        connected = SQL_SUCCEEDED(rc);
        return rc;
    }

    void Disconnect() {
        if (connected) {
            EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
        }
        connected = false;
    }

    SQLHENV henv = SQL_NULL_HENV;
    SQLHDBC hdbc = SQL_NULL_HDBC;
    bool connected = false;
};

}  // namespace quill::testing
