// Connecting through the Driver Manager with data-source names, connection strings and the
// stored settings, and the failures an application sees through SQLError.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "connection/connection_api.h"
#include "odbc_session.h"

using quill::testing::Env;
using quill::testing::OdbcSession;
using quill::testing::TakeError;

namespace {

// The Driver Manager finds the driver by the data source name before the driver sees szDSN, so
// names it does not know (a string of pairs, trailing blanks) reach the driver only through its
// own entry point or through a connection string that names the driver.
SQLRETURN DirectConnect(SQLHDBC hdbc, const std::string& dsn, const char* user,
                        const char* password) {
    return quill::odbc::SQLConnect(hdbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn.c_str())),
                                   SQL_NTS, reinterpret_cast<SQLCHAR*>(const_cast<char*>(user)),
                                   SQL_NTS, reinterpret_cast<SQLCHAR*>(const_cast<char*>(password)),
                                   SQL_NTS);
}

struct DirectSession {
    DirectSession() { EXPECT_EQ(quill::odbc::SQLAllocConnect(nullptr, &hdbc), SQL_SUCCESS); }
    ~DirectSession() {
        quill::odbc::SQLDisconnect(hdbc);
        quill::odbc::SQLFreeConnect(hdbc);
    }
    std::string Error() {
        SQLCHAR state[6] = {};
        SQLCHAR message[512] = {};
        quill::odbc::SQLError(nullptr, hdbc, nullptr, state, nullptr, message, sizeof message,
                              nullptr);
        return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
    }
    SQLHDBC hdbc = nullptr;
};

TEST(Connect, SQLConnectThroughTheDriverManagerByName) {
    {
        OdbcSession session;
        EXPECT_EQ(session.Connect("hvquill", nullptr, nullptr), SQL_SUCCESS)
            << TakeError(session.hdbc).message;
    }
    {
        OdbcSession session;
        EXPECT_EQ(session.Connect("hvquill", Env("PGUSER").c_str(), Env("PGPASSWORD").c_str()),
                  SQL_SUCCESS)
            << TakeError(session.hdbc).message;
    }
}

TEST(Connect, SQLConnectReadsStringsOfPairsAndStoredSettings) {
    const std::string user = Env("PGUSER");
    const std::string password = Env("PGPASSWORD");
    struct Case {
        const char* label;
        std::string dsn;
        const char* user;
        const char* password;
        SQLRETURN expected;
    };
    const Case cases[] = {
        {"trailing blanks in the name", "hvquill   ", nullptr, nullptr, SQL_SUCCESS},
        {"string of pairs", "DSN=hvquill;UID=" + user + ";PWD=" + password, nullptr, nullptr,
         SQL_SUCCESS},
        {"keywords in any case", "dsn=hvquill;uid=" + user + ";Pwd=" + password, nullptr, nullptr,
         SQL_SUCCESS},
        // szUID wins over UID=; the password of the string stays.
        {"given user replaces the string's", "DSN=hvquill;UID=nobody;PWD=" + password, user.c_str(),
         nullptr, SQL_SUCCESS},
        // An empty user name reads the stored "Username" (and, both being empty, "Password").
        {"empty user reads the stored one", "hvquill", "", "", SQL_SUCCESS},
        // The stored password is never paired with a user name the caller gave.
        {"given user without password", "hvquill", "nobody", "", SQL_ERROR},
        // Pairs without a name: no stored data source; libpq's defaults fill the rest.
        {"pairs without a data source", "UID=" + user + ";PWD=" + password, nullptr, nullptr,
         SQL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DirectSession session;
        EXPECT_EQ(DirectConnect(session.hdbc, c.dsn, c.user, c.password), c.expected)
            << session.Error();
    }
}

TEST(Connect, StringWithoutDataSourceIsAllTheConnectionGets) {
    // The Driver Manager needs DRIVER= to hand a string without DSN= over. Nothing comes from a
    // stored data source: what the string leaves out is libpq's default (its environment here).
    const std::string base = "DRIVER={Velquor Quillbase};server=" + Env("PGHOST") +
                             ";port=" + Env("PGPORT") + ";uid=" + Env("PGUSER") +
                             ";pwd=" + Env("PGPASSWORD");
    {
        // Without DATABASE= the default data source's database is not taken either (tried
        // before the pool holds a connection of the same string).
        const std::string saved = Env("PGDATABASE");
        setenv("PGDATABASE", Env("QUILL_PG_DB_NOEXT").c_str(), 1);
        OdbcSession session;
        EXPECT_EQ(session.DriverConnect(base), SQL_ERROR);
        setenv("PGDATABASE", saved.c_str(), 1);
    }
    {
        OdbcSession session;
        EXPECT_EQ(session.DriverConnect(base), SQL_SUCCESS) << TakeError(session.hdbc).message;
    }
    {
        // DATABASE= is read: the database without the extension is reached and refused.
        OdbcSession session;
        EXPECT_EQ(session.DriverConnect(base + ";DATABASE=" + Env("QUILL_PG_DB_NOEXT")), SQL_ERROR);
        EXPECT_NE(TakeError(session.hdbc).message.find("does not exist"), std::string::npos);
    }
}

TEST(Connect, PairsInsideABracedPasswordStayInThePassword) {
    // The password is p;UID=postgres;x}y: braces carry its ';', '}}' its '}', and the UID= in
    // it is no pair. It comes first so that a keyword search would take the user from it.
    const std::string user = Env("QUILL_PG_SEMI_USER");
    const std::string strings[] = {
        "DSN=hvquill;PWD={p;UID=postgres;x}}y};UID=" + user,
        "PWD={p;UID=postgres;x}}y};DSN=hvquill;UID={" + user + "}",
    };
    for (const std::string& in : strings) {
        SCOPED_TRACE(in);
        OdbcSession session;
        ASSERT_EQ(session.DriverConnect(in), SQL_SUCCESS) << TakeError(session.hdbc).message;
        SQLCHAR name[64] = {};
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetInfo(session.hdbc, SQL_USER_NAME, name, sizeof name, &length), SQL_SUCCESS);
        EXPECT_EQ(reinterpret_cast<char*>(name), user);
    }
    {
        OdbcSession session;
        EXPECT_EQ(session.DriverConnect("DSN=hvquill;PWD={unclosed;UID=" + user), SQL_ERROR);
        EXPECT_NE(TakeError(session.hdbc).message.find("Invalid connection string"),
                  std::string::npos);
    }
}

