// Prepare, execute and parameters without a server: the "where current of" scan, what SQLPrepare
// keeps and hands to the remote statement, the parameter record (framing clashes included),
// parameter slots, the data-at-execution walk and the outcome of a remote statement's status.
// The remote statements hang off a server connection record that never talks to a server:
// nothing here gets as far as a server call.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cinttypes>
#include <cstdint>
#include <string>
#include <vector>

#include "connection/connection.h"
#include "driver/handles.h"
#include "frame_test.h"
#include "protocol/zepq_conn.h"
#include "protocol/zepq_stmt.h"
#include "statement/execute_api.h"
#include "statement/execution.h"
#include "statement/parameters.h"
#include "statement/positioned_text.h"
#include "statement/statement.h"

namespace quill {
namespace {

// Gives a string literal the non-const SQLCHAR pointer type the ODBC entry points take; a null
// text stays null, which the missing-text case in the prepare tests relies on.
SQLCHAR* Sql(const char* text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

// Each input is scanned with the standard string rules, and the test checks whether a clause is
// found, which bytes it spans and what cursor name it yields.
TEST(FindCurrentOf, FindsTheClauseAfterTheFirstWhere) {
    struct Case {
        const char* text;
        bool found;
        const char* clause;  // the bytes from "current" to the end of the name
        const char* name;
    };
    // When found is false, the clause and name columns are not compared, so they are left empty.
    const Case cases[] = {
        {"UPDATE t SET a = 1 WHERE CURRENT OF c1", true, "CURRENT OF c1", "c1"},
        {"update t set a=1 where\n\tcurrent  of\tMy_Cur2 and x = 1", true, "current  of\tMy_Cur2",
         "My_Cur2"},
        {"delete from t wHeRe cUrReNt Of x9;", true, "cUrReNt Of x9", "x9"},
        // Quoted parts are not looked at, a doubled quote stays inside.
        {"update t set a = 'where current of c' where current of d", true, "current of d", "d"},
        {"update \"where current of c\" set a = 1 where current of e", true, "current of e", "e"},
        {"select 'it''s where current of c'", false, "", ""},
        {"update t set a = \"x\"\"where current of c\"", false, "", ""},
        // A backslash is an ordinary character of a literal; comments are not looked at and
        // count as white space.
        {"update t set b = '\\' where current of c", true, "current of c", "c"},
        {"update t set a = 1 -- where current of c", false, "", ""},
        {"delete from t where/* x */current/**/of\nc", true, "current/**/of\nc", "c"},
        {"select $$ where current of c $$", false, "", ""},
        // Only the first "where" counts.
        {"update t set a = 1 where x = 1 and current of c", false, "", ""},
        {"select * from t where a in (select b from u where current of c)", false, "", ""},
        // Each word must be followed by white space; the name may be empty.
        {"delete from t where current of", false, "", ""},
        {"delete from t where current of ", true, "current of ", ""},
        {"delete from t where currentof c", false, "", ""},
        {"select 1 where", false, "", ""},
        {"select wherever, somewhere from t where current of c", true, "current of c", "c"},
        {"text ending in a backslash \\", false, "", ""},
        {"", false, "", ""},
    };
    // The span is checked by cutting the input at start for length bytes: in the first case the
    // cut must give "CURRENT OF c1", 13 bytes ending at the last byte of the name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same scan is run on every row; only the backslash check after the loop uses the
        // other string rules.
        const CurrentOfClause clause = FindCurrentOf(c.text, sql::StringRules::kStandard);
        EXPECT_EQ(clause.found, c.found);
        // A clause that is not found has no span or name worth comparing.
        if (!c.found) continue;
        EXPECT_EQ(std::string(c.text).substr(clause.start, clause.length), c.clause);
        EXPECT_EQ(clause.cursorName, c.name);
    }
    // A null text gives not found rather than a read through the pointer.
    EXPECT_FALSE(FindCurrentOf(nullptr, sql::StringRules::kStandard).found);
    // With backslash escapes the backslash takes the closing quote along.
    EXPECT_FALSE(
        FindCurrentOf("update t set b = '\\' where current of c", sql::StringRules::kBackslashEscapes)
            .found);
}

// A connected-looking Connection whose server connection record never reaches a server, and a
// statement on it.
class ExecuteTest : public ::testing::Test {
protected:
    // The connection only has to look connected and point at a zeroed server record, which is
    // enough for the calls under test to get past their connection check. The statement's own
    // pointer doubles as its ODBC handle.
    void SetUp() override {
        connection.connected = true;
        connection.serverConnection = &server;
        stmt = Statement::Allocate(&connection, Statement::kApplicationColumnSlots);
        handle = static_cast<HandleObject*>(stmt);
    }
    void TearDown() override {
        // The statement goes first, while the connection it was allocated on is still wired up as
        // in SetUp.
        Statement::Destroy(stmt);
        // Nothing to give to the pool.
        connection.connected = false;
        connection.serverConnection = nullptr;
    }

