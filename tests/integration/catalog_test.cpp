// Catalog functions and type information through the Driver Manager against the test cluster:
// the table types, empty and hostile arguments, exact key lookups and the key cache, foreign keys
// across schemas, sizes that agree with SQLDescribeCol, driver-built results with NULLs, and the
// handle serving an ordinary query afterwards.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

#include "connection/connection.h"
#include "odbc_session.h"

namespace quill {
namespace {

using testing::Describe;
using testing::DiagRecords;
using testing::OdbcConnection;
using testing::Succeeded;
using testing::Text;
using testing::UniqueObjectName;

using Row = std::vector<std::optional<std::string>>;

// Fixture for the catalog tests. The schemas are shared by the whole suite and created once. Each
// test opens its own connection and one statement handle, which all the helpers below use.
class CatalogTest : public ::testing::Test {
protected:
    // Builds two uniquely named schemas for the suite. orderXitems differs from order_items only
    // where the '_' stands, so a LIKE pattern for one matches both. Some table names carry a
    // quote, a backslash or a control byte, for the hostile-argument tests. s2.lines references
    // the two-column key of s1.order_items with ON DELETE CASCADE, for the cross-schema
    // foreign-key test.
    static void SetUpTestSuite() {
        s1 = UniqueObjectName("cat_s1");
        s2 = UniqueObjectName("cat_s2");
        OdbcConnection odbc;
        ASSERT_TRUE(odbc.Connect());
        SQLHSTMT stmt = odbc.NewStatement();
        // Order matters: schemas come before their tables, and order_items comes before the view
        // and the foreign key that refer to it.
        const std::string setup[] = {
            "CREATE SCHEMA " + s1,
            "CREATE SCHEMA " + s2,
            "CREATE TABLE " + s1 +
                ".order_items (id int4, code varchar(40), payload bytea, "
                "stamp timestamp, PRIMARY KEY (id, code))",
            "CREATE TABLE " + s1 + ".\"orderXitems\" (other int8 PRIMARY KEY)",
            "CREATE TABLE " + s1 + ".keyless (v text)",
            "CREATE VIEW " + s1 + ".items_view AS SELECT id FROM " + s1 + ".order_items",
            "CREATE TABLE " + s1 + ".\"back\\slash\" (k int2 PRIMARY KEY)",
            "CREATE TABLE " + s1 + ".\"x' OR 't'='t\" (k int4 PRIMARY KEY)",
            "CREATE TABLE " + s1 + ".\"odd\x01name\" (k int4 PRIMARY KEY)",
            "CREATE TABLE " + s2 +
                ".lines (item int4, item_code varchar(40), "
                "FOREIGN KEY (item, item_code) REFERENCES " +
                s1 + ".order_items ON DELETE CASCADE)",
        };
        for (const std::string& sql : setup) {
            // The failing statement is streamed into the message. ASSERT in this static function
            // returns from SetUpTestSuite at the first failure, leaving the remaining statements
            // unrun.
            ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt))
                << sql;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    // Cleanup is best effort: results are not checked, and if no connection can be made the
    // schemas are left in place.
    static void TearDownTestSuite() {
        OdbcConnection odbc;
        if (!odbc.Connect()) return;
        SQLHSTMT stmt = odbc.NewStatement();
        // s2 is dropped before s1.
        for (const std::string& schema : {s2, s1}) {
            SQLExecDirect(stmt, Text("DROP SCHEMA " + schema + " CASCADE"), SQL_NTS);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    // A failed ASSERT here ends the test before its body runs. stmt then stays SQL_NULL_HSTMT if
    // the connection failed.
    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
    }

    // The guard covers a SetUp that never allocated a statement. The cursor is closed first so the
    // same handle can run the RESET.
    void TearDown() override {
        if (stmt == SQL_NULL_HSTMT) return;
        SQLFreeStmt(stmt, SQL_CLOSE);
        // The server connection goes back to the pool: session settings must not stay.
        SQLExecDirect(stmt, Text("RESET standard_conforming_strings"), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    // Every row of the open result, read with SQLGetData as text; NULL as nullopt.
    std::vector<Row> FetchAll() {
        std::vector<Row> rows;
        SQLSMALLINT columns = 0;
        EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
        // The loop ends on SQL_NO_DATA, or on a failed fetch after the failure has been recorded,
        // so an erroring result cannot loop forever.
        for (;;) {
            const SQLRETURN rc = SQLFetch(stmt);
            if (rc == SQL_NO_DATA) break;
            EXPECT_TRUE(Succeeded(rc, SQL_HANDLE_STMT, stmt));
            if (!SQL_SUCCEEDED(rc)) break;
            Row row;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                // Each value is read into a zeroed 512-byte buffer. Text longer than 511 bytes
                // would be cut by SQLGetData.
                char buffer[512] = {};
                SQLLEN length = 0;
                EXPECT_TRUE(
                    Succeeded(SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &length),
                              SQL_HANDLE_STMT, stmt));
                // SQL_NULL_DATA becomes nullopt, so NULL stays distinct from an empty string.
                if (length == SQL_NULL_DATA) {
                    row.emplace_back();
                } else {
                    row.emplace_back(std::string(buffer));
                }
            }
            rows.push_back(std::move(row));
        }
        // The cursor is closed so the handle can take the next catalog call or query. Tests chain
        // calls on it relying on this.
        SQLFreeStmt(stmt, SQL_CLOSE);
        return rows;
    }

    // Column `c` (from 0) of every row.
    static std::vector<std::string> Column(const std::vector<Row>& rows, size_t c) {
        std::vector<std::string> values;
        // A NULL shows as the text "<NULL>" so it still takes part in comparisons. row[c] is not
        // bounds-checked, so every row must have more than c columns.
        for (const Row& row : rows) values.push_back(row[c].value_or("<NULL>"));
        return values;
    }

    // The catalog argument is always null. The owner is passed as given, so callers always supply
    // one. tableLength lets a test pass "" with length 0 as the table pattern. A null types
    // pointer is passed on as null.
    SQLRETURN Tables(const char* owner, const char* table, const char* types,
                     SQLSMALLINT tableLength = SQL_NTS) {
        return SQLTables(stmt, nullptr, 0, Text(owner), SQL_NTS, Text(table), tableLength,
                         types == nullptr ? nullptr : Text(types), SQL_NTS);
    }

    // A null owner is passed on as a null schema. The table's length is given as its byte count
    // instead of SQL_NTS. For example, "back\\slash" in C++ is the 10 bytes b,a,c,k,\,s,l,a,s,h.
    SQLRETURN PrimaryKeys(const std::string* owner, const std::string& table) {
        return SQLPrimaryKeys(stmt, nullptr, 0, owner == nullptr ? nullptr : Text(*owner), SQL_NTS,
                              Text(table), static_cast<SQLSMALLINT>(table.size()));
    }

    // s1 and s2 are set once in SetUpTestSuite and read by every test and by TearDownTestSuite.
    static std::string s1;
    static std::string s2;
    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

std::string CatalogTest::s1;
std::string CatalogTest::s2;

TEST_F(CatalogTest, TableTypesAndEmptyPatterns) {
    struct Case {
        const char* types;
        std::vector<std::string> names;
    };
    // These are the six tables of s1. all adds the view. Its position does not matter, because
    // both lists are sorted before they are compared.
    const std::vector<std::string> tables = {"back\\slash", "keyless",     "odd\x01name",
                                             "orderXitems", "order_items", "x' OR 't'='t"};
    std::vector<std::string> all = tables;
    all.insert(all.begin() + 2, "items_view");
    // Null types and "SYSTEM TABLE" are expected to give the tables only. "VIEW" gives only the
    // view. "%", the quoted list and "" give tables and view.
    const Case cases[] = {
        {nullptr, tables},        {"VIEW", {"items_view"}}, {"%", all},
        {"SYSTEM TABLE", tables}, {"'TABLE','VIEW'", all},  {"", all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.types == nullptr ? "(null)" : c.types);
        // The table pattern is "" with length 0, and every case expects rows back.
        ASSERT_TRUE(Succeeded(Tables(s1.c_str(), "", c.types, 0), SQL_HANDLE_STMT, stmt));
        const std::vector<Row> rows = FetchAll();
        std::vector<std::string> names = Column(rows, 2);
        // Both lists are sorted, so the result's row order does not matter here.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        for (const Row& row : rows) {
            EXPECT_FALSE(row[0].has_value());  // no qualifiers
            EXPECT_EQ(row[1], s1);
        }
    }
    // The pattern follows LIKE: _ matches any one character.
    ASSERT_TRUE(Succeeded(Tables(s1.c_str(), "order_items", nullptr), SQL_HANDLE_STMT, stmt));
    // Here the returned order is compared directly. In byte order 'X' (0x58) precedes '_' (0x5F).
    EXPECT_EQ(Column(FetchAll(), 2), (std::vector<std::string>{"orderXitems", "order_items"}));
}

// Quotes and backslashes in arguments mean themselves, with standard_conforming_strings on or
// off, and a name holding a framing byte is matched exactly and shown with '?'.
TEST_F(CatalogTest, HostileArgumentsMeanThemselves) {
    // SET changes the session of this test's connection only. TearDown resets it before the
    // connection is released.
    for (const char* setting : {"on", "off"}) {
        SCOPED_TRACE(setting);
        ASSERT_TRUE(Succeeded(
            SQLExecDirect(stmt, Text(std::string("SET standard_conforming_strings = ") + setting),
                          SQL_NTS),
            SQL_HANDLE_STMT, stmt));
        // The cursor of the SET is closed before the handle is reused for catalog calls.
        SQLFreeStmt(stmt, SQL_CLOSE);
        struct Case {
            std::string table;
            std::vector<std::string> keyColumns;
        };
        // Each real name is paired with look-alikes that must match nothing. The look-alikes are
        // doubled quotes, a doubled backslash, an injected OR clause, and '?' in place of the
        // control byte. Only the exact names give their key column k.
        const Case cases[] = {
            {"x' OR 't'='t", {"k"}}, {"x'' OR ''t''=''t", {}},       {"back\\slash", {"k"}},
            {"back\\\\slash", {}},   {"order_items' OR '1'='1", {}}, {"odd\x01name", {"k"}},
            {"odd?name", {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.table);
            ASSERT_TRUE(Succeeded(PrimaryKeys(&s1, c.table), SQL_HANDLE_STMT, stmt));
            // Index 3 is COLUMN_NAME in the SQLPrimaryKeys result.
            EXPECT_EQ(Column(FetchAll(), 3), c.keyColumns);
        }
        ASSERT_TRUE(Succeeded(Tables(s1.c_str(), "x' OR 't'='t", nullptr), SQL_HANDLE_STMT, stmt));
        EXPECT_EQ(Column(FetchAll(), 2), std::vector<std::string>{"x' OR 't'='t"});
        // In a pattern the backslash escapes: "back\\slash" is the name with one backslash.
        ASSERT_TRUE(Succeeded(Tables(s1.c_str(), "back\\\\slash", nullptr), SQL_HANDLE_STMT, stmt));
        EXPECT_EQ(Column(FetchAll(), 2), std::vector<std::string>{"back\\slash"});
    }
}

TEST_F(CatalogTest, ColumnsAgreeWithTheDescriptionOfAQuery) {
    // The pattern's escaped _ keeps orderXitems out.
    ASSERT_TRUE(Succeeded(
        SQLColumns(stmt, nullptr, 0, Text(s1), SQL_NTS, Text("order\\_items"), SQL_NTS, nullptr, 0),
        SQL_HANDLE_STMT, stmt));
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    // Twelve result columns are expected, ending with REMARKS at index 11.
    EXPECT_EQ(count, 12);
    const std::vector<Row> rows = FetchAll();
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(Column(rows, 3), (std::vector<std::string>{"id", "code", "payload", "stamp"}));
    // Index 4 is DATA_TYPE: 4 is SQL_INTEGER, 12 SQL_VARCHAR, -4 SQL_LONGVARBINARY, and 11 the
    // ODBC 2 SQL_TIMESTAMP.
    EXPECT_EQ(Column(rows, 4), (std::vector<std::string>{"4", "12", "-4", "11"}));
    EXPECT_EQ(rows[0][7], "4");  // LENGTH of an int4
    for (const Row& row : rows) {
        EXPECT_FALSE(row[11].has_value());  // REMARKS
        // value() throws std::bad_optional_access on a NULL length, and std::stol throws on
        // non-numeric text. Either way the test fails.
        EXPECT_GE(std::stol(row[7].value()), 0) << *row[3];
    }
    // Index 10 is NULLABLE: 0 (SQL_NO_NULLS) for the key column id, 1 (SQL_NULLABLE) for payload.
    EXPECT_EQ(rows[0][10], "0");  // key columns are NOT NULL
    EXPECT_EQ(rows[2][10], "1");

    // The same columns described as a query's result: same SQL type and size.
    ASSERT_TRUE(Succeeded(
        SQLExecDirect(stmt, Text("SELECT id, code, payload, stamp FROM " + s1 + ".order_items"),
                      SQL_NTS),
        SQL_HANDLE_STMT, stmt));
    // Column c of the query is compared with row c-1 of SQLColumns. DATA_TYPE is at index 4 and
    // COLUMN_SIZE at index 6. For example, stamp describes as SQL_TYPE_TIMESTAMP (93), is mapped
    // to 11, and matches "11".
    for (SQLUSMALLINT c = 1; c <= 4; ++c) {
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, c, nullptr, 0, nullptr, &type, &size, nullptr, nullptr),
                  SQL_SUCCESS);
        // The Driver Manager reports the datetime types of a query to an ODBC 3 application
        // with their ODBC 3 numbers.
        if (type == SQL_TYPE_TIMESTAMP) type = SQL_TIMESTAMP;
        EXPECT_EQ(std::to_string(type), rows[c - 1][4]) << c;
        EXPECT_EQ(std::to_string(size), rows[c - 1][6]) << c;
    }
}

TEST_F(CatalogTest, EmptyResultsAndTheHandleServesAQueryAfterwards) {
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer. The schema is passed in and
        // may be ignored.
        SQLRETURN (*call)(SQLHSTMT, const std::string&);
        SQLSMALLINT columns;
    };
    // Each call is expected to produce an empty result with the stated column count: 12, 6, 13, 8
    // and 15.
    const Case cases[] = {
        {"columns of no table",
         [](SQLHSTMT h, const std::string& s) {
             return SQLColumns(h, nullptr, 0, Text(s), SQL_NTS, Text("no_such"), SQL_NTS, nullptr,
                               0);
         },
         12},
        {"keys of a keyless table",
         [](SQLHSTMT h, const std::string&) {
             return SQLPrimaryKeys(h, nullptr, 0, nullptr, 0, Text("keyless"), SQL_NTS);
         },
         6},
        {"statistics",
         [](SQLHSTMT h, const std::string& s) {
             return SQLStatistics(h, nullptr, 0, Text(s), SQL_NTS, Text("order_items"), SQL_NTS,
                                  SQL_INDEX_ALL, SQL_QUICK);
         },
         13},
        {"row version columns",
         [](SQLHSTMT h, const std::string& s) {
             return SQLSpecialColumns(h, SQL_ROWVER, nullptr, 0, Text(s), SQL_NTS,
                                      Text("order_items"), SQL_NTS, SQL_SCOPE_SESSION,
                                      SQL_NULLABLE);
         },
         8},
        {"an unknown type", [](SQLHSTMT h, const std::string&) { return SQLGetTypeInfo(h, 77); },
         15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every call receives s1. The primary-key and type-info cases ignore it.
        ASSERT_TRUE(Succeeded(c.call(stmt, s1), SQL_HANDLE_STMT, stmt));
        SQLSMALLINT count = 0;
        EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, c.columns);
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
        // The same handle runs an ordinary query next, without closing it first.
        ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text("SELECT 7, NULL::int4"), SQL_NTS),
                              SQL_HANDLE_STMT, stmt));
        const std::vector<Row> rows = FetchAll();
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0][0], "7");
        // NULL::int4 comes back as nullopt, not as empty text.
        EXPECT_FALSE(rows[0][1].has_value());
    }
}