TEST(Connect, DriverConnectEchoesTheInputCutToTheBuffer) {
    const std::string in = "DSN=hvquill;UID=" + Env("PGUSER") + ";PWD=" + Env("PGPASSWORD");
    {
        SQLCHAR out[5];
        std::memset(out, 'x', sizeof out);
        SQLSMALLINT length = -1;
        OdbcSession session;
        EXPECT_EQ(session.DriverConnect(in, out, sizeof out, &length), SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char*>(out), in.substr(0, 4).c_str());
        EXPECT_EQ(length, 5);
    }
    {
        SQLCHAR out[256];
        SQLSMALLINT length = -1;
        OdbcSession session;
        EXPECT_EQ(session.DriverConnect(in, out, sizeof out, &length), SQL_SUCCESS);
        EXPECT_EQ(reinterpret_cast<char*>(out), in);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(in.size()));
    }
    {
        // A plain text without '=' is the data source name (the Driver Manager would look it
        // up as a name of its own, so this goes to the driver directly).
        DirectSession session;
        SQLCHAR plain[] = "hvquill";
        EXPECT_EQ(quill::odbc::SQLDriverConnect(session.hdbc, nullptr, plain, SQL_NTS, nullptr, 0,
                                                nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS)
            << session.Error();
    }
}

TEST(Connect, FailuresReachSQLErrorWithTheirLabels) {
    {
        OdbcSession session;
        EXPECT_EQ(session.DriverConnect("DSN=hvquill;SERVER=127.0.0.1;PORT=1"), SQL_ERROR);
        auto error = TakeError(session.hdbc);
        EXPECT_EQ(error.rc, SQL_SUCCESS);
        EXPECT_EQ(error.state, "S1000");  // HY000 as the Driver Manager shows it to ODBC 2
        EXPECT_NE(error.message.find("[Velquor Quillbase]libPQ Connection Error: "),
                  std::string::npos)
            << error.message;
        EXPECT_EQ(TakeError(session.hdbc).rc, SQL_NO_DATA_FOUND);
    }
    {
        OdbcSession session;
        EXPECT_EQ(session.Connect("hvquill_noext", nullptr, nullptr), SQL_ERROR);
        auto error = TakeError(session.hdbc);
        EXPECT_EQ(error.state, "S1000");  // HY000 as the Driver Manager shows it to ODBC 2
        EXPECT_EQ(error.message,
                  "[unixODBC][Velquor Quillbase]Connection Error: Function \"ZePQsupp_StmtAlloc\" "
                  "does not "
                  "exist");
    }
}

