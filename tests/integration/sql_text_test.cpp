// What the driver does to SQL text before the server sees it, observed through the Driver
// Manager: which question marks are parameter markers and which escape clauses are translated
// into what.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "odbc_session.h"
#include "types/scalar_functions.h"

namespace quill::testing {
namespace {

// Every test gets its own connection, one statement handle shared by all helpers, and a fresh
// table with columns id, a and b; each helper closes the cursor before using the handle, so calls
// can follow one another in any order.
class SqlTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(odbc.Connect());
        stmt = odbc.NewStatement();
        ASSERT_NE(stmt, nullptr);
        // ExecuteWithOneParameter puts this name where its SQL text says T.
        table = UniqueObjectName("sql_text");
        ExecOk("CREATE TABLE " + table + " (id int, a text, b text)");
    }

    void TearDown() override {
        // The server connection goes back to the pool with the server's defaults.
        SQLFreeStmt(stmt, SQL_CLOSE);
        // A test that turns standard_conforming_strings off and then stops on a failed assertion
        // would otherwise leave it off.
        ExecOk("RESET standard_conforming_strings");
        ExecOk("DROP TABLE IF EXISTS " + table);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    void ExecOk(const std::string& sql) {
        // SQLExecDirect fails with an invalid cursor state while a result set is still open, so
        // every execution starts by closing it.
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_TRUE(Succeeded(SQLExecDirect(stmt, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt))
            << sql;
    }

    // The first column of each row of a query, rows separated by "|" ("<NULL>" for NULL), with
    // `values` bound in order as character parameters.
    std::string Column(const std::string& sql, const std::vector<std::string>& values = {}) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        // Clears bindings from an earlier call so that they cannot feed this statement's markers.
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        // SQLBindParameter keeps pointers to these lengths and to the value bytes and reads them
        // only during SQLExecDirect, so both must outlive the execute; explicit lengths mean no
        // terminating NUL is needed.
        std::vector<SQLLEN> lengths(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            lengths[i] = static_cast<SQLLEN>(values[i].size());
            // Column size and buffer length are 0 because each length comes from lengths[i]; for
            // example, {"b", "abcb", "3"} binds three VARCHAR parameters with lengths 1, 4 and 1.
            SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                             SQL_VARCHAR, 0, 0, const_cast<char*>(values[i].data()), 0,
                             &lengths[i]);
        }
        const SQLRETURN rc = SQLExecDirect(stmt, Text(sql), SQL_NTS);
        // Bindings are cleared before the early return below, so no later statement on this handle
        // points into `values` after it is gone.
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        // A failure returns text that holds the query, so EXPECT_EQ shows which query failed
        // instead of an empty result that could look like zero rows.
        if (!Succeeded(rc, SQL_HANDLE_STMT, stmt)) return "<failed: " + sql + ">";
        std::string out;
        // The loop ends at SQL_NO_DATA, and equally at any warning or error from SQLFetch.
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            // Values longer than 255 characters come back cut to fit this buffer.
            char value[256] = {};
            SQLLEN length = 0;
            SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &length);
            if (!out.empty()) out += "|";
            // Three rows 1, 2 and 3 give "1|2|3"; a NULL row in the middle gives "1|<NULL>|3".
            out += length == SQL_NULL_DATA ? "<NULL>" : value;
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        return out;
    }

    // Prepares `sql` (which names the table as T), checks it has one parameter, and executes it
    // with `value` bound to that parameter.
    void ExecuteWithOneParameter(std::string sql, const std::string& value) {
        SCOPED_TRACE(sql);
        // The text must contain " T " with spaces on both sides; otherwise find returns npos and
        // replace throws std::out_of_range.
        sql.replace(sql.find(" T "), 3, " " + table + " ");
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_TRUE(Succeeded(SQLPrepare(stmt, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt));
        // Starts at -1 so that a count which is never written fails the check below.
        SQLSMALLINT params = -1;
        ASSERT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS);
        // Exactly one marker proves that every question mark inside quotes, comments or dollar
        // quoting was left alone.
        EXPECT_EQ(params, 1);
        SQLLEN length = static_cast<SQLLEN>(value.size());
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0,
                                   const_cast<char*>(value.data()), 0, &length),
                  SQL_SUCCESS);
        EXPECT_TRUE(Succeeded(SQLExecute(stmt), SQL_HANDLE_STMT, stmt));
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }

    OdbcConnection odbc;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::string table;
};