TEST_F(CatalogTest, PrimaryKeysMatchExactlyAndTheCacheKeepsOneEntryPerName) {
    ASSERT_TRUE(Succeeded(PrimaryKeys(&s1, "order_items"), SQL_HANDLE_STMT, stmt));
    std::vector<Row> rows = FetchAll();
    EXPECT_EQ(Column(rows, 3), (std::vector<std::string>{"id", "code"}));
    // Index 4 is KEY_SEQ. It gives id before code, the order of the PRIMARY KEY clause.
    EXPECT_EQ(Column(rows, 4), (std::vector<std::string>{"1", "2"}));
    // Only order_items is named. orderXitems, which a LIKE pattern would also match, does not
    // appear.
    EXPECT_EQ(Column(rows, 2), (std::vector<std::string>{"order_items", "order_items"}));

    // Without an owner the answer is kept: a later change of the key is not seen by name only.
    const std::string table = UniqueObjectName("pk_cached");
    // ASSERT inside the lambda returns from the lambda only, not from the test.
    auto run = [&](const std::string& sql) {
        ASSERT_TRUE(Succeeded(SQLExecDirect(stmt, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt));
        SQLFreeStmt(stmt, SQL_CLOSE);
    };
    // The constraint is named so the ALTER below can drop it by name.
    run("CREATE TABLE " + s1 + "." + table + " (a int4 CONSTRAINT " + table +
        "_pk PRIMARY KEY, b int4)");
    ASSERT_TRUE(Succeeded(PrimaryKeys(nullptr, table), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(Column(FetchAll(), 3), std::vector<std::string>{"a"});
    // The key moves from column a to column b.
    run("ALTER TABLE " + s1 + "." + table + " DROP CONSTRAINT " + table +
        "_pk, ADD PRIMARY KEY (b)");
    ASSERT_TRUE(Succeeded(PrimaryKeys(nullptr, table), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(Column(FetchAll(), 3), std::vector<std::string>{"a"});  // cached
    ASSERT_TRUE(Succeeded(PrimaryKeys(&s1, table), SQL_HANDLE_STMT, stmt));
    EXPECT_EQ(Column(FetchAll(), 3), std::vector<std::string>{"b"});  // with an owner: asked

    // A keyless table is asked again each time, and its entry is replaced, not added.
    auto* connection = static_cast<Connection*>(odbc.DriverConnection());
    ASSERT_TRUE(Succeeded(PrimaryKeys(nullptr, "keyless"), SQL_HANDLE_STMT, stmt));
    EXPECT_TRUE(FetchAll().empty());
    // This is the baseline after the first keyless lookup. Three more lookups must leave the count
    // unchanged.
    const size_t entries = connection->CachedPrimaryKeyCount();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Succeeded(PrimaryKeys(nullptr, "keyless"), SQL_HANDLE_STMT, stmt));
        EXPECT_TRUE(FetchAll().empty());
    }
    EXPECT_EQ(connection->CachedPrimaryKeyCount(), entries);
}

TEST_F(CatalogTest, ForeignKeysAcrossSchemas) {
    ASSERT_TRUE(Succeeded(SQLForeignKeys(stmt, nullptr, 0, Text(s1), SQL_NTS, Text("order_items"),
                                         SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0),
                          SQL_HANDLE_STMT, stmt));
    const std::vector<Row> rows = FetchAll();
    ASSERT_EQ(rows.size(), 2U);
    // Indices: 1 PKTABLE_SCHEM, 2 PKTABLE_NAME, 5 FKTABLE_SCHEM, 6 FKTABLE_NAME, 8 KEY_SEQ (1 then
    // 2), 10 DELETE_RULE.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][1], s1);
        EXPECT_EQ(rows[i][2], "order_items");
        EXPECT_EQ(rows[i][5], s2);
        EXPECT_EQ(rows[i][6], "lines");
        EXPECT_EQ(rows[i][8], std::to_string(i + 1));
        EXPECT_EQ(rows[i][10], "0");  // ON DELETE CASCADE
    }
    // PKCOLUMN_NAME (index 3) and FKCOLUMN_NAME (index 7) pair up row by row: id with item, code
    // with item_code.
    EXPECT_EQ(Column(rows, 3), (std::vector<std::string>{"id", "code"}));
    EXPECT_EQ(Column(rows, 7), (std::vector<std::string>{"item", "item_code"}));
    // Names are matched exactly: the other table whose name LIKE would match has none.
    ASSERT_TRUE(Succeeded(SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, Text("order_items"), SQL_NTS,
                                         nullptr, 0, Text(s2), SQL_NTS, Text("l_nes"), SQL_NTS),
                          SQL_HANDLE_STMT, stmt));
    EXPECT_TRUE(FetchAll().empty());
}

TEST_F(CatalogTest, TypeInfoGivesThePreferredTypeFirst) {
    struct Case {
        SQLSMALLINT asked;
        std::string firstName;
        std::string dataType;
    };
    // Each case gives the type asked for, the TYPE_NAME expected first, and the DATA_TYPE every
    // row must carry. SQL_WVARCHAR is answered with varchar and 12. SQL_TYPE_TIMESTAMP and
    // SQL_TYPE_DATE are answered with 11 and 9.
    const Case cases[] = {
        {SQL_INTEGER, "int4", "4"},
        {SQL_CHAR, "bpchar", "1"},
        {SQL_BIT, "bool", "-7"},
        {SQL_LONGVARCHAR, "text", "-1"},
        {SQL_TYPE_TIMESTAMP, "timestamp", "11"},
        {SQL_WVARCHAR, "varchar", "12"},
        {SQL_TYPE_DATE, "date", "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        ASSERT_TRUE(Succeeded(SQLGetTypeInfo(stmt, c.asked), SQL_HANDLE_STMT, stmt));
        const std::vector<Row> rows = FetchAll();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0][0], c.firstName);
        for (const Row& row : rows) EXPECT_EQ(row[1], c.dataType);
    }
    // The full list must hold at least 15 rows, ordered by DATA_TYPE without decreasing.
    ASSERT_TRUE(Succeeded(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_HANDLE_STMT, stmt));
    const std::vector<Row> rows = FetchAll();
    ASSERT_GE(rows.size(), 15U);
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_LE(std::stoi(*rows[i - 1][1]), std::stoi(*rows[i][1]));
    }
}