    // The length defaults to SQL_NTS, so the text is read up to its terminating zero.
    SQLRETURN Prepare(const char* text, SQLINTEGER length = SQL_NTS) {
        return odbc::SQLPrepare(handle, Sql(text), length);
    }

    std::string PreparedText() const {
        return stmt->remote != nullptr && stmt->remote->preparedText != nullptr
                   ? stmt->remote->preparedText
                   : "<none>";
    }

    // Value-initialized and never opened, so any field the statement code reads starts at zero.
    ZePQconn server{};
    Connection connection;
    Statement* stmt = nullptr;
    SQLHSTMT handle = nullptr;
};

TEST_F(ExecuteTest, PrepareKeepsTheTextAndHandsItToTheRemoteStatement) {
    // The given length cuts the text; markers inside literals are not parameters.
    const char text[] = "SELECT ?, 'a?' FROM t WHERE x = ?TAIL";
    // sizeof counts the terminating zero, so taking 1 and then 4 more drops "TAIL" and ends the
    // text right after the second marker.
    ASSERT_EQ(Prepare(text, static_cast<SQLINTEGER>(sizeof text - 1 - 4)), SQL_SUCCESS);
    // The stored copy is cut at the given length and carries its own terminator.
    EXPECT_STREQ(stmt->sqlText.CStr(), "SELECT ?, 'a?' FROM t WHERE x = ?");
    // With no escapes in the text, the working copy equals what was given.
    EXPECT_STREQ(stmt->workingText.CStr(), stmt->sqlText.CStr());
    EXPECT_TRUE(stmt->prepared);
    ASSERT_NE(stmt->remote, nullptr);
    // Each bare marker becomes " $n " with a space on either side, numbered from 1 in order, while
    // the "?" inside 'a?' is left alone.
    EXPECT_EQ(PreparedText(), "SELECT  $1 , 'a?' FROM t WHERE x =  $2 ");
    // The count matches the numbered markers, so the quoted "?" is not counted.
    EXPECT_EQ(stmt->remote->markerCount, 2);
    EXPECT_EQ(stmt->remote->statementId, -1) << "nothing went to the server";
    EXPECT_FALSE(stmt->diagnostics.hasError);

    // Escapes are rewritten on the way, each time the text is prepared.
    ASSERT_EQ(Prepare("insert into t values ({d '2020-01-02'}, {ts '2020-01-02 03:04:05'}, ?)"),
              SQL_SUCCESS);
    // The {d ...} and {ts ...} escapes become plain quoted literals in the text sent on, and the
    // one marker becomes $1.
    EXPECT_EQ(PreparedText(), "insert into t values ('2020-01-02', '2020-01-02 03:04:05',  $1 )");
    // Only the remote text is rewritten; the working text keeps the escapes as given.
    EXPECT_STREQ(stmt->workingText.CStr(),
                 "insert into t values ({d '2020-01-02'}, {ts '2020-01-02 03:04:05'}, ?)");

    // A clause naming a cursor that no statement carries stays for the server to reject.
    ASSERT_EQ(Prepare("update t set a = 1 where current of nowhere"), SQL_SUCCESS);
    // A text with no markers or escapes reaches the remote statement unchanged.
    EXPECT_EQ(PreparedText(), "update t set a = 1 where current of nowhere");
}

// No text is an error of the call (never a wait for data at execution nobody asked for), and
// the earlier text is gone.
TEST_F(ExecuteTest, PrepareWithoutTextFailsAndLeavesTheStatementUnprepared) {
    struct Case {
        const char* text;
        SQLINTEGER length;
    };
    // The cases are an empty null-terminated text, a zero length, a negative length other than
    // SQL_NTS, and a null pointer.
    const Case cases[] = {{"", SQL_NTS}, {"select 1", 0}, {"select 1", -7}, {nullptr, SQL_NTS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Every case first prepares a good text, so each failure is shown to throw away an earlier
        // prepare and not just find nothing there.
        ASSERT_EQ(Prepare("select 1"), SQL_SUCCESS);
        EXPECT_EQ(odbc::SQLPrepare(handle, Sql(c.text), c.length), SQL_ERROR);
        EXPECT_FALSE(stmt->prepared);
        // Both copies end up null, not merely empty.
        EXPECT_TRUE(stmt->sqlText.IsNull());
        EXPECT_TRUE(stmt->workingText.IsNull());
        EXPECT_TRUE(stmt->diagnostics.hasError);
        // Every case gets the same state, whichever way the text was missing.
        EXPECT_STREQ(stmt->diagnostics.errorState.CStr(), "HY090");
        // So neither a direct execution nor a later SQLExecute runs the earlier text.
        EXPECT_EQ(odbc::SQLExecDirect(handle, Sql(""), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(odbc::SQLExecute(handle), SQL_ERROR);
    }
}

// The failure is posted on the connection, with the statement's diagnostics and prepared flag left
// untouched.
TEST_F(ExecuteTest, PrepareOnAConnectionThatIsNotConnectedFailsOnTheConnection) {
    connection.connected = false;
    EXPECT_EQ(Prepare("select 1"), SQL_ERROR);
    EXPECT_TRUE(connection.diagnostics.hasError);
    EXPECT_STREQ(connection.diagnostics.errorState.CStr(), "HY000");
    // The message is the driver's prefix followed by the reason.
    EXPECT_STREQ(connection.diagnostics.errorMessage.CStr(), "[Velquor Quillbase]Not connected");
    EXPECT_FALSE(stmt->diagnostics.hasError);
    EXPECT_FALSE(stmt->prepared);
}

// Markers in single quotes, in double quotes and after "--" are not counted, so only the bare one
// makes the count 1.
TEST_F(ExecuteTest, NumParamsCountsTheMarkersTheStatementNumbers) {
    SQLSMALLINT count = -1;
    ASSERT_EQ(Prepare("select '?', \"a?\", ? from t -- ?"), SQL_SUCCESS);
    EXPECT_EQ(odbc::SQLNumParams(handle, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(stmt->remote->markerCount, 1);
    // A null output pointer is accepted and the call still succeeds.
    EXPECT_EQ(odbc::SQLNumParams(handle, nullptr), SQL_SUCCESS);
}

// With nothing prepared or bound, the answer is fixed: a character type of size 0 and scale 0
// whose nullability is unknown.
TEST_F(ExecuteTest, DescribeParamAnswersACharacterParameterOfUnknownSize) {
    SQLSMALLINT type = 99, scale = 99, nullable = 99;
    SQLULEN size = 12345;
    EXPECT_EQ(odbc::SQLDescribeParam(handle, 1, &type, &size, &scale, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(scale, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE_UNKNOWN);
    // Null output pointers are each skipped without failing the call.
    EXPECT_EQ(odbc::SQLDescribeParam(handle, 1, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);

    // Asking for two rows of parameters fails, but the statement carries no error record for it.
    SQLULEN row = 7;
    EXPECT_EQ(odbc::SQLParamOptions(handle, 2, &row), SQL_ERROR);
    EXPECT_FALSE(stmt->diagnostics.hasError);
}

// The statement starts with 25 slots. Binding past them grows the capacity to the index plus 5 (30
// gives 35, and 100 gives 110), while index 1 leaves it at 25.
TEST_F(ExecuteTest, BindingGrowsTheSlotsAndRecordsTheServerType) {
    SQLINTEGER value = 0;
    struct Case {
        std::vector<SQLUSMALLINT> binds;
        int32_t capacity;
    };
    // In the last case, binding 1 and then 100 shows that growth follows the highest index bound.
    const Case cases[] = {{{1}, 25}, {{30}, 35}, {{1, 100}, 110}};
    for (const Case& c : cases) {
        // A separate statement for each case, so every case starts from 25 slots.
        Statement* s = Statement::Allocate(&connection, 25);
        for (SQLUSMALLINT ipar : c.binds) {
            ASSERT_EQ(odbc::SQLBindParameter(static_cast<HandleObject*>(s), ipar, SQL_PARAM_INPUT,
                                             SQL_C_LONG, SQL_INTEGER, 0, 0, &value, 0, nullptr),
                      SQL_SUCCESS);
        }
        EXPECT_EQ(s->params.Capacity(), c.capacity);
        ASSERT_NE(s->remote, nullptr);
        // The number of recorded types follows the highest parameter index bound, not how many
        // binds were made.
        EXPECT_EQ(s->remote->typeCount, c.binds.back());
        // The type is stored in network byte order, which is why it is compared through htonl.
        EXPECT_EQ(s->remote->paramTypes[c.binds.back() - 1], htonl(23u));
        Statement::Destroy(s);
    }
    // Parameter numbers start at 1, so index 0 is refused.
    EXPECT_EQ(odbc::SQLBindParameter(handle, 0, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                                     &value, 0, nullptr),
              SQL_ERROR);
}

// Key parameters bound earlier at 1 and 2 move up to 2 and 3 when the application binds slot 1,
// and the statement must be prepared again.
TEST_F(ExecuteTest, ApplicationBindingOverAKeyParameterMovesTheKeysUp) {
    char key1[] = "1", key2[] = "2", text[] = "x";
    ASSERT_EQ(Prepare("update t set a = ? where k1 = ? and k2 = ?"), SQL_SUCCESS);
    // The last argument true marks the binding as a key parameter rather than an application one.
    BindParam(*stmt, 1, key1, SQL_C_CHAR, SQL_INTEGER, 0, 0, nullptr, true);
    BindParam(*stmt, 2, key2, SQL_C_CHAR, SQL_INTEGER, 0, 0, nullptr, true);
    ASSERT_TRUE(stmt->prepared);
    BindParam(*stmt, 1, text, SQL_C_CHAR, SQL_VARCHAR, 0, 0, nullptr, false);
    EXPECT_EQ(stmt->params.Slot(1).buffer, text);
    EXPECT_FALSE(stmt->params.Slot(1).keyParam);
    EXPECT_EQ(stmt->params.Slot(2).buffer, key1);
    EXPECT_TRUE(stmt->params.Slot(2).keyParam);
    EXPECT_EQ(stmt->params.Slot(3).buffer, key2);
    EXPECT_TRUE(stmt->params.Slot(3).keyParam);
    EXPECT_FALSE(stmt->prepared) << "the next execution prepares again";
}

// The record for one parameter bound as SQL_C_CHAR with the given bytes.
struct RecordCase {
    // The bytes bound for the single parameter.
    std::string value;
    std::string inRecord;  // what the record carries between 0x03 and 0x04
    bool framed;           // sent as delayed data by the driver itself
};

TEST_F(ExecuteTest, ValuesThatClashWithTheFramingTravelAsDelayedData) {
    // The single byte the record holds in place of a value whose bytes travel outside the record.
    const std::string elsewhere(1, '\x06');
    const RecordCase cases[] = {
        {"plain", "plain", false},
        {"", "", false},
        {std::string("a\x01") + "b", elsewhere, true},
        {"\x02", elsewhere, true},
        {"x\x03", elsewhere, true},
        {"\x04\x04", elsewhere, true},
        {"\x05", elsewhere, true},
        {"\x06", elsewhere, true},
        {"\x06"
         "abc",
         elsewhere, true},
        // Neither a lone NULL marker nor a leading 0x06: the record carries them as they are.
        {"\x05x", "\x05x", false},
        {"a\x06", "a\x06", false},
        {"\x07\x7f\x80\xff", "\x07\x7f\x80\xff", false},
    };
    // One marker, so each case makes a one-parameter record.
    ASSERT_EQ(Prepare("insert into t values (?)"), SQL_SUCCESS);
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.value));
        std::string buffer = c.value;
        // An explicit length binds embedded control bytes and the empty string exactly, with no
        // stop at a terminator.
        SQLLEN length = static_cast<SQLLEN>(buffer.size());
        BindParam(*stmt, 1, buffer.data(), SQL_C_CHAR, SQL_VARCHAR, 0, 0, &length, false);
        // The clash check alone must agree with what the record shows.
        EXPECT_EQ(ClashesWithFraming(c.value), c.framed);
        ParamRow row;
        // The result is the number of parameters placed in the row.
        ASSERT_EQ(BuildParamRow(*stmt, row), 1);
        // Each value sits between 0x03 and 0x04, and the row is wrapped in 0x01 and 0x02: "plain"
        // gives "\x01\x03plain\x04\x02".
        EXPECT_EQ(row.record, "\x01\x03" + c.inRecord + "\x04\x02");
        // Bytes the driver sends separately do not count as data the application supplies at
        // execution.
        EXPECT_FALSE(row.applicationDelayed);
        EXPECT_FALSE(stmt->params.Slot(1).needsData) << "the application never sees it";
        // Each framed entry pairs the parameter number with its original bytes, which are sent
        // unchanged.
        if (c.framed) {
            ASSERT_EQ(row.framed.size(), 1u);
            EXPECT_EQ(row.framed[0].first, 1);
            EXPECT_EQ(row.framed[0].second, c.value);
        } else {
            EXPECT_TRUE(row.framed.empty());
        }
    }
}

TEST_F(ExecuteTest, ParamRowCarriesNullsAndMarksDataAtExecution) {
    ASSERT_EQ(Prepare("insert into t values (?, ?, ?, ?)"), SQL_SUCCESS);
    SQLINTEGER number = -42;
    char text[] = "abc";
    // Both a plain SQL_DATA_AT_EXEC length and the SQL_LEN_DATA_AT_EXEC(5) form ask for the value
    // at execution.
    SQLLEN nullData = SQL_NULL_DATA, atExec = SQL_DATA_AT_EXEC, lenAtExec = SQL_LEN_DATA_AT_EXEC(5);
    // No length pointer is needed for a fixed-size C type.
    BindParam(*stmt, 1, &number, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, false);
    BindParam(*stmt, 2, text, SQL_C_CHAR, SQL_VARCHAR, 0, 0, &nullData, false);
    BindParam(*stmt, 3, text, SQL_C_CHAR, SQL_VARCHAR, 0, 0, &atExec, false);
    BindParam(*stmt, 4, text, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0, &lenAtExec, false);
    ParamRow row;
    ASSERT_EQ(BuildParamRow(*stmt, row), 4);
    // The integer is sent as the text -42, the NULL as 0x05, and both data-at-execution values as
    // 0x06.
    EXPECT_EQ(row.record, "\x01\x03-42\x04\x03\x05\x04\x03\x06\x04\x03\x06\x04\x02");
    // Set because at least one parameter waits for the application.
    EXPECT_TRUE(row.applicationDelayed);
    EXPECT_TRUE(row.framed.empty());
    EXPECT_FALSE(stmt->params.Slot(1).needsData);
    EXPECT_FALSE(stmt->params.Slot(2).needsData);
    EXPECT_TRUE(stmt->params.Slot(3).needsData);
    EXPECT_TRUE(stmt->params.Slot(4).needsData);

    // The walk: each parameter in turn, then 0 once all have their data.
    Statement* owner = nullptr;
    // The first call picks parameter 3, names the owning statement and marks that slot as
    // receiving.
    EXPECT_EQ(NextParamNeedingData(*stmt, owner), 3);
    EXPECT_EQ(owner, stmt);
    EXPECT_TRUE(stmt->params.Slot(3).receiving);
    // The next call closes parameter 3 by clearing its needsData, and moves on to 4.
    EXPECT_EQ(NextParamNeedingData(*stmt, owner), 4);
    EXPECT_FALSE(stmt->params.Slot(3).needsData);
    // 0 means every parameter now has its data; the same call clears needsData on 4.
    EXPECT_EQ(NextParamNeedingData(*stmt, owner), 0);
    EXPECT_FALSE(stmt->params.Slot(4).needsData);
    // A further call after the walk finished gives -1.
    EXPECT_EQ(NextParamNeedingData(*stmt, owner), -1);
}

TEST_F(ExecuteTest, ParamRowReportsUnboundAndUnconvertibleParameters) {
    ASSERT_EQ(Prepare("insert into t values (?, ?)"), SQL_SUCCESS);
    SQLINTEGER number = 1;
    BindParam(*stmt, 1, &number, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, false);
    ParamRow row;
    // With only parameter 1 bound, building the row fails and the message names the first unbound
    // number.
    EXPECT_EQ(BuildParamRow(*stmt, row), -1);
    EXPECT_STREQ(stmt->diagnostics.errorMessage.CStr(),
                 "[Velquor Quillbase]Parameter 2 is needed, but is not yet bound.");

    struct Case {
        SQLSMALLINT cType;
        SQLLEN length;
    };
    // The cases are the default-parameter length, negative lengths that are no indicator, and a C
    // type value the conversion does not take.
    const Case cases[] = {
        {SQL_C_LONG, SQL_DEFAULT_PARAM}, {SQL_C_CHAR, -7}, {SQL_C_BINARY, -9}, {1234, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cType);
        SQLLEN length = c.length;
        // Each case rebinds parameter 2 over the one before it.
        BindParam(*stmt, 2, &number, c.cType, SQL_INTEGER, 0, 0, &length, false);
        // Cleared so the state and message checked belong to this build only.
        stmt->diagnostics.Clear();
        EXPECT_EQ(BuildParamRow(*stmt, row), -1);
        EXPECT_STREQ(stmt->diagnostics.errorState.CStr(), "HY000");
        EXPECT_STREQ(stmt->diagnostics.errorMessage.CStr(),
                     "[Velquor Quillbase]Problem with data for parameter 2.  Could not convert "
                     "to Postgres data format.");
    }

    // SQL_C_DEFAULT takes the C type of the SQL type.
    BindParam(*stmt, 2, &number, SQL_C_DEFAULT, SQL_INTEGER, 0, 0, nullptr, false);
    // With SQL_INTEGER, the default C type reads the buffer as an integer, so both parameters send
    // the text 1.
    EXPECT_EQ(BuildParamRow(*stmt, row), 2);
    EXPECT_EQ(row.record,
              "\x01\x03"
              "1\x04\x03"
              "1\x04\x02");
}

TEST_F(ExecuteTest, PutDataWithoutAReceivingParameterIsASequenceError) {
    char data[] = "abc";
    // A NULL put with no parameter receiving is accepted, with no error posted.
    EXPECT_EQ(PutParamData(*stmt, data, SQL_NULL_DATA), SQL_SUCCESS);
    EXPECT_FALSE(stmt->diagnostics.hasError);
    // A put that carries data with nothing receiving is refused with state HY010.
    EXPECT_EQ(PutParamData(*stmt, data, 3), SQL_ERROR);
    EXPECT_STREQ(stmt->diagnostics.errorState.CStr(), "HY010");
    EXPECT_STREQ(stmt->diagnostics.errorMessage.CStr(),
                 "[Velquor Quillbase]No parameter found that needs data");
    SQLPOINTER token = data;
    // With nothing waiting, the token is left as it was given.
    EXPECT_EQ(odbc::SQLParamData(handle, &token), SQL_SUCCESS) << "nothing waits";
    EXPECT_EQ(token, data);
}

TEST_F(ExecuteTest, PutDataRefusesALengthThatMeansNothingAndTakesNull) {
    ASSERT_EQ(Prepare("insert into t values (?)"), SQL_SUCCESS);
    char data[] = "abc";
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    BindParam(*stmt, 1, data, SQL_C_CHAR, SQL_VARCHAR, 0, 0, &atExec, false);
    ParamRow row;
    // Building the row marks the parameter as needing data; the walk below then makes it the
    // receiving one.
    ASSERT_EQ(BuildParamRow(*stmt, row), 1);
    Statement* owner = nullptr;
    // The walk has to choose the parameter before any put reaches it.
    ASSERT_EQ(NextParamNeedingData(*stmt, owner), 1);
    // -9 is neither a byte count nor an indicator the put knows.
    EXPECT_EQ(PutParamData(*stmt, data, -9), SQL_ERROR);
    EXPECT_STREQ(stmt->diagnostics.errorMessage.CStr(),
                 "[Velquor Quillbase]Error converting data for parameter.");

    // NULL sends nothing; the execution that finishes carries NULL for it.
    EXPECT_FALSE(AnyParamPutAsNull(*stmt));
    // A null buffer is fine with SQL_NULL_DATA: only the slot's nullData flag is set.
    EXPECT_EQ(PutParamData(*stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    EXPECT_TRUE(stmt->params.Slot(1).nullData);
    EXPECT_TRUE(AnyParamPutAsNull(*stmt));
    // The final row sends 0x05 for the parameter that was put as NULL.
    ASSERT_EQ(BuildFinalParamRow(*stmt, row), 1);
    EXPECT_EQ(row.record, "\x01\x03\x05\x04\x02");
    // A new execution starts without it.
    ASSERT_EQ(BuildParamRow(*stmt, row), 1);
    EXPECT_FALSE(AnyParamPutAsNull(*stmt));
}

TEST_F(ExecuteTest, OutcomeFollowsTheRemoteStatementStatus) {
    ASSERT_EQ(Prepare("select 1"), SQL_SUCCESS);
    struct Case {
        int32_t status;
        int32_t kind;
        RemoteOutcome outcome;
        const char* message;  // posted on the statement, or null
    };
    // PREPARED ends as done. EXECUTED gives rows for kind 1 and done for kind 2. Parse and
    // execution errors fail with a posted message, and UNPREPARED fails with none posted.
    const Case cases[] = {
        {ZEPQ_STMTSTATUS_PREPARED, 1, RemoteOutcome::kDone, nullptr},
        {ZEPQ_STMTSTATUS_EXECUTED, 1, RemoteOutcome::kRows, nullptr},
        {ZEPQ_STMTSTATUS_EXECUTED, 2, RemoteOutcome::kDone, nullptr},
        {ZEPQ_STMTSTATUS_ERROR_PARSE, 1, RemoteOutcome::kFailed,
         "[Velquor Quillbase]Parse Error"},
        {ZEPQ_STMTSTATUS_ERROR_EXEC, 1, RemoteOutcome::kFailed,
         "[Velquor Quillbase]Execution Error"},
        {ZEPQ_STMTSTATUS_UNPREPARED, 1, RemoteOutcome::kFailed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Cleared so each case's error record is judged on its own.
        stmt->diagnostics.Clear();
        // The status and kind are written straight into the remote record; ReadOutcome only reads
        // them, and no server is asked.
        stmt->remote->status = c.status;
        stmt->remote->kind = c.kind;
        EXPECT_EQ(ReadOutcome(*stmt), c.outcome);
        EXPECT_EQ(stmt->diagnostics.hasError, c.message != nullptr);
        if (c.message != nullptr) {
            EXPECT_STREQ(stmt->diagnostics.errorMessage.CStr(), c.message);
        }
    }
    // The connection's poolBarred flag is set back to false whatever the cases left in it.
    connection.poolBarred = false;
}

// FrameTest supplies the tracing helpers; the connection is wired after its SetUp and unwired
// before its TearDown.
class ExecuteTraceTest : public testing::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        connection.connected = true;
        connection.serverConnection = &server;
    }
    void TearDown() override {
        connection.connected = false;
        connection.serverConnection = nullptr;
        FrameTest::TearDown();
    }

    ZePQconn server{};
    Connection connection;
};

TEST_F(ExecuteTraceTest, TraceLinesOfPrepareExecuteAndParameters) {
    // Allocated before tracing starts, so the expected lines begin with SQLPrepare.
    Statement* stmt = Statement::Allocate(&connection, Statement::kApplicationColumnSlots);
    SQLHSTMT handle = static_cast<HandleObject*>(stmt);
    // Most lines print the handle in decimal; the SQLBindParameter line prints it in hexadecimal
    // with a 0x prefix.
    const uintptr_t number = reinterpret_cast<uintptr_t>(handle);
    const std::string h = std::to_string(number);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%" PRIxPTR, number);
    StartTracing();

    const char text[] = "select ? from t where a = '?'";
    // Length 13 keeps exactly "select ? from", which is also all the trace line shows of the text.
    odbc::SQLPrepare(handle, Sql(text), 13);
    SQLSMALLINT count = 0;
    odbc::SQLNumParams(handle, &count);
    SQLINTEGER value = 0;
    odbc::SQLBindParameter(handle, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &value, 4,
                           nullptr);
    odbc::SQLDescribeParam(handle, 1, nullptr, nullptr, nullptr, nullptr);
    // A null row pointer still gives SQL_ERROR, as the expected lines show.
    odbc::SQLParamOptions(handle, 2, nullptr);
    odbc::SQLParamData(handle, nullptr);
    // Nothing is waiting, so the put fails and its reason is traced with a "**" prefix.
    odbc::SQLPutData(handle, &value, 4);
    // An empty text makes the inner SQLPrepare fail; its lines are indented one tab deeper and
    // show the SQL_NTS length as -3.
    odbc::SQLExecDirect(handle, Sql(""), SQL_NTS);
    // After the failed prepare, the prepared query prints empty, and the execution prepares that
    // empty text again and fails.
    odbc::SQLExecute(handle);
    Statement::Destroy(stmt);

    // The SQLBindParameter entry is followed by no return-code line, unlike the calls around it.
    const std::vector<std::string> expected = {
        "@SQLPrepare, hsmt=" + h + ", cbSqlStr=13, szSqlStr=select ? from",
        "\tSQL_SUCCESS",
        "@SQLNumParams",
        "\tParameter count: 1",
        "\tSQL_SUCCESS",
        "@SQLBindParameter, ipar=1, hstmt=" + std::string(hex) +
            ", paramType=1, fCType=4, fSqlType=4, cbColMax=10, cbValueMax=4",
        "@SQLDescribeParam",
        "\tSQL_SUCCESS",
        "@SQLParamOptions",
        "\tSQL_ERROR",
        "@SQLParamData",
        "\tSQL_SUCCESS",
        "@SQLPutData",
        "\t** No parameter found that needs data",
        "\tSQL_ERROR",
        "@SQLExecDirect",
        "\t@SQLPrepare, hsmt=" + h + ", cbSqlStr=-3, szSqlStr=",
        "\t\t** The SQL text is empty",
        "\t\tSQL_ERROR",
        "\tSQL_ERROR",
        "@SQLExecute, hstmt=" + h + ", prepared query=",
        "\t@SQLPrepare, hsmt=" + h + ", cbSqlStr=-3, szSqlStr=",
        "\t\t** The SQL text is empty",
        "\t\tSQL_ERROR",
        "\tSQL_ERROR",
    };
    EXPECT_EQ(TracedTexts(), expected);
}

}  // namespace
}  // namespace quill