TEST_F(SqlTextTest, QuestionMarksAreMarkersOnlyWhereTheServerSeesPlainSql) {
    const struct {
        const char* sql;
        const char* a;  // what column a must then hold
    } cases[] = {
        {"INSERT INTO T (a, b) VALUES ('C:\\', ?)", "C:\\"},
        {"INSERT INTO T (a, b) -- what?\n VALUES ('x', ?)", "x"},
        {"INSERT INTO T (a, b) /* ? /* ? */ ? */ VALUES ('x', ?)", "x"},
        {"INSERT INTO T (a, b) VALUES ($$?$$, ?)", "?"},
        {"INSERT INTO T (a, b) VALUES ($q$ '? $q$, ?)", " '? "},
        {"INSERT INTO T (a, b) VALUES (E'it\\'s?', ?)", "it's?"},
        {"INSERT INTO T (\"a\", b) VALUES ('?''?', ?)", "?'?"},
    };
    for (const auto& c : cases) {
        ExecuteWithOneParameter(c.sql, "param");
        // For the first case the row reads "C:\/param".
        EXPECT_EQ(Column("SELECT a || '/' || b FROM " + table), std::string(c.a) + "/param")
            << c.sql;
        // Emptying the table means each case reads only its own row.
        ExecOk("DELETE FROM " + table);
    }
}

TEST_F(SqlTextTest, BackslashesFollowTheServersSettingAfterItChanges) {
    ExecOk("SET standard_conforming_strings = off");
    // With the setting off, \' escapes the quote, so the literal holds it's? and only the final ?
    // is a marker.
    ExecuteWithOneParameter("INSERT INTO T (a, b) VALUES ('it\\'s?', ?)", "param");
    ExecOk("RESET standard_conforming_strings");
    // After RESET the backslash is plain again and the quote that follows it closes 'C:\'.
    ExecuteWithOneParameter("INSERT INTO T (a, b) VALUES ('C:\\', ?)", "param");
    EXPECT_EQ(Column("SELECT a || '/' || b FROM " + table + " ORDER BY a"),
              "C:\\/param|it's?/param");
}

TEST_F(SqlTextTest, EscapeClausesOnlyInPlainSqlAndOnlyWhenClosed) {
    // Escape clauses inside dollar quotes, string literals and comments reach the server as plain
    // text and come back unchanged.
    EXPECT_EQ(Column("SELECT $${d '2020-01-01'}$$"), "{d '2020-01-01'}");
    EXPECT_EQ(Column("SELECT '{d ''2020-01-01''}' -- {d '2020-01-01'}"), "{d '2020-01-01'}");
    // The {d} clause is translated and cast to text, while the {t} clause in the comment is left
    // as written.
    EXPECT_EQ(Column("SELECT {d '2020-01-01'}::text /* {t '1'} */"), "2020-01-01");

    // A clause opened in a comment and never closed leaves the rest of the text as it stands.
    ExecOk("INSERT INTO " + table + " (id) VALUES (1), (2)");
    // The newline ends the line comment, so WHERE id = 1 still applies and only row 1 is deleted.
    ExecOk("DELETE FROM " + table + " -- older than {ts 'yyyy-mm-dd'\nWHERE id = 1");
    EXPECT_EQ(Column("SELECT id FROM " + table), "2");
    // Outside a comment the server reports it.
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(
        SQLExecDirect(stmt, Text("DELETE FROM " + table + " WHERE {ts '2020-01-01' "), SQL_NTS),
        SQL_ERROR);
    // The failed statement deleted nothing, so row 2 is still there.
    EXPECT_EQ(Column("SELECT id FROM " + table), "2");
}