TEST(Connect, PasswordWithQuoteAndBackslashCannotAddAKeyword) {
    // The password, pasted unescaped, would read as password='a\b' dbname='quill_noext'.
    const std::string password = "a\\b' dbname='quill_noext";
    OdbcSession session;
    ASSERT_EQ(session.Connect("hvquill", Env("QUILL_PG_QUOTE_USER").c_str(), password.c_str()),
              SQL_SUCCESS)
        << TakeError(session.hdbc).message;
    // Connected to the stored database (with the extension), not to the one the text names.
    SQLCHAR name[64] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfo(session.hdbc, SQL_USER_NAME, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "quill_quote");
}

TEST(ConnectOptions, AutocommitOptionAndTransactCodes) {
    OdbcSession session;
    SQLUINTEGER value = 7;
    EXPECT_EQ(SQLGetConnectOption(session.hdbc, SQL_AUTOCOMMIT, &value), SQL_SUCCESS);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(session.Connect("hvquill", nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectOption(session.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    EXPECT_EQ(SQLGetConnectOption(session.hdbc, SQL_AUTOCOMMIT, &value), SQL_SUCCESS);
    EXPECT_EQ(value, 0u);
    // Nothing open: commit and rollback send nothing and succeed.
    EXPECT_EQ(SQLTransact(SQL_NULL_HENV, session.hdbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLTransact(SQL_NULL_HENV, session.hdbc, SQL_ROLLBACK), SQL_SUCCESS);
}

// Options take effect, read back as set, or are refused with a diagnostic: none is accepted and
// ignored.
TEST(ConnectOptions, OptionsTakeEffectOrAreRefused) {
    OdbcSession session;
    ASSERT_EQ(SQLSetConnectOption(session.hdbc, SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE),
              SQL_SUCCESS);
    ASSERT_EQ(session.Connect("hvquill", nullptr, nullptr), SQL_SUCCESS);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(session.hdbc, &stmt), SQL_SUCCESS);
    auto setting = [&](const char* name) {
        const std::string sql = std::string("SELECT current_setting('") + name + "')";
        char value[64] = {};
        SQLLEN length = 0;
        EXPECT_EQ(SQLExecDirect(stmt, quill::testing::Text(sql), SQL_NTS), SQL_SUCCESS);
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &length), SQL_SUCCESS);
        SQLFreeStmt(stmt, SQL_CLOSE);
        return std::string(value);
    };
    SQLUINTEGER value = 0;
    EXPECT_EQ(setting("transaction_isolation"), "serializable");
    EXPECT_EQ(SQLGetConnectOption(session.hdbc, SQL_TXN_ISOLATION, &value), SQL_SUCCESS);
    EXPECT_EQ(value, static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));

    EXPECT_EQ(SQLSetConnectOption(session.hdbc, SQL_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_SUCCESS);
    EXPECT_EQ(setting("transaction_read_only"), "on");
    EXPECT_EQ(SQLGetConnectOption(session.hdbc, SQL_ACCESS_MODE, &value), SQL_SUCCESS);
    EXPECT_EQ(value, static_cast<SQLUINTEGER>(SQL_MODE_READ_ONLY));
    EXPECT_EQ(SQLExecDirect(stmt, quill::testing::Text("CREATE TEMP TABLE read_only_probe (a int)"),
                            SQL_NTS),
              SQL_ERROR);
    EXPECT_EQ(SQLSetConnectOption(session.hdbc, SQL_ACCESS_MODE, SQL_MODE_READ_WRITE), SQL_SUCCESS);
    EXPECT_EQ(setting("transaction_read_only"), "off");

    // Refused: an isolation level the server has no name for, an option the driver cannot honour.
    // (An ODBC 2 application reads the states in their ODBC 2 form.)
    EXPECT_EQ(SQLSetConnectOption(session.hdbc, SQL_TXN_ISOLATION, 3), SQL_ERROR);
    EXPECT_EQ(TakeError(session.hdbc).state, "S1009");
    EXPECT_EQ(SQLSetConnectOption(session.hdbc, SQL_PACKET_SIZE, 4096), SQL_ERROR);
    EXPECT_EQ(TakeError(session.hdbc).state, "S1C00");
    EXPECT_EQ(SQLGetConnectOption(session.hdbc, SQL_PACKET_SIZE, &value), SQL_ERROR);
    SQLFreeStmt(stmt, SQL_DROP);
}

// Switching autocommit on commits the open transaction; when that COMMIT fails (here a deferred
// key), the switch reports it instead of losing the work silently.
TEST(ConnectOptions, AutocommitOnReportsAFailedCommit) {
    OdbcSession session;
    ASSERT_EQ(session.Connect("hvquill", nullptr, nullptr), SQL_SUCCESS);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(session.hdbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(
                  stmt,
                  quill::testing::Text("CREATE TEMP TABLE deferred_probe (id int UNIQUE DEFERRABLE "
                                       "INITIALLY DEFERRED)"),
                  SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectOption(session.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    ASSERT_EQ(
        SQLExecDirect(stmt, quill::testing::Text("INSERT INTO deferred_probe VALUES (1), (1)"),
                      SQL_NTS),
        SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectOption(session.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_ERROR);
    const quill::testing::Diagnostic error = TakeError(session.hdbc);
    EXPECT_NE(error.message.find("duplicate key"), std::string::npos) << error.message;
    // Reported once: the connection goes on.
    EXPECT_EQ(
        SQLExecDirect(stmt, quill::testing::Text("SELECT count(*) FROM deferred_probe"), SQL_NTS),
        SQL_SUCCESS);
    SQLFreeStmt(stmt, SQL_DROP);
}

TEST(ConnectOptions, OnlyOneMeansAutocommitOn) {
    // The Driver Manager refuses values other than 0 and 1, so this goes to the driver directly.
    DirectSession session;
    SQLUINTEGER value = 7;
    EXPECT_EQ(quill::odbc::SQLSetConnectOption(session.hdbc, SQL_AUTOCOMMIT, 2), SQL_SUCCESS);
    EXPECT_EQ(quill::odbc::SQLGetConnectOption(session.hdbc, SQL_AUTOCOMMIT, &value), SQL_SUCCESS);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(quill::odbc::SQLTransact(nullptr, session.hdbc, 2), SQL_ERROR);
    EXPECT_EQ(quill::odbc::SQLTransact(nullptr, nullptr, SQL_COMMIT), SQL_ERROR);
}

TEST(ConnectOptions, NativeSqlIsTheTextAndStaysTerminated) {
    OdbcSession session;
    ASSERT_EQ(session.Connect("hvquill", nullptr, nullptr), SQL_SUCCESS);
    const char* sql = "SELECT {d '2024-01-02'}";
    SQLCHAR out[64];
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLNativeSql(session.hdbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)),
                           SQL_NTS, out, sizeof out, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(out), sql);
    SQLCHAR small[4];
    EXPECT_EQ(SQLNativeSql(session.hdbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), 6,
                           small, sizeof small, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(small), "SEL");
}

TEST(DriverInfo, AnswersComeThroughTheDriverManager) {
    OdbcSession session;
    ASSERT_EQ(session.Connect("hvquill", nullptr, nullptr), SQL_SUCCESS);
    SQLCHAR name[5];
    SQLSMALLINT length = 0;
    // A cut answer warns.
    EXPECT_EQ(SQLGetInfo(session.hdbc, SQL_DRIVER_NAME, name, sizeof name, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(TakeError(session.hdbc).state, "01004");
    EXPECT_EQ(length, 11);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "HVQU");
    // ODBC 3 types arrive unmapped; those applications ask before using a feature are answered,
    // any other fails with a diagnostic (the ODBC 2 form of HY096 here).
    SQLUINTEGER counts = 0;
    EXPECT_EQ(SQLGetInfo(session.hdbc, SQL_PARAM_ARRAY_ROW_COUNTS, &counts, sizeof counts, &length),
              SQL_SUCCESS);
    EXPECT_EQ(counts, static_cast<SQLUINTEGER>(SQL_PARC_NO_BATCH));
    SQLCHAR describe[4] = {};
    EXPECT_EQ(SQLGetInfo(session.hdbc, SQL_DESCRIBE_PARAMETER, describe, sizeof describe, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(describe), "Y");
    EXPECT_EQ(SQLGetInfo(session.hdbc, 9999, &counts, sizeof counts, &length), SQL_ERROR);
    EXPECT_EQ(TakeError(session.hdbc).state, "S1096");
    SQLCHAR server[64] = {};
    EXPECT_EQ(SQLGetInfo(session.hdbc, SQL_SERVER_NAME, server, sizeof server, &length),
              SQL_SUCCESS);
    EXPECT_EQ(reinterpret_cast<char*>(server), Env("PGHOST"));
    SQLUSMALLINT exists = 9;
    EXPECT_EQ(SQLGetFunctions(session.hdbc, SQL_API_SQLGETINFO, &exists), SQL_SUCCESS);
    EXPECT_EQ(exists, SQL_TRUE);
    exists = 9;
    EXPECT_EQ(SQLGetFunctions(session.hdbc, SQL_API_SQLDESCRIBEPARAM, &exists), SQL_SUCCESS);
    EXPECT_EQ(exists, SQL_TRUE);
}

}  // namespace
