// Positioned update and delete through the unixODBC Driver Manager against the test cluster: an
// ODBC 2 application with SQLExtendedFetch and SQLSetPos, WHERE CURRENT OF from a second
// statement of the same connection, and an ODBC 3 application with SQLFetchScroll. What the
// server holds afterwards is read back over a separate protocol-level connection.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "connection/connection.h"
#include "odbc_session.h"
#include "protocol_server.h"
#include "statement/row_updater.h"
#include "statement/statement.h"

namespace quill::testing {
namespace {

// The first record of a statement as SQLError gives it.
Diagnostic StatementError(SQLHDBC hdbc, SQLHSTMT hstmt) {
    return TakeError(hdbc, hstmt);
}

class PositionedUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = OpenServer();
        ASSERT_NE(server, nullptr);
        schema = UniqueObjectName("setpos");
        Run("CREATE SCHEMA " + schema);
        ASSERT_TRUE(
            Succeeded(session.Connect("hvquill", Env("PGUSER").c_str(), Env("PGPASSWORD").c_str()),
                      SQL_HANDLE_DBC, session.hdbc));
        ASSERT_EQ(SQLAllocStmt(session.hdbc, &cursor), SQL_SUCCESS);
    }

    void TearDown() override {
        if (cursor != SQL_NULL_HSTMT) SQLFreeStmt(cursor, SQL_DROP);
        session.Disconnect();
        if (server != nullptr) {
            Query(server.get(), "DROP SCHEMA IF EXISTS " + schema + " CASCADE");
            for (const std::string& table : publicTables) {
                Query(server.get(), "DROP TABLE IF EXISTS public." + table);
            }
        }
    }

    void Run(const std::string& sql) { Query(server.get(), sql); }
    // The rows of a query as the server gives them, NULL as "<NULL>".
    Rows Read(const std::string& sql) { return Query(server.get(), sql); }

    // A keyed table in the test schema: id, name, salary; rows 1..3.
    std::string Staff() {
        const std::string table = schema + ".staff";
        Run("CREATE TABLE " + table +
            " (id int PRIMARY KEY, name varchar(20), salary int, note text)");
        Run("INSERT INTO " + table +
            " VALUES (1, 'ann', 100, 'a'), (2, 'bob', 200, 'b'), (3, 'cy', 300, 'c')");
        return table;
    }

    SQLRETURN Open(SQLHSTMT stmt, const std::string& sql) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQLExecDirect(stmt, Text(sql), SQL_NTS);
    }

    // SQLExtendedFetch of the next row; the rowset holds one row.
    SQLRETURN Next(SQLHSTMT stmt) {
        SQLULEN fetched = 99;
        SQLUSMALLINT status[1] = {99};
        const SQLRETURN rc = SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status);
        if (rc == SQL_SUCCESS) {
            EXPECT_EQ(fetched, 1u);
            EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
        }
        return rc;
    }

    SQLLEN RowCount(SQLHSTMT stmt) {
        SQLLEN count = -99;
        EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
        return count;
    }

    // Statements the driver's connection lists (the application's, its own and the generated
    // ones).
    int32_t DriverStatements() {
        SQLHANDLE handle = nullptr;
        EXPECT_EQ(SQLGetInfo(session.hdbc, SQL_DRIVER_HDBC, &handle, sizeof handle, nullptr),
                  SQL_SUCCESS);
        return static_cast<Connection*>(handle)->StatementCount();
    }

    // SQL_ERROR with the driver's general error and this message. The Driver Manager shows an
    // ODBC 2 application "HY000" as "S1000".
    ::testing::AssertionResult Fails(SQLRETURN rc, SQLHSTMT stmt, const std::string& message) {
        const Diagnostic d = StatementError(session.hdbc, stmt);
        if (rc == SQL_ERROR && (d.state == "HY000" || d.state == "S1000") &&
            d.message == "[Velquor Quillbase]" + message) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "rc " << rc << ", [" << d.state << "] " << d.message << "; expected " << message;
    }

    ConnPtr server;
    OdbcSession session;
    std::string schema;
    std::vector<std::string> publicTables;
    SQLHSTMT cursor = SQL_NULL_HSTMT;
};

// The columns id, name and salary bound as an application binds them.
struct StaffRow {
    SQLINTEGER id = 0;
    char name[21] = {};
    SQLINTEGER salary = 0;
    SQLLEN idLength = 0;
    SQLLEN nameLength = 0;
    SQLLEN salaryLength = 0;

    void Bind(SQLHSTMT stmt) {
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &idLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_SLONG, &salary, 0, &salaryLength), SQL_SUCCESS);
    }
    void SetName(const char* text) {
        std::strcpy(name, text);
        nameLength = SQL_NTS;
    }
};