TEST_F(CatalogTest, BestRowIdIsThePrimaryKeyOrTheRowPosition) {
    struct Case {
        const char* table;
        std::vector<Row> rows;
    };
    // Row fields: SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH,
    // DECIMAL_DIGITS, PSEUDO_COLUMN. Key columns come with scope 2 (session) and pseudo 1 (not
    // pseudo). ctid comes with scope 0 (current row) and pseudo 2. The view and the missing table
    // give no rows.
    const Case cases[] = {
        {"order_items",
         {{"2", "id", "4", "int4", "10", "4", "0", "1"},
          {"2", "code", "12", "varchar", "", "", "0", "1"}}},
        {"keyless", {{"0", "ctid", "12", "tid", "255", "255", "0", "2"}}},
        {"items_view", {}},
        {"no_such", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        ASSERT_TRUE(
            Succeeded(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, Text(s1), SQL_NTS,
                                        Text(c.table), SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE),
                      SQL_HANDLE_STMT, stmt));
        std::vector<Row> rows = FetchAll();
        // The sizes must match before c.rows[i] is indexed. Every expected value is set, so the ->
        // below never dereferences nullopt.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            for (size_t v = 0; v < 8; ++v) {
                if (c.rows[i][v]->empty()) continue;  // depends on the client encoding
                EXPECT_EQ(rows[i][v], c.rows[i][v]) << i << "," << v;
            }
        }
    }
}