// Every scalar function SQLGetInfo advertises, run on the server; every entry of the driver's
// table has a case here.
TEST_F(SqlTextTest, EveryAdvertisedScalarFunctionRunsOnTheServer) {
    // The expected results of DATABASE() and USER() come from the PGDATABASE and PGUSER
    // environment values.
    const std::string database = EnvValue("PGDATABASE");
    const std::string user = EnvValue("PGUSER");
    const struct {
        const char* name;
        int arguments;
        std::string expression;
        std::string result;
    } cases[] = {
        {"ASCII", 1, "{fn ASCII('A')}", "65"},
        {"CHAR", 1, "{fn CHAR(65)}", "A"},
        {"CONCAT", 2, "{fn CONCAT('ab', 'cd')}", "abcd"},
        {"INSERT", 4, "{fn INSERT('abcdef', 2, 3, 'XY')}", "aXYef"},
        {"LCASE", 1, "{fn LCASE('AbC')}", "abc"},
        {"LEFT", 2, "{fn LEFT('abcdef', 2)}", "ab"},
        {"LENGTH", 1, "{fn LENGTH('abc  ')}", "3"},
        {"LOCATE", 2, "{fn LOCATE('b', 'abcb')}", "2"},
        {"LOCATE", 3, "{fn LOCATE('b', 'abcb', 3)} || ' ' || {fn LOCATE('x', 'abcb', 2)}", "4 0"},
        {"LTRIM", 1, "{fn LTRIM('  ab ')} || '|'", "ab |"},
        {"REPEAT", 2, "{fn REPEAT('ab', 3)}", "ababab"},
        {"REPLACE", 3, "{fn REPLACE('abcabc', 'b', 'X')}", "aXcaXc"},
        {"RIGHT", 2, "{fn RIGHT('abcdef', 2)}", "ef"},
        {"RTRIM", 1, "'|' || {fn RTRIM(' ab  ')} || '|'", "| ab|"},
        {"SPACE", 1, "'[' || {fn SPACE(3)} || ']'", "[   ]"},
        {"SUBSTRING", 3, "{fn SUBSTRING('abcdef', 2, 3)}", "bcd"},
        {"UCASE", 1, "{fn UCASE('abc')}", "ABC"},
        {"ABS", 1, "{fn ABS(-2)}", "2"},
        {"ACOS", 1, "{fn ACOS(1)}", "0"},
        {"ASIN", 1, "{fn ASIN(0)}", "0"},
        {"ATAN", 1, "{fn ATAN(0)}", "0"},
        {"ATAN2", 2, "{fn ROUND({fn ATAN2(0, 1)}, 4)} || ' ' || {fn ATAN2(1, 0)}", "1.5708 0"},
        {"CEILING", 1, "{fn CEILING(1.2)}", "2"},
        {"COS", 1, "{fn COS(0)}", "1"},
        {"COT", 1, "{fn ROUND({fn COT(1)}, 4)}", "0.6421"},
        {"DEGREES", 1, "{fn DEGREES({fn PI()})}", "180"},
        {"EXP", 1, "{fn EXP(0)}", "1"},
        {"FLOOR", 1, "{fn FLOOR(1.8)}", "1"},
        {"LOG", 1, "{fn ROUND({fn LOG(10)}, 4)}", "2.3026"},
        {"LOG10", 1, "{fn LOG10(100)}", "2"},
        {"MOD", 2, "{fn MOD(7, 3)}", "1"},
        {"PI", 0, "{fn ROUND({fn PI()}, 4)}", "3.1416"},
        {"POWER", 2, "{fn POWER(2, 10)}", "1024"},
        {"RADIANS", 1, "{fn ROUND({fn RADIANS(180)}, 4)}", "3.1416"},
        {"ROUND", 2, "{fn ROUND(2.567, 2)} || ' ' || {fn ROUND(CAST(2.5 AS float8), 0)}", "2.57 3"},
        {"SIGN", 1, "{fn SIGN(-3)}", "-1"},
        {"SIN", 1, "{fn SIN(0)}", "0"},
        {"SQRT", 1, "{fn SQRT(16)}", "4"},
        {"TAN", 1, "{fn TAN(0)}", "0"},
        {"TRUNCATE", 2, "{fn TRUNCATE(2.567, 2)}", "2.56"},
        {"CURDATE", 0, "CASE WHEN {fn CURDATE()} = current_date THEN 'today' END", "today"},
        {"CURTIME", 0, "CASE WHEN {fn CURTIME()} = localtime(0) THEN 'now' END", "now"},
        {"NOW", 0, "CASE WHEN {fn NOW()} = localtimestamp THEN 'now' END", "now"},
        {"DAYNAME", 1, "{fn DAYNAME({d '2020-03-04'})}", "Wednesday"},
        {"MONTHNAME", 1, "{fn MONTHNAME({ts '2020-03-04 10:11:12'})}", "March"},
        {"DAYOFMONTH", 1, "{fn DAYOFMONTH({d '2020-03-04'})}", "4"},
        {"DAYOFWEEK", 1, "{fn DAYOFWEEK({d '2020-03-04'})} * 10", "40"},
        {"DAYOFYEAR", 1, "{fn DAYOFYEAR({d '2020-03-04'})}", "64"},
        {"MONTH", 1, "{fn MONTH({d '2020-03-04'})}", "3"},
        {"QUARTER", 1, "{fn QUARTER({d '2020-12-31'})}", "4"},
        {"WEEK", 1, "{fn WEEK({d '2020-01-07'})} || ' ' || {fn WEEK({d '2020-01-08'})}", "1 2"},
        {"YEAR", 1, "{fn YEAR({ts '2020-03-04 10:11:12'})}", "2020"},
        {"HOUR", 1, "{fn HOUR({t '10:11:12'})} || ' ' || {fn HOUR({ts '2020-03-04 23:11:12'})}",
         "10 23"},
        {"MINUTE", 1, "{fn MINUTE({t '10:11:12'})}", "11"},
        {"SECOND", 1, "{fn SECOND({t '10:11:12.9'})}", "12"},
        {"DATABASE", 0, "{fn DATABASE()}", database},
        {"IFNULL", 2, "{fn IFNULL(NULL, 'x')} || {fn IFNULL('y', 'x')}", "xy"},
        {"USER", 0, "{fn USER()}", user},
    };
    // A table entry counts as covered only when a case matches both its name and its argument
    // count, so a function added to the table without a case makes this test fail.
    for (const ScalarFunction& f : kScalarFunctions) {
        bool tested = false;
        for (const auto& c : cases)
            tested = tested || (f.name == c.name && f.arguments == c.arguments);
        EXPECT_TRUE(tested) << f.name << " with " << f.arguments << " arguments has no case";
    }
    // Worked values from the cases: 2020-03-04 is a Wednesday and DAYOFWEEK gives 4, so the
    // expression yields 40; 7 January is in week 1 and 8 January in week 2; SECOND of 12.9 gives
    // 12.
    for (const auto& c : cases) {
        EXPECT_EQ(Column("SELECT " + c.expression), c.result) << c.expression;
    }
}