TEST_F(PositionedUpdateTest, UpdateAndDeleteTheCurrentRowByItsKey) {
    const std::string table = Staff();
    StaffRow row;
    ASSERT_TRUE(Succeeded(Open(cursor, "SELECT id, name, salary FROM " + table + " ORDER BY id"),
                          SQL_HANDLE_STMT, cursor));
    row.Bind(cursor);
    const int32_t before = DriverStatements();

    // Row 1: name and salary written back by the key; the row count is the update's.
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    ASSERT_EQ(row.id, 1);
    row.SetName("anna");
    row.salary = 110;
    ASSERT_TRUE(
        Succeeded(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_HANDLE_STMT, cursor));
    EXPECT_EQ(RowCount(cursor), 1);
    // The same row again: already handled.
    EXPECT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NO_DATA_FOUND);
    EXPECT_EQ(SQLSetPos(cursor, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_NO_DATA_FOUND);
    // The key analysis made the connection's own statement; the UPDATE is one more.
    const int32_t afterFirst = DriverStatements();
    EXPECT_EQ(afterFirst, before + 2);

    // Row 2, after a fetch: the cached UPDATE serves the same columns again.
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    ASSERT_EQ(row.id, 2);
    row.SetName("bobby");
    row.salary = 220;
    ASSERT_EQ(SQLSetPos(cursor, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(DriverStatements(), afterFirst);
    // Another set of columns (salary ignored) is another cached UPDATE; salary stays.
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    ASSERT_EQ(row.id, 3);
    row.SetName("cyd");
    row.salary = 999;
    row.salaryLength = SQL_IGNORE;
    ASSERT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(DriverStatements(), afterFirst + 1);
    // ... and the first set, on the same row after that one? Handled already.
    row.salaryLength = 0;
    EXPECT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NO_DATA_FOUND);

    EXPECT_EQ(Read("SELECT id, name, salary FROM " + table + " ORDER BY id"),
              (Rows{{"1", "anna", "110"}, {"2", "bobby", "220"}, {"3", "cyd", "300"}}));

    // Delete, on a new result: exactly the current row goes.
    ASSERT_TRUE(Succeeded(Open(cursor, "SELECT id, name, salary FROM " + table + " ORDER BY id"),
                          SQL_HANDLE_STMT, cursor));
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    ASSERT_EQ(row.id, 2);
    ASSERT_EQ(SQLSetPos(cursor, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(RowCount(cursor), 1);
    EXPECT_EQ(SQLSetPos(cursor, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_NO_DATA_FOUND);
    EXPECT_EQ(Read("SELECT id FROM " + table + " ORDER BY id"), (Rows{{"1"}, {"3"}}));

    // A row another session deleted meanwhile: nothing is changed, and the warning says so.
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    ASSERT_EQ(row.id, 3);
    Run("DELETE FROM " + table + " WHERE id = 3");
    EXPECT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StatementError(session.hdbc, cursor).state, "01S03");
    EXPECT_EQ(RowCount(cursor), 0);

    // Past the end there is no row to work on (the Driver Manager says so itself); SQL_POSITION
    // and SQL_ADD are not offered and fail without a record; SQL_REFRESH says why it fails.
    EXPECT_EQ(Next(cursor), SQL_NO_DATA_FOUND);
    EXPECT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    ASSERT_TRUE(Succeeded(Open(cursor, "SELECT id, name, salary FROM " + table + " ORDER BY id"),
                          SQL_HANDLE_STMT, cursor));
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    for (SQLUSMALLINT option : {SQL_POSITION, SQL_ADD}) {
        EXPECT_EQ(SQLSetPos(cursor, 1, option, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(StatementError(session.hdbc, cursor).rc, SQL_NO_DATA_FOUND) << option;
    }
    EXPECT_TRUE(Fails(SQLSetPos(cursor, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), cursor,
                      "Refresh currently unsupported."));
    // A row beyond the rowset of one row.
    EXPECT_TRUE(Fails(SQLSetPos(cursor, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), cursor,
                      "Row 2 is not in the rowset of 1 rows"));
    EXPECT_EQ(Read("SELECT id, name FROM " + table + " ORDER BY id"), (Rows{{"1", "anna"}}));
}

TEST_F(PositionedUpdateTest, DataAtExecutionGoesThroughTheCursorHandle) {
    const std::string table = Staff();
    StaffRow row;
    ASSERT_TRUE(Succeeded(Open(cursor, "SELECT id, name, salary FROM " + table + " ORDER BY id"),
                          SQL_HANDLE_STMT, cursor));
    row.Bind(cursor);
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    row.nameLength = SQL_LEN_DATA_AT_EXEC(0);
    row.salary = 250;
    ASSERT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(cursor, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, static_cast<SQLPOINTER>(row.name));
    ASSERT_EQ(SQLPutData(cursor, Text("rob"), 3), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(cursor, Text("ert"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(cursor, &token), SQL_SUCCESS);
    EXPECT_EQ(RowCount(cursor), 1);
    EXPECT_EQ(Read("SELECT name, salary FROM " + table + " WHERE id = 2"),
              (Rows{{"robert", "250"}}));
    // An update finished after its data came is not repeated on the same row.
    EXPECT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
}

// One prepared UPDATE is kept per set of updated columns. Beyond 100 of them the least used of
// the oldest goes, but not one used 25 times or more.
TEST_F(PositionedUpdateTest, UpdateCacheKeepsTheMuchUsedAndDropsTheOldest) {
    const std::string t = schema + ".wide";
    Run("CREATE TABLE " + t +
        " (id int PRIMARY KEY, c1 int, c2 int, c3 int, c4 int, c5 int, c6 int, c7 int)");
    Run("INSERT INTO " + t + " SELECT g, 0, 0, 0, 0, 0, 0, 0 FROM generate_series(1, 140) g");
    ASSERT_TRUE(
        Succeeded(Open(cursor, "SELECT id, c1, c2, c3, c4, c5, c6, c7 FROM " + t + " ORDER BY id"),
                  SQL_HANDLE_STMT, cursor));
    SQLINTEGER values[8] = {};
    SQLLEN lengths[8] = {};
    for (SQLUSMALLINT c = 0; c < 8; ++c) {
        ASSERT_EQ(SQLBindCol(cursor, c + 1, SQL_C_SLONG, &values[c], 0, &lengths[c]), SQL_SUCCESS);
    }
    // Columns c1..c7 updated where the mask has their bit; the key is always left out.
    auto update = [&](unsigned mask) {
        ASSERT_EQ(Next(cursor), SQL_SUCCESS);
        lengths[0] = SQL_IGNORE;
        for (int c = 1; c < 8; ++c) {
            values[c] = 1;
            lengths[c] = (mask & (1u << (c - 1))) != 0 ? 0 : SQL_IGNORE;
        }
        ASSERT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << mask;
    };
    SQLHANDLE handle = cursor;
    ASSERT_EQ(SQLGetInfo(session.hdbc, SQL_DRIVER_HSTMT, &handle, sizeof handle, nullptr),
              SQL_SUCCESS);
    const auto* driverCursor = static_cast<const Statement*>(static_cast<HandleObject*>(handle));
    auto cached = [&](unsigned mask) {
        std::vector<int32_t> columns(8, 0);
        size_t m = 0;
        for (int c = 1; c < 8; ++c) {
            if ((mask & (1u << (c - 1))) != 0) columns[m++] = c + 1;
        }
        for (const UpdateEntry& entry : driverCursor->rowUpdater->updateCache) {
            if (entry.columns == columns) return entry.useCount;
        }
        return 0;
    };

    constexpr unsigned kMuch = 1;  // c1 alone, used 25 times
    for (int i = 0; i < 25; ++i) update(kMuch);
    for (unsigned mask = 2; mask <= 101; ++mask) update(mask);
    // 101 entries: kMuch, then 100 masks used once.
    EXPECT_EQ(driverCursor->rowUpdater->updateCache.size(), 101u);
    update(102);
    EXPECT_EQ(driverCursor->rowUpdater->updateCache.size(), 101u);
    EXPECT_EQ(cached(kMuch), 25);
    EXPECT_EQ(cached(2), 0);  // the oldest of those used once went
    EXPECT_EQ(cached(3), 1);
    update(kMuch);
    EXPECT_EQ(cached(kMuch), 26);
    EXPECT_EQ(driverCursor->rowUpdater->updateCache.front().columns[0], 2);
    EXPECT_EQ(Read("SELECT count(*) FROM " + t + " WHERE c1 + c2 + c3 + c4 + c5 + c6 + c7 > 0"),
              (Rows{{"127"}}));
}

// A rowset of several rows: irow names the row whose buffers are written back, 0 every row, and
// the row-status array says what became of each.
TEST_F(PositionedUpdateTest, RowsOfARowset) {
    const std::string table = Staff();
    Run("INSERT INTO " + table + " VALUES (4, 'dee', 400, 'd')");
    ASSERT_EQ(SQLSetStmtOption(cursor, SQL_ROWSET_SIZE, 3), SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(Open(cursor, "SELECT id, name, salary FROM " + table + " ORDER BY id"),
                          SQL_HANDLE_STMT, cursor));
    SQLINTEGER ids[3] = {};
    char names[3][21] = {};
    SQLINTEGER salaries[3] = {};
    SQLLEN idLengths[3] = {};
    SQLLEN nameLengths[3] = {};
    SQLLEN salaryLengths[3] = {};
    ASSERT_EQ(SQLBindCol(cursor, 1, SQL_C_SLONG, ids, 0, idLengths), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(cursor, 2, SQL_C_CHAR, names, sizeof names[0], nameLengths), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(cursor, 3, SQL_C_SLONG, salaries, 0, salaryLengths), SQL_SUCCESS);
    SQLULEN fetched = 0;
    SQLUSMALLINT status[3] = {};
    ASSERT_EQ(SQLExtendedFetch(cursor, SQL_FETCH_NEXT, 0, &fetched, status), SQL_SUCCESS);
    ASSERT_EQ(fetched, 3u);

    std::strcpy(names[1], "robert");
    nameLengths[1] = SQL_NTS;
    salaries[1] = 250;
    ASSERT_TRUE(
        Succeeded(SQLSetPos(cursor, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_HANDLE_STMT, cursor));
    EXPECT_EQ(status[1], SQL_ROW_UPDATED);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    // The cursor stands on that row now: SQLGetData reads it as it was fetched.
    SQLINTEGER read = 0;
    ASSERT_EQ(SQLGetData(cursor, 1, SQL_C_SLONG, &read, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(read, 2);
    SQLULEN rowNumber = 0;
    ASSERT_EQ(SQLGetStmtOption(cursor, SQL_ROW_NUMBER, &rowNumber), SQL_SUCCESS);
    EXPECT_EQ(rowNumber, 2u);
    EXPECT_TRUE(Fails(SQLSetPos(cursor, 4, SQL_UPDATE, SQL_LOCK_NO_CHANGE), cursor,
                      "Row 4 is not in the rowset of 3 rows"));
    EXPECT_EQ(
        Read("SELECT id, name, salary FROM " + table + " ORDER BY id"),
        (Rows{
            {"1", "ann", "100"}, {"2", "robert", "250"}, {"3", "cy", "300"}, {"4", "dee", "400"}}));

    ASSERT_EQ(SQLSetPos(cursor, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    for (SQLUSMALLINT s : status) EXPECT_EQ(s, SQL_ROW_DELETED);
    EXPECT_EQ(Read("SELECT id FROM " + table), (Rows{{"4"}}));

    // The next rowset holds the one row left.
    ASSERT_EQ(SQLExtendedFetch(cursor, SQL_FETCH_NEXT, 0, &fetched, status), SQL_SUCCESS);
    ASSERT_EQ(fetched, 1u);
    salaries[0] = 440;
    nameLengths[0] = SQL_IGNORE;
    ASSERT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(Read("SELECT id, name, salary FROM " + table), (Rows{{"4", "dee", "440"}}));
}

// Inside a transaction the cursor's rows come from a server cursor in batches; the generated
// statements run beside it on the same connection, and the changes end with the transaction.
TEST_F(PositionedUpdateTest, InsideATransactionBesideAnOpenServerCursor) {
    const std::string t = schema + ".many";
    Run("CREATE TABLE " + t + " (id int PRIMARY KEY, v int)");
    Run("INSERT INTO " + t + " SELECT g, 0 FROM generate_series(1, 300) g");
    ASSERT_EQ(SQLSetConnectOption(session.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(Open(cursor, "SELECT id, v FROM " + t + " ORDER BY id"), SQL_HANDLE_STMT,
                          cursor));
    SQLINTEGER id = 0;
    SQLINTEGER v = 0;
    SQLLEN vLength = 0;
    ASSERT_EQ(SQLBindCol(cursor, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(cursor, 2, SQL_C_SLONG, &v, 0, &vLength), SQL_SUCCESS);
    SQLLEN ignore = SQL_IGNORE;
    ASSERT_EQ(SQLBindCol(cursor, 1, SQL_C_SLONG, &id, 0, &ignore), SQL_SUCCESS);
    int changed = 0;
    for (int row = 1; row <= 300; ++row) {
        ASSERT_EQ(Next(cursor), SQL_SUCCESS) << row;
        ASSERT_EQ(id, row);
        if (row % 7 == 0) {
            v = row;
            ASSERT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << row;
            ++changed;
        } else if (row % 50 == 0) {
            ASSERT_EQ(SQLSetPos(cursor, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << row;
        }
    }
    EXPECT_EQ(Next(cursor), SQL_NO_DATA_FOUND);
    // Not committed yet: another session sees nothing of it.
    EXPECT_EQ(Read("SELECT count(*) FROM " + t + " WHERE v <> 0"), (Rows{{"0"}}));
    ASSERT_EQ(SQLTransact(SQL_NULL_HENV, session.hdbc, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Read("SELECT count(*), sum(v) FROM " + t + " WHERE v <> 0"),
              (Rows{{std::to_string(changed), "6321"}}));
    EXPECT_EQ(Read("SELECT count(*) FROM " + t), (Rows{{"294"}}));
    SQLSetConnectOption(session.hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
}

// Results a positioned change refuses, each with the reason it gives; nothing is written.
TEST_F(PositionedUpdateTest, RefusedResultsSayWhy) {
    const std::string table = Staff();
    Run("CREATE TABLE " + schema + ".keyless (id int, name varchar(20))");
    Run("INSERT INTO " + schema + ".keyless VALUES (1, 'k')");
    Run("CREATE TABLE " + schema + ".dept (id int PRIMARY KEY, name varchar(20))");
    Run("INSERT INTO " + schema + ".dept VALUES (1, 'sales')");
    struct Case {
        const char* what;
        std::string sql;
        SQLUSMALLINT option;
        std::string message;
    };
    const Case cases[] = {
        {"key column missing", "SELECT salary, name, salary FROM " + table, SQL_UPDATE,
         "Must select all primary key columns in order to use updatable cursors"},
        {"table without a key", "SELECT id, name, id FROM " + schema + ".keyless", SQL_DELETE,
         "Table 'keyless' must have a primary key defined before it can be used with updatable "
         "cursors"},
        {"no table at all", "SELECT 1, 'x', 2", SQL_UPDATE,
         "Cannot find any tables, so cannot use updatable cursors."},
        {"columns of two tables",
         "SELECT s.id, d.name, s.salary, d.id FROM " + table + " s JOIN " + schema +
             ".dept d ON d.id = s.id",
         SQL_UPDATE,
         "The columns to update come from more than one table; update the columns of one table "
         "at a time, giving the others the length SQL_IGNORE"},
        {"a computed column", "SELECT id, upper(name), salary FROM " + table, SQL_UPDATE,
         "Column 2 is not a column of a table and cannot be updated; give it the length "
         "SQL_IGNORE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StaffRow row;
        ASSERT_TRUE(Succeeded(Open(cursor, c.sql), SQL_HANDLE_STMT, cursor));
        row.Bind(cursor);
        ASSERT_EQ(Next(cursor), SQL_SUCCESS);
        EXPECT_TRUE(Fails(SQLSetPos(cursor, 1, c.option, SQL_LOCK_NO_CHANGE), cursor, c.message));
        SQLFreeStmt(cursor, SQL_UNBIND);
    }
    EXPECT_EQ(Read("SELECT id, name, salary FROM " + table + " ORDER BY id"),
              (Rows{{"1", "ann", "100"}, {"2", "bob", "200"}, {"3", "cy", "300"}}));
    EXPECT_EQ(Read("SELECT count(*) FROM " + schema + ".keyless"), (Rows{{"1"}}));
}

// The faults of writing rows back by name and key, each shown on a table of its own.
TEST_F(PositionedUpdateTest, RowsAreWrittenExactlyWhereTheyCameFrom) {
    // Names holding a double quote are quoted, not pasted.
    {
        SCOPED_TRACE("quoted names");
        const std::string t = schema + ".\"odd\"\"table\"";
        Run("CREATE TABLE " + t + " (\"k\"\"ey\" int PRIMARY KEY, \"va\"\"l\" text)");
        Run("INSERT INTO " + t + " VALUES (1, 'one'), (2, 'two')");
        char value[16] = {};
        SQLLEN valueLength = 0;
        SQLINTEGER key = 0;
        ASSERT_TRUE(
            Succeeded(Open(cursor, "SELECT \"k\"\"ey\", \"va\"\"l\" FROM " + t + " ORDER BY 1"),
                      SQL_HANDLE_STMT, cursor));
        ASSERT_EQ(SQLBindCol(cursor, 1, SQL_C_SLONG, &key, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(cursor, 2, SQL_C_CHAR, value, sizeof value, &valueLength),
                  SQL_SUCCESS);
        ASSERT_EQ(Next(cursor), SQL_SUCCESS);
        ASSERT_EQ(Next(cursor), SQL_SUCCESS);
        std::strcpy(value, "zwei");
        valueLength = SQL_NTS;
        EXPECT_TRUE(Succeeded(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_HANDLE_STMT,
                              cursor));
        EXPECT_EQ(Read("SELECT * FROM " + t + " ORDER BY 1"), (Rows{{"1", "one"}, {"2", "zwei"}}));
        EXPECT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NO_DATA_FOUND);
        SQLFreeStmt(cursor, SQL_UNBIND);
    }
    // Of two tables of one name, the one the result came from is written, even when the other
    // is the one the search path finds.
    {
        SCOPED_TRACE("schema");
        const std::string name = UniqueObjectName("twin");
        publicTables.push_back(name);
        Run("CREATE TABLE public." + name + " (id int PRIMARY KEY, v text)");
        Run("CREATE TABLE " + schema + "." + name + " (id int PRIMARY KEY, v text)");
        Run("INSERT INTO public." + name + " VALUES (1, 'public')");
        Run("INSERT INTO " + schema + "." + name + " VALUES (1, 'mine'), (2, 'mine too')");
        SQLINTEGER id = 0;
        char v[16] = {};
        SQLLEN vLength = 0;
        ASSERT_TRUE(
            Succeeded(Open(cursor, "SELECT id, v FROM " + schema + "." + name + " ORDER BY id"),
                      SQL_HANDLE_STMT, cursor));
        ASSERT_EQ(SQLBindCol(cursor, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(cursor, 2, SQL_C_CHAR, v, sizeof v, &vLength), SQL_SUCCESS);
        ASSERT_EQ(Next(cursor), SQL_SUCCESS);
        std::strcpy(v, "changed");
        vLength = SQL_NTS;
        ASSERT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
        ASSERT_EQ(Next(cursor), SQL_SUCCESS);
        ASSERT_EQ(SQLSetPos(cursor, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
        EXPECT_EQ(Read("SELECT id, v FROM " + schema + "." + name), (Rows{{"1", "changed"}}));
        EXPECT_EQ(Read("SELECT id, v FROM public." + name), (Rows{{"1", "public"}}));
        SQLFreeStmt(cursor, SQL_UNBIND);
    }
    // A join: a column is written into its own table only, even where both tables have a
    // column of that name; the delete takes the row of the first table by its key alone.
    {
        SCOPED_TRACE("join");
        Run("CREATE TABLE " + schema + ".a (id int PRIMARY KEY, name text)");
        Run("CREATE TABLE " + schema + ".b (id int PRIMARY KEY, a_id int, name text)");
        Run("INSERT INTO " + schema + ".a VALUES (1, 'a1'), (2, 'a2')");
        Run("INSERT INTO " + schema + ".b VALUES (10, 1, 'b10'), (20, 2, 'b20')");
        SQLINTEGER aId = 0;
        SQLINTEGER bId = 0;
        char aName[16] = {};
        char bName[16] = {};
        SQLLEN aLength = 0;
        SQLLEN bLength = 0;
        ASSERT_TRUE(Succeeded(
            Open(cursor, "SELECT a.id, a.name, b.id, b.name FROM " + schema + ".a a JOIN " +
                             schema + ".b b ON b.a_id = a.id ORDER BY a.id"),
            SQL_HANDLE_STMT, cursor));
        ASSERT_EQ(SQLBindCol(cursor, 1, SQL_C_SLONG, &aId, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(cursor, 2, SQL_C_CHAR, aName, sizeof aName, &aLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(cursor, 3, SQL_C_SLONG, &bId, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(cursor, 4, SQL_C_CHAR, bName, sizeof bName, &bLength), SQL_SUCCESS);
        ASSERT_EQ(Next(cursor), SQL_SUCCESS);
        // The second table's name only: the first table's columns are left out. Its key column
        // is bound too, so it must be left out as well.
        std::strcpy(bName, "B10");
        bLength = SQL_NTS;
        aLength = SQL_IGNORE;
        SQLLEN ignore = SQL_IGNORE;
        ASSERT_EQ(SQLBindCol(cursor, 1, SQL_C_SLONG, &aId, 0, &ignore), SQL_SUCCESS);
        EXPECT_TRUE(Succeeded(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_HANDLE_STMT,
                              cursor));
        ASSERT_EQ(Next(cursor), SQL_SUCCESS);
        EXPECT_TRUE(Succeeded(SQLSetPos(cursor, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_HANDLE_STMT,
                              cursor));
        EXPECT_EQ(Read("SELECT id, name FROM " + schema + ".a ORDER BY id"), (Rows{{"1", "a1"}}));
        EXPECT_EQ(Read("SELECT id, name FROM " + schema + ".b ORDER BY id"),
                  (Rows{{"10", "B10"}, {"20", "b20"}}));
        SQLFreeStmt(cursor, SQL_UNBIND);
    }
    // A value the fetch cut to its buffer is not written back cut; a length beyond the buffer
    // is not read past it. A value the application replaced goes.
    {
        SCOPED_TRACE("cut value");
        const std::string t = schema + ".texts";
        Run("CREATE TABLE " + t + " (id int PRIMARY KEY, v text)");
        Run("INSERT INTO " + t + " VALUES (1, 'a long value'), (2, 'short')");
        SQLINTEGER id = 0;
        char v[6] = {};
        SQLLEN vLength = 0;
        ASSERT_TRUE(Succeeded(Open(cursor, "SELECT id, v FROM " + t + " ORDER BY id"),
                              SQL_HANDLE_STMT, cursor));
        ASSERT_EQ(SQLBindCol(cursor, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(cursor, 2, SQL_C_CHAR, v, sizeof v, &vLength), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Next(cursor)));
        ASSERT_EQ(vLength, 12);
        const std::string cut =
            "Column 2 was cut to its buffer when the row was fetched; writing it back would "
            "store a cut value. Bind a buffer large enough for it, or give it the length "
            "SQL_IGNORE";
        EXPECT_TRUE(Fails(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), cursor, cut));
        // Without a length the buffer's text would go: the same cut value, refused the same.
        ASSERT_EQ(SQLBindCol(cursor, 2, SQL_C_CHAR, v, sizeof v, nullptr), SQL_SUCCESS);
        EXPECT_TRUE(Fails(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), cursor, cut));
        ASSERT_EQ(SQLBindCol(cursor, 2, SQL_C_CHAR, v, sizeof v, &vLength), SQL_SUCCESS);
        vLength = 9;
        EXPECT_TRUE(Fails(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), cursor,
                          "Column 2: its length is longer than its buffer, so it cannot be "
                          "written back"));
        std::strcpy(v, "new");
        vLength = 3;
        EXPECT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
        EXPECT_EQ(Read("SELECT id, v FROM " + t + " ORDER BY id"),
                  (Rows{{"1", "new"}, {"2", "short"}}));
        SQLFreeStmt(cursor, SQL_UNBIND);
    }
}

// The key is the server's of today: an answer an application's SQLPrimaryKeys kept from before
// the key changed is not used.
TEST_F(PositionedUpdateTest, KeysAreAskedOfTheServer) {
    const std::string name = UniqueObjectName("rekeyed");
    publicTables.push_back(name);
    const std::string t = "public." + name;
    Run("CREATE TABLE " + t + " (id int, sub int, v text, CONSTRAINT " + name +
        "_pk PRIMARY KEY (id))");
    Run("INSERT INTO " + t + " VALUES (1, 1, 'x'), (2, 1, 'y')");
    // An application's SQLPrimaryKeys keeps the connection's answer for the table name.
    SQLHSTMT keys = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(session.hdbc, &keys), SQL_SUCCESS);
    ASSERT_EQ(SQLPrimaryKeys(keys, nullptr, 0, nullptr, 0, Text(name), SQL_NTS), SQL_SUCCESS);
    SQLFreeStmt(keys, SQL_DROP);
    Run("ALTER TABLE " + t + " DROP CONSTRAINT " + name + "_pk, ADD PRIMARY KEY (id, sub)");
    Run("INSERT INTO " + t + " VALUES (1, 2, 'x2')");

    SQLINTEGER id = 0;
    char v[16] = {};
    SQLLEN vLength = 0;
    ASSERT_TRUE(Succeeded(Open(cursor, "SELECT id, v, sub FROM " + t + " ORDER BY id, sub"),
                          SQL_HANDLE_STMT, cursor));
    ASSERT_EQ(SQLBindCol(cursor, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(cursor, 2, SQL_C_CHAR, v, sizeof v, &vLength), SQL_SUCCESS);
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    std::strcpy(v, "one");
    vLength = SQL_NTS;
    ASSERT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(RowCount(cursor), 1);
    EXPECT_EQ(Read("SELECT sub, v FROM " + t + " WHERE id = 1 ORDER BY sub"),
              (Rows{{"1", "one"}, {"2", "x2"}}));
}

// A key that stopped naming one row after the analysis (it became two columns) changes
// nothing: the server refuses the statement, and the reason reaches the cursor's handle.
TEST_F(PositionedUpdateTest, AKeyThatNamesSeveralRowsChangesNothing) {
    const std::string t = schema + ".loose";
    Run("CREATE TABLE " + t + " (id int CONSTRAINT loose_pk PRIMARY KEY, sub int, v text)");
    Run("INSERT INTO " + t + " VALUES (1, 1, 'x'), (2, 1, 'y'), (3, 1, 'w')");
    SQLINTEGER id = 0;
    char v[16] = {};
    SQLLEN vLength = 0;
    ASSERT_TRUE(Succeeded(Open(cursor, "SELECT id, v FROM " + t + " ORDER BY id"), SQL_HANDLE_STMT,
                          cursor));
    ASSERT_EQ(SQLBindCol(cursor, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(cursor, 2, SQL_C_CHAR, v, sizeof v, &vLength), SQL_SUCCESS);
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    std::strcpy(v, "one");
    vLength = SQL_NTS;
    ASSERT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);

    // After the analysis the key becomes (id, sub) and id 2 names two rows.
    Run("ALTER TABLE " + t + " DROP CONSTRAINT loose_pk, ADD PRIMARY KEY (id, sub)");
    Run("INSERT INTO " + t + " VALUES (2, 2, 'y2'), (3, 2, 'w2')");
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    ASSERT_EQ(id, 2);
    std::strcpy(v, "two");
    vLength = SQL_NTS;
    // The server's own refusal (cardinality violation) reaches the cursor's handle.
    EXPECT_EQ(SQLSetPos(cursor, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    const Diagnostic refused = StatementError(session.hdbc, cursor);
    EXPECT_EQ(refused.state, "21000");
    EXPECT_NE(refused.message.find("more than one row returned by a subquery"), std::string::npos)
        << refused.message;
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    ASSERT_EQ(id, 3);
    EXPECT_EQ(SQLSetPos(cursor, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(Read("SELECT id, sub, v FROM " + t + " ORDER BY id, sub"), (Rows{{"1", "1", "one"},
                                                                               {"2", "1", "y"},
                                                                               {"2", "2", "y2"},
                                                                               {"3", "1", "w"},
                                                                               {"3", "2", "w2"}}));
}

TEST_F(PositionedUpdateTest, WhereCurrentOfFromASecondStatement) {
    const std::string table = Staff();
    const std::string name = UniqueObjectName("staff_cursor");
    ASSERT_EQ(SQLSetCursorName(cursor, Text(name), SQL_NTS), SQL_SUCCESS);
    StaffRow row;
    ASSERT_TRUE(Succeeded(
        SQLExecDirect(cursor, Text("SELECT id, name, salary FROM " + table + " ORDER BY id"),
                      SQL_NTS),
        SQL_HANDLE_STMT, cursor));
    row.Bind(cursor);
    SQLHSTMT positioned = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(session.hdbc, &positioned), SQL_SUCCESS);

    // Before the first fetch there is no current row to name.
    EXPECT_TRUE(Fails(
        SQLPrepare(positioned, Text("UPDATE " + table + " SET salary = 0 WHERE CURRENT OF " + name),
                   SQL_NTS),
        positioned, "The cursor is not positioned on a row"));

    // Row 1, with any letter case and white space in the clause, and a parameter of its own.
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    SQLINTEGER salary = 111;
    ASSERT_EQ(SQLBindParameter(positioned, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                               &salary, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_TRUE(Succeeded(
        SQLPrepare(positioned,
                   Text("UPDATE " + table + " SET salary = ? where\n  Current Of  " + name),
                   SQL_NTS),
        SQL_HANDLE_STMT, positioned));
    ASSERT_TRUE(Succeeded(SQLExecute(positioned), SQL_HANDLE_STMT, positioned));
    EXPECT_EQ(RowCount(positioned), 1);

    // After the next fetch the prepared statement would act on the row it was prepared for:
    // it refuses until prepared again, then acts on the new current row.
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    salary = 222;
    EXPECT_TRUE(Fails(SQLExecute(positioned), positioned,
                      "The cursor named in WHERE CURRENT OF has left the row this statement was "
                      "prepared for; prepare the statement again"));
    ASSERT_TRUE(Succeeded(
        SQLPrepare(positioned, Text("UPDATE " + table + " SET salary = ? WHERE CURRENT OF " + name),
                   SQL_NTS),
        SQL_HANDLE_STMT, positioned));
    ASSERT_TRUE(Succeeded(SQLExecute(positioned), SQL_HANDLE_STMT, positioned));
    EXPECT_EQ(RowCount(positioned), 1);

    // Delete the current row, row 3, with SQLExecDirect (which prepares every time).
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    ASSERT_EQ(row.id, 3);
    SQLFreeStmt(positioned, SQL_RESET_PARAMS);
    ASSERT_TRUE(Succeeded(
        SQLExecDirect(positioned, Text("DELETE FROM " + table + " WHERE CURRENT OF " + name),
                      SQL_NTS),
        SQL_HANDLE_STMT, positioned));
    EXPECT_EQ(RowCount(positioned), 1);
    EXPECT_EQ(Read("SELECT id, salary FROM " + table + " ORDER BY id"),
              (Rows{{"1", "111"}, {"2", "222"}}));

    // A cursor name no statement carries stays in the text, and the server refuses it.
    EXPECT_EQ(
        SQLExecDirect(positioned, Text("DELETE FROM " + table + " WHERE CURRENT OF no_such_cursor"),
                      SQL_NTS),
        SQL_ERROR);
    SQLFreeStmt(positioned, SQL_DROP);
}

// The condition names the cursor's table with its schema: a positioned statement on another
// table of that name fails instead of changing it.
TEST_F(PositionedUpdateTest, WhereCurrentOfNeverReachesAnotherTableOfTheSameName) {
    const std::string name = UniqueObjectName("twin");
    publicTables.push_back(name);
    Run("CREATE TABLE public." + name + " (id int PRIMARY KEY, v text)");
    Run("CREATE TABLE " + schema + "." + name + " (id int PRIMARY KEY, v text)");
    Run("INSERT INTO public." + name + " VALUES (1, 'public')");
    Run("INSERT INTO " + schema + "." + name + " VALUES (1, 'mine')");
    const std::string cursorName = UniqueObjectName("twin_cursor");
    ASSERT_EQ(SQLSetCursorName(cursor, Text(cursorName), SQL_NTS), SQL_SUCCESS);
    ASSERT_TRUE(
        Succeeded(SQLExecDirect(cursor, Text("SELECT id, v FROM " + schema + "." + name), SQL_NTS),
                  SQL_HANDLE_STMT, cursor));
    ASSERT_EQ(Next(cursor), SQL_SUCCESS);
    SQLHSTMT positioned = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(session.hdbc, &positioned), SQL_SUCCESS);
    EXPECT_EQ(
        SQLExecDirect(positioned,
                      Text("UPDATE " + name + " SET v = 'wrong' WHERE CURRENT OF " + cursorName),
                      SQL_NTS),
        SQL_ERROR);
    ASSERT_TRUE(Succeeded(SQLExecDirect(positioned,
                                        Text("UPDATE " + schema + "." + name +
                                             " SET v = 'right' WHERE CURRENT OF " + cursorName),
                                        SQL_NTS),
                          SQL_HANDLE_STMT, positioned));
    EXPECT_EQ(Read("SELECT v FROM public." + name), (Rows{{"public"}}));
    EXPECT_EQ(Read("SELECT v FROM " + schema + "." + name), (Rows{{"right"}}));
    SQLFreeStmt(positioned, SQL_DROP);
}

// An ODBC 3 application: the Driver Manager turns SQLFetchScroll into the driver's
// SQLExtendedFetch and passes SQLSetPos on.
TEST(PositionedUpdateOdbc3, FetchScrollThenSetPos) {
    ConnPtr server = OpenServer();
    ASSERT_NE(server, nullptr);
    const std::string schema = UniqueObjectName("setpos3");
    Query(server.get(), "CREATE SCHEMA " + schema);
    Query(server.get(),
          "CREATE TABLE " + schema + ".items (id int PRIMARY KEY, label varchar(10), qty int)");
    Query(server.get(), "INSERT INTO " + schema +
                            ".items VALUES (1, 'one', 1), (2, 'two', 2), "
                            "(3, 'three', 3)");
    {
        OdbcConnection odbc(SQL_OV_ODBC3);
        ASSERT_TRUE(odbc.Connect());
        SQLHSTMT stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
        const std::string name = UniqueObjectName("items_cursor");
        ASSERT_EQ(SQLSetCursorName(stmt, Text(name), SQL_NTS), SQL_SUCCESS);
        ASSERT_TRUE(Succeeded(
            SQLExecDirect(stmt, Text("SELECT id, label, qty FROM " + schema + ".items ORDER BY id"),
                          SQL_NTS),
            SQL_HANDLE_STMT, stmt));
        SQLINTEGER id = 0;
        SQLINTEGER qty = 0;
        char label[11] = {};
        SQLLEN labelLength = 0;
        SQLLEN qtyLength = 0;
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, label, sizeof label, &labelLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_SLONG, &qty, 0, &qtyLength), SQL_SUCCESS);

        ASSERT_TRUE(Succeeded(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, stmt));
        ASSERT_EQ(id, 1);
        std::strcpy(label, "uno");
        labelLength = SQL_NTS;
        qtyLength = SQL_IGNORE;
        EXPECT_TRUE(
            Succeeded(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_HANDLE_STMT, stmt));
        SQLLEN count = -1;
        EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 1);

        ASSERT_TRUE(Succeeded(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, stmt));
        ASSERT_EQ(id, 2);
        EXPECT_TRUE(
            Succeeded(SQLSetPos(stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_HANDLE_STMT, stmt));

        ASSERT_TRUE(Succeeded(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, stmt));
        ASSERT_EQ(id, 3);
        SQLHSTMT positioned = odbc.NewStatement();
        ASSERT_TRUE(Succeeded(
            SQLExecDirect(
                positioned,
                Text("UPDATE " + schema + ".items SET qty = qty * 10 WHERE CURRENT OF " + name),
                SQL_NTS),
            SQL_HANDLE_STMT, positioned));
        SQLFreeHandle(SQL_HANDLE_STMT, positioned);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    EXPECT_EQ(Query(server.get(), "SELECT id, label, qty FROM " + schema + ".items ORDER BY id"),
              (Rows{{"1", "uno", "1"}, {"3", "three", "30"}}));
    Query(server.get(), "DROP SCHEMA " + schema + " CASCADE");
}

}  // namespace
}  // namespace quill::testing