TEST_F(CatalogTest, UnsupportedFunctionsFailAndAreNotReported) {
    // Both calls fail outright on the open handle.
    EXPECT_EQ(SQLProcedures(stmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    struct Case {
        SQLUSMALLINT function;
        SQLUSMALLINT reported;
    };
    for (const Case& c : {Case{SQL_API_SQLTABLES, 1}, Case{SQL_API_SQLCOLUMNS, 1},
                          Case{SQL_API_SQLGETTYPEINFO, 1}, Case{SQL_API_SQLSPECIALCOLUMNS, 1},
                          Case{SQL_API_SQLSTATISTICS, 1}, Case{SQL_API_SQLPRIMARYKEYS, 1},
                          Case{SQL_API_SQLFOREIGNKEYS, 1}, Case{SQL_API_SQLPROCEDURES, 0},
                          Case{SQL_API_SQLCOLUMNPRIVILEGES, 0}, Case{SQL_API_SQLSETPOS, 1}}) {
        // 99 is neither 0 nor 1, so an answer the driver never writes shows as a mismatch.
        SQLUSMALLINT exists = 99;
        // SQLGetFunctions is asked on the connection handle, not the statement.
        ASSERT_EQ(SQLGetFunctions(odbc.dbc, c.function, &exists), SQL_SUCCESS);
        EXPECT_EQ(exists, c.reported) << c.function;
    }
}

}  // namespace
}  // namespace quill