// Functions whose PostgreSQL form takes the arguments in another order, or one twice, keep
// the parameter markers in the application's order.
TEST_F(SqlTextTest, MarkersKeepTheirOrderInsideFunctions) {
    // LOCATE searches "abcb" for "b" starting at position 3 and finds it at 4, which holds only if
    // the markers stay bound as b, abcb, 3.
    EXPECT_EQ(Column("SELECT {fn LOCATE(?, ?, ?)}", {"b", "abcb", "3"}), "4");
    EXPECT_EQ(Column("SELECT {fn INSERT(?, ?, ?, ?)}", {"abcdef", "2", "3", "XY"}), "aXYef");
    // The nested UCASE clause gets the second marker, "b", which gives "aB".
    EXPECT_EQ(Column("SELECT {fn CONCAT(?, {fn UCASE(?)})}", {"a", "b"}), "aB");
}

TEST_F(SqlTextTest, OuterJoinsLikeEscapesAndCalls) {
    // Both rows of a are kept and one of them finds a match, so count(b.y) is 1 and count(*) is 2.
    EXPECT_EQ(Column("SELECT count(b.y) || '/' || count(*) FROM {oj (VALUES (1), (2)) AS a(x) "
                     "LEFT OUTER JOIN (VALUES (1)) AS b(y) ON a.x = b.y}"),
              "1/2");
    // With backslash as the escape, the pattern matches only a literal percent sign: 'a%b' gives
    // yes and 'axb' gives no.
    EXPECT_EQ(Column("SELECT CASE WHEN 'a%b' LIKE 'a\\%b' {escape '\\'} THEN 'yes' END || "
                     "CASE WHEN 'axb' LIKE 'a\\%b' {escape '\\'} THEN 'yes' ELSE 'no' END"),
              "yesno");

    const std::string function = UniqueObjectName("sql_text_fn");
    ExecOk("CREATE FUNCTION " + function +
           "(n int) RETURNS TABLE (i int) LANGUAGE sql AS 'SELECT generate_series(1, n)'");
    // The marker is bound as "3", so the function returns the rows 1, 2 and 3.
    EXPECT_EQ(Column("{call " + function + "(?)}", {"3"}), "1|2|3");
    // The keyword is matched regardless of case, and spaces inside the braces are allowed.
    EXPECT_EQ(Column("{ CALL " + function + "(2) }"), "1|2");
    ExecOk("DROP FUNCTION " + function + "(int)");

    // Nothing can receive a returned value: the clause reaches the server as written.
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(SQLExecDirect(stmt, Text("{? = call abs(-1)}"), SQL_NTS), SQL_ERROR);
}

TEST_F(SqlTextTest, GetInfoAdvertisesWhatIsTranslated) {
    for (SQLUSMALLINT type : {SQL_STRING_FUNCTIONS, SQL_NUMERIC_FUNCTIONS, SQL_TIMEDATE_FUNCTIONS,
                              SQL_SYSTEM_FUNCTIONS, SQL_CONVERT_FUNCTIONS}) {
        // Starts with every bit set so that a mask which is never written does not pass by
        // accident.
        SQLUINTEGER mask = 0xFFFFFFFF;
        ASSERT_EQ(SQLGetInfo(odbc.dbc, type, &mask, sizeof mask, nullptr), SQL_SUCCESS);
        EXPECT_EQ(mask, TranslatedFunctions(type)) << type;
    }
    for (SQLUSMALLINT type : {SQL_PROCEDURES, SQL_LIKE_ESCAPE_CLAUSE, SQL_OUTER_JOINS}) {
        // Four bytes are enough for "Y" and its terminating NUL.
        char yes[4] = {};
        ASSERT_EQ(SQLGetInfo(odbc.dbc, type, yes, sizeof yes, nullptr), SQL_SUCCESS);
        EXPECT_STREQ(yes, "Y") << type;
    }
}

}  // namespace
}  // namespace quill::testing
