// The Statement object without a server: allocation and release on an unconnected connection,
// the reset operations, binding-array growth, SQLFreeStmt's options and handle check, and the
// trace lines of the statement functions.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection/connection.h"
#include "driver/handles.h"
#include "frame_test.h"
#include "statement/row_updater.h"
#include "statement/statement.h"
#include "statement/statement_api.h"

namespace quill {
namespace {

// A handle is a HandleObject pointer, so it is cast to that type first and then down to Statement.
Statement* AsStatement(SQLHSTMT handle) {
    return static_cast<Statement*>(static_cast<HandleObject*>(handle));
}

// Copies the text, with its terminating zero, into a malloc'd block. The tests pass these blocks
// to MallocBlock and never free them themselves.
char* MallocText(const char* text) {
    const size_t n = std::strlen(text) + 1;
    auto* block = static_cast<char*>(std::malloc(n));
    std::memcpy(block, text, n);
    return block;
}

// A connection registered as a live handle, as SQLAllocConnect leaves it.
struct LiveConnection : Connection {
    // Registering the connection makes it a live connection handle for SQLAllocStmt and
    // CheckHandle. The destructor unregisters it before the object goes away.
    LiveConnection() { RegisterHandle(static_cast<HandleObject*>(this), HandleKind::kConnection); }
    ~LiveConnection() { UnregisterHandle(static_cast<HandleObject*>(this)); }
};

class StatementTest : public ::testing::Test {
protected:
    // Allocates through the ODBC entry point, so the statement is registered and attached to the
    // fixture's connection. The checks use EXPECT, so the handle is returned even if a check
    // fails.
    SQLHSTMT Allocate() {
        SQLHSTMT handle = SQL_NULL_HSTMT;
        EXPECT_EQ(odbc::SQLAllocStmt(static_cast<HandleObject*>(&connection), &handle),
                  SQL_SUCCESS);
        EXPECT_NE(handle, nullptr);
        return handle;
    }

    // A statement in the middle of reading a result: rows held, a value being delivered in
    // pieces, a description, bindings, a prepared text and a diagnostic record.
    static void FillResultState(Statement* stmt) {
        stmt->sqlText.Assign("select 1");
        stmt->workingText.Assign("select 1 -- rewritten");
        stmt->prepared = true;
        stmt->rowsPending = true;
        // Installs two rows held in a malloc'd block. Advance then moves onto the first row, and
        // CountRow counts it.
        stmt->rows.Install(MallocBlock(MallocText("\x01\x03x\x04\x02\x01\x03y\x04\x02")), 2);
        ASSERT_TRUE(stmt->rows.Advance());
        stmt->rows.CountRow();
        stmt->description.Define(1);
        // Column 1 is being delivered in pieces: a ten-byte copy is held and a first chunk of 4 is
        // read, so the value is partly delivered.
        stmt->pieces.Begin(1, SQL_C_CHAR);
        stmt->pieces.HoldCopy(MallocBlock(MallocText("0123456789")), 10);
        stmt->pieces.ReadChunks(4);
        // The bound buffer is static, so the pointer stays valid for as long as any statement
        // keeps the binding.
        static int32_t bound = 0;
        stmt->boundColumns.Bind(1, BoundColumn{true, &bound, SQL_C_LONG, 4, nullptr});
        stmt->params.Bind(1, ParamBinding{.bound = true});
        // Posting an error sets the diagnostics that the reset operations are expected to clear or
        // keep.
        stmt->PostGeneralError(DrvString("failed"));
    }

    // Checks that nothing of the current result is left: no rows, no current row, and no value
    // being delivered or held back.
    static void ExpectCursorClosed(const Statement* stmt) {
        EXPECT_TRUE(stmt->rows.UsedUp());
        EXPECT_EQ(stmt->rows.RowsHeld(), 0);
        EXPECT_TRUE(stmt->rows.CurrentRow().IsNull());
        EXPECT_FALSE(stmt->pieces.Active());
        EXPECT_FALSE(stmt->pieces.HoldsCopy());
        EXPECT_FALSE(stmt->pieces.ChunksRemain()) << "held-back bytes would start the next value";
    }

    LiveConnection connection;
};

// The initial state is 25 description slots, a description count of -1 (nothing described), no
// binding slots until the first bind, a forward-only read-only cursor, no cursor name, and no
// rows.
TEST_F(StatementTest, AllocatedStatementHasItsInitialState) {
    SQLHSTMT handle = Allocate();
    Statement* stmt = AsStatement(handle);
    EXPECT_TRUE(CheckHandle(handle, HandleKind::kStatement));
    EXPECT_EQ(stmt->connection, &connection);
    EXPECT_EQ(connection.StatementCount(), 1);
    EXPECT_TRUE(connection.HasStatement(stmt));
    EXPECT_EQ(stmt->description.Capacity(), 25);
    EXPECT_EQ(stmt->description.Count(), -1);
    EXPECT_EQ(stmt->boundColumns.Capacity(), 0);
    EXPECT_EQ(stmt->params.Capacity(), 0);
    EXPECT_FALSE(stmt->prepared);
    EXPECT_FALSE(stmt->rowsPending);
    EXPECT_FALSE(stmt->localResult);
    EXPECT_FALSE(stmt->diagnostics.hasError);
    EXPECT_EQ(stmt->remote, nullptr);
    EXPECT_EQ(stmt->rowUpdater, nullptr);
    EXPECT_TRUE(stmt->cursorName.IsNull());
    EXPECT_EQ(stmt->cursorType, static_cast<uint32_t>(SQL_CURSOR_FORWARD_ONLY));
    EXPECT_EQ(stmt->concurrency, static_cast<uint32_t>(SQL_CONCUR_READ_ONLY));
    EXPECT_FALSE(stmt->pieces.Active());
    EXPECT_FALSE(stmt->pieces.ChunksRemain());
    EXPECT_TRUE(stmt->rows.UsedUp());
    EXPECT_EQ(odbc::SQLFreeStmt(handle, SQL_DROP), SQL_SUCCESS);
}

TEST_F(StatementTest, AllocationNeedsAPlaceForTheHandleButNoConnection) {
    // A null output pointer is refused, and no statement is added to the connection.
    EXPECT_EQ(odbc::SQLAllocStmt(static_cast<HandleObject*>(&connection), nullptr), SQL_ERROR);
    EXPECT_EQ(connection.StatementCount(), 0);

    SQLHSTMT handle = SQL_NULL_HSTMT;
    // A null connection is accepted, and the statement simply has no connection.
    ASSERT_EQ(odbc::SQLAllocStmt(SQL_NULL_HDBC, &handle), SQL_SUCCESS);
    Statement* stmt = AsStatement(handle);
    EXPECT_EQ(stmt->connection, nullptr);
    // Everything that takes the connection's lock copes without one.
    EXPECT_EQ(odbc::SQLFreeStmt(handle, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(odbc::SQLFreeStmt(handle, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(odbc::SQLFreeStmt(handle, SQL_DROP), SQL_SUCCESS);
}

// Every handle that is not a live statement is refused without being read: freed statements
// (a sanitizer build catches any read), objects never handed out, null.
TEST_F(StatementTest, FreeStmtRefusesHandlesThatAreNotLiveStatements) {
    // The pointer is kept after the drop, to show that a freed handle is refused.
    SQLHSTMT freed = Allocate();
    ASSERT_EQ(odbc::SQLFreeStmt(freed, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(connection.StatementCount(), 0);

    // This object begins with the handle magic but was never registered, so the check has to rely
    // on the registry and not on the magic alone.
    struct {
        uint32_t magic = kHandleMagic;
        unsigned char rest[60];
    } foreign;
    std::memset(foreign.rest, 0x77, sizeof foreign.rest);
    // The copy is compared afterwards to show the object was neither read into state nor written.
    const auto copy = foreign;

    // The environment is live but of the wrong kind for a statement call.
    Environment environment;
    environment.magic = kEnvironmentMagic;
    RegisterHandle(&environment, HandleKind::kEnvironment);  // live, but not a statement

    for (SQLUSMALLINT option : {SQL_CLOSE, SQL_DROP, SQL_UNBIND, SQL_RESET_PARAMS}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(odbc::SQLFreeStmt(freed, option), SQL_ERROR);
        EXPECT_EQ(odbc::SQLFreeStmt(&foreign, option), SQL_ERROR);
        EXPECT_EQ(odbc::SQLFreeStmt(static_cast<HandleObject*>(&environment), option), SQL_ERROR);
        EXPECT_EQ(odbc::SQLFreeStmt(SQL_NULL_HSTMT, option), SQL_ERROR);
    }
    EXPECT_EQ(std::memcmp(&foreign, &copy, sizeof foreign), 0);
    EXPECT_EQ(environment.magic, kEnvironmentMagic);
    // Unregistered before the object leaves scope, so the registry does not keep a pointer to it.
    UnregisterHandle(&environment);
}

// Dropping releases everything the statement owns (a sanitizer build reports leaks) and takes
// it off the connection's list; the other statements stay.
TEST_F(StatementTest, DropReleasesTheStatementAndLeavesTheOthers) {
    SQLHSTMT first = Allocate();
    SQLHSTMT second = Allocate();
    FillResultState(AsStatement(first));
    // The updater is owned through a unique_ptr, so the drop has to release it along with the
    // rest.
    AsStatement(first)->rowUpdater = std::make_unique<RowUpdater>(AsStatement(first));
    AsStatement(first)->cursorName.Assign("held");
    ASSERT_EQ(connection.StatementCount(), 2);

    EXPECT_EQ(odbc::SQLFreeStmt(first, SQL_DROP), SQL_SUCCESS);
    // After the drop, the handle no longer checks as a live statement.
    EXPECT_FALSE(CheckHandle(first, HandleKind::kStatement));
    EXPECT_EQ(connection.StatementCount(), 1);
    EXPECT_FALSE(connection.HasStatement(AsStatement(first)));
    EXPECT_TRUE(connection.HasStatement(AsStatement(second)));
    EXPECT_EQ(odbc::SQLFreeStmt(second, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(connection.StatementCount(), 0);
}

TEST_F(StatementTest, FreeStmtWithAnotherOptionDoesNothing) {
    SQLHSTMT handle = Allocate();
    Statement* stmt = AsStatement(handle);
    FillResultState(stmt);
    // Options other than the four known ones return SQL_SUCCESS and leave the rows, the held piece
    // and the bindings as they were.
    for (SQLUSMALLINT option : {4, 7, 0xFFFF}) {
        EXPECT_EQ(odbc::SQLFreeStmt(handle, option), SQL_SUCCESS) << option;
    }
    // This is still the two rows installed by FillResultState.
    EXPECT_EQ(stmt->rows.RowsHeld(), 2);
    EXPECT_TRUE(stmt->pieces.HoldsCopy());
    EXPECT_TRUE(stmt->boundColumns.Slot(1).bound);
    EXPECT_TRUE(stmt->params.Slot(1).bound);
    EXPECT_EQ(odbc::SQLFreeStmt(handle, SQL_DROP), SQL_SUCCESS);
}

// SQL_CLOSE drops the rows and the cursor name; the bindings, the description, the prepared
// state and rowsPending stay.
TEST_F(StatementTest, CloseDropsRowsAndCursorNameOnly) {
    SQLHSTMT handle = Allocate();
    Statement* stmt = AsStatement(handle);
    FillResultState(stmt);
    // The cursor name is set after the fill, so SQL_CLOSE can be shown to clear it.
    stmt->cursorName.Assign("orders");
    ASSERT_EQ(odbc::SQLFreeStmt(handle, SQL_CLOSE), SQL_SUCCESS);
    ExpectCursorClosed(stmt);
    EXPECT_TRUE(stmt->cursorName.IsNull());
    // rowsPending stays true even though the rows themselves are gone.
    EXPECT_TRUE(stmt->rowsPending);
    EXPECT_EQ(stmt->description.Count(), 1);
    EXPECT_TRUE(stmt->prepared);
    EXPECT_TRUE(stmt->boundColumns.Slot(1).bound);
    EXPECT_TRUE(stmt->params.Slot(1).bound);
    EXPECT_TRUE(stmt->sqlText.Equals("select 1"));
    EXPECT_EQ(odbc::SQLFreeStmt(handle, SQL_DROP), SQL_SUCCESS);
}

// SQL_UNBIND clears every bound column but keeps the slots, so binding again reuses them.
TEST_F(StatementTest, UnbindKeepsTheSlots) {
    SQLHSTMT handle = Allocate();
    Statement* stmt = AsStatement(handle);
    SQLLEN length = 0;
    int32_t values[3] = {};
    // The first growth from nothing gives max(30 + 20, 25) = 50 slots.
    stmt->boundColumns.Grow(30);
    ASSERT_EQ(stmt->boundColumns.Capacity(), 50);
    for (int32_t c : {1, 2, 30}) {
        // c % 3 gives buffers 1, 2 and 0 for columns 1, 2 and 30, so each column has its own
        // buffer.
        stmt->boundColumns.Bind(c, BoundColumn{true, &values[c % 3], SQL_C_LONG, 4, &length});
    }

    ASSERT_EQ(odbc::SQLFreeStmt(handle, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(stmt->boundColumns.Capacity(), 50);
    // Every slot is checked, including those never bound, up to capacity 50.
    for (int32_t c = 1; c <= stmt->boundColumns.Capacity(); ++c) {
        EXPECT_FALSE(stmt->boundColumns.Slot(c).bound) << c;
        EXPECT_EQ(stmt->boundColumns.Slot(c).buffer, nullptr) << c;
    }
    // 30 is already within capacity 50, so nothing is allocated.
    stmt->boundColumns.Grow(30);
    EXPECT_EQ(stmt->boundColumns.Capacity(), 50) << "binding again reuses the slots";
    EXPECT_EQ(odbc::SQLFreeStmt(handle, SQL_UNBIND), SQL_SUCCESS) << "unbinding twice";
    EXPECT_EQ(odbc::SQLFreeStmt(handle, SQL_DROP), SQL_SUCCESS);
}

// SQL_RESET_PARAMS clears parameters 1 up to the highest bound one (with their data-at-execution
// and key state) and keeps the slots.
TEST_F(StatementTest, ResetParamsClearsUpToTheHighestBoundParameter) {
    SQLHSTMT handle = Allocate();
    Statement* stmt = AsStatement(handle);
    int32_t value = 0;
    // The first growth gives max(1 + 5, 25) = 25 parameter slots.
    stmt->params.Grow(1);
    for (int32_t p : {1, 2, 5}) {
        // Only parameter 5 is a key parameter, all three need data, and parameter 2 is also
        // receiving. Each flag has to be cleared by the reset.
        stmt->params.Bind(p, ParamBinding{.bound = true, .buffer = &value, .keyParam = p == 5});
        stmt->params.MarkNeedsData(p);
        if (p == 2) stmt->params.MarkReceiving(p);
    }
    ASSERT_EQ(odbc::SQLFreeStmt(handle, SQL_RESET_PARAMS), SQL_SUCCESS);
    // The reset keeps the slots: the capacity stays 25.
    EXPECT_EQ(stmt->params.Capacity(), 25);
    for (int32_t p = 1; p <= stmt->params.Capacity(); ++p) {
        const ParamBinding& slot = stmt->params.Slot(p);
        EXPECT_FALSE(slot.bound || slot.needsData || slot.receiving || slot.keyParam) << p;
        EXPECT_EQ(slot.buffer, nullptr) << p;
    }
    EXPECT_EQ(odbc::SQLFreeStmt(handle, SQL_DROP), SQL_SUCCESS);
}

TEST_F(StatementTest, ResetOperations) {
    // Allocating directly gives a description capacity of 7. The statement still joins the
    // connection, since Destroy brings the count back to 0.
    Statement* stmt = Statement::Allocate(&connection, 7);
    EXPECT_EQ(stmt->description.Capacity(), 7);

    // CloseCursor leaves rowsPending and the description.
    FillResultState(stmt);
    stmt->rowUpdater = std::make_unique<RowUpdater>(stmt);
    // The state is set to 1 so the check after CloseCursor can show it returns to kRowUntouched.
    stmt->rowUpdater->state = 1;
    stmt->CloseCursor();
    ExpectCursorClosed(stmt);
    EXPECT_TRUE(stmt->rowsPending);
    EXPECT_EQ(stmt->description.Count(), 1);
    ASSERT_NE(stmt->rowUpdater, nullptr);
    EXPECT_EQ(stmt->rowUpdater->state, RowUpdater::kRowUntouched) << "the row state is reset";

    // ResetResult also forgets the description.
    FillResultState(stmt);
    stmt->ResetResult();
    ExpectCursorClosed(stmt);
    EXPECT_TRUE(stmt->rowsPending);
    EXPECT_EQ(stmt->description.Count(), -1);
    EXPECT_TRUE(stmt->prepared);

    // ResetAll keeps only the bindings (and the remote statement).
    FillResultState(stmt);
    // localResult is set so ResetAll can be shown to clear it.
    stmt->localResult = true;
    stmt->ResetAll();
    ExpectCursorClosed(stmt);
    EXPECT_FALSE(stmt->rowsPending);
    EXPECT_EQ(stmt->description.Count(), -1);
    EXPECT_EQ(stmt->rows.RowNumber(), 0);
    EXPECT_FALSE(stmt->prepared);
    EXPECT_FALSE(stmt->localResult);
    EXPECT_FALSE(stmt->diagnostics.hasError);
    EXPECT_TRUE(stmt->diagnostics.errorState.IsNull());
    EXPECT_TRUE(stmt->diagnostics.errorMessage.IsNull());
    EXPECT_TRUE(stmt->sqlText.IsNull());
    EXPECT_TRUE(stmt->workingText.IsNull());
    // ResetAll also drops the row updater that CloseCursor kept.
    EXPECT_EQ(stmt->rowUpdater, nullptr);
    // The bindings made by FillResultState survive even ResetAll.
    EXPECT_TRUE(stmt->boundColumns.Slot(1).bound);
    EXPECT_TRUE(stmt->params.Slot(1).bound);
    Statement::Destroy(stmt);
    EXPECT_EQ(connection.StatementCount(), 0);
}

TEST_F(StatementTest, SetPreparedActsOnlyOnAChange) {
    Statement* stmt = Statement::Allocate(&connection, Statement::kApplicationColumnSlots);

    // A change: the result goes, the working text is the SQL text again, the updater goes.
    FillResultState(stmt);
    stmt->rowUpdater = std::make_unique<RowUpdater>(stmt);
    stmt->SetPrepared(false);
    EXPECT_FALSE(stmt->prepared);
    ExpectCursorClosed(stmt);
    EXPECT_EQ(stmt->description.Count(), -1);
    EXPECT_TRUE(stmt->workingText.Equals("select 1"));
    EXPECT_EQ(stmt->rowUpdater, nullptr);

    // No change: nothing happens.
    stmt->workingText.Assign("select 1 -- rewritten");
    stmt->description.Define(3);
    stmt->SetPrepared(false);
    EXPECT_TRUE(stmt->workingText.Equals("select 1 -- rewritten"));
    EXPECT_EQ(stmt->description.Count(), 3);

    // A driver-built result is left alone.
    stmt->localResult = true;
    stmt->SetPrepared(true);
    EXPECT_FALSE(stmt->prepared);
    EXPECT_EQ(stmt->description.Count(), 3);
    stmt->localResult = false;
    // Once localResult is cleared, the same call takes effect and resets the working text to the
    // SQL text.
    stmt->SetPrepared(true);
    EXPECT_TRUE(stmt->prepared);
    EXPECT_TRUE(stmt->workingText.Equals("select 1"));
    Statement::Destroy(stmt);
}

// Growth of the three arrays: the first binding of columns allocates max(n + 20, 25) slots, of
// parameters max(n + 5, 25); later growth, and descriptor growth, adds the larger of 20 and
// (n - capacity + 10). Bound slots and descriptors keep their content.
TEST_F(StatementTest, ArraysGrowByTheirRules) {
    Statement* stmt = Statement::Allocate(&connection, Statement::kApplicationColumnSlots);
    struct Step {
        int32_t n;
        int32_t capacity;
    };
    for (const Step& s :
         std::vector<Step>{{3, 25}, {25, 25}, {40, 50}, {90, 100}, {101, 120}, {200, 210}}) {
        stmt->boundColumns.Grow(s.n);
        EXPECT_EQ(stmt->boundColumns.Capacity(), s.capacity) << "bound column slot " << s.n;
    }
    // The descriptors start at capacity 25. 26 gives 25 + max(20, 11) = 45, and 80 gives 45 +
    // max(20, 45) = 90.
    for (const Step& s : std::vector<Step>{{25, 25}, {26, 45}, {80, 90}}) {
        stmt->description.Grow(s.n);
        EXPECT_EQ(stmt->description.Capacity(), s.capacity) << "descriptor slot " << s.n;
    }

    Statement* fresh = Statement::Allocate(&connection, 1);
    // The first parameter growth gives max(30 + 5, 25) = 35.
    fresh->params.Grow(30);
    EXPECT_EQ(fresh->params.Capacity(), 35);
    Statement::Destroy(fresh);
    stmt->params.Grow(1);
    EXPECT_EQ(stmt->params.Capacity(), 25);

    // Content survives growth; a parameter's data-at-execution state does not.
    ColumnDescriptor& described = stmt->description.Define(2);
    described.name.Assign("amount");
    described.sqlType = SQL_NUMERIC;
    int32_t value = 0;
    stmt->boundColumns.Bind(7, BoundColumn{true, &value, SQL_C_LONG, 4, nullptr});
    stmt->params.Bind(
        3, ParamBinding{.bound = true, .buffer = &value, .sqlType = SQL_INTEGER, .keyParam = true});
    stmt->params.MarkNeedsData(3);
    stmt->params.MarkReceiving(3);
    stmt->description.Grow(200);
    stmt->boundColumns.Grow(300);
    stmt->params.Grow(100);
    // From 25, growing to 100 adds max(20, 100 - 25 + 10) = 85, which gives 110.
    EXPECT_EQ(stmt->params.Capacity(), 110);
    EXPECT_TRUE(stmt->description.Column(2).name.Equals("amount"));
    EXPECT_EQ(stmt->description.Column(2).sqlType, SQL_NUMERIC);
    EXPECT_TRUE(stmt->boundColumns.Slot(7).bound);
    EXPECT_EQ(stmt->boundColumns.Slot(7).buffer, &value);
    EXPECT_TRUE(stmt->params.Slot(3).bound);
    EXPECT_EQ(stmt->params.Slot(3).buffer, &value);
    EXPECT_EQ(stmt->params.Slot(3).sqlType, SQL_INTEGER);
    EXPECT_TRUE(stmt->params.Slot(3).keyParam);
    // Growth keeps a parameter's binding but clears its need-data and receiving state.
    EXPECT_FALSE(stmt->params.Slot(3).needsData);
    EXPECT_FALSE(stmt->params.Slot(3).receiving);
    Statement::Destroy(stmt);
}

// The option values the Driver Manager refuses before they reach the driver (a rowset size of 0
// or -1, a concurrency of 0) are answered by the driver too.
TEST_F(StatementTest, StatementOptionsAnswerEveryValue) {
    SQLHSTMT handle = Allocate();
    Statement* stmt = AsStatement(handle);
    struct RowsetCase {
        SQLULEN value;
        SQLRETURN rc;
    };
    struct RowsetSizeCase {
        SQLULEN value;
        SQLRETURN rc;
        SQLULEN after;
    };
    // 0 leaves the size alone; a size beyond the largest (a negative one taken as unsigned) is
    // lowered to it with "01S02".
    for (const RowsetSizeCase& c :
         {RowsetSizeCase{0, SQL_SUCCESS, 1}, RowsetSizeCase{2, SQL_SUCCESS, 2},
          RowsetSizeCase{1, SQL_SUCCESS, 1},
          RowsetSizeCase{static_cast<SQLULEN>(-1), SQL_SUCCESS_WITH_INFO, kMaxRowsetSize}}) {
        SCOPED_TRACE(static_cast<long long>(c.value));
        // Diagnostics are cleared for each case, so hasError reflects only this call.
        stmt->diagnostics.Clear();
        EXPECT_EQ(odbc::SQLSetStmtOption(handle, SQL_ROWSET_SIZE, c.value), c.rc);
        EXPECT_EQ(stmt->diagnostics.hasError, c.rc != SQL_SUCCESS);
        if (c.rc != SQL_SUCCESS) {
            EXPECT_TRUE(stmt->diagnostics.errorState.Equals("01S02"));
            EXPECT_TRUE(
                stmt->diagnostics.errorMessage.Equals("[Velquor Quillbase]Option value changed"));
        }
        SQLULEN size = 0;
        EXPECT_EQ(odbc::SQLGetStmtOption(handle, SQL_ROWSET_SIZE, &size), SQL_SUCCESS);
        EXPECT_EQ(size, c.after);
    }

    struct OptionCase {
        SQLUSMALLINT option;
        SQLULEN value;
        SQLULEN after;
    };
    // The cases run in order on one handle, so an "after" can be the value kept from the row
    // before. After STATIC, -1 reads back STATIC. After 2, both 0 and -1 read back 2.
    const OptionCase cases[] = {
        {SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_CURSOR_STATIC},
        {SQL_CURSOR_TYPE, static_cast<SQLULEN>(-1), SQL_CURSOR_STATIC},
        {SQL_CURSOR_TYPE, 0, 0},
        {SQL_CONCURRENCY, 2, 2},
        {SQL_CONCURRENCY, 0, 2},
        {SQL_CONCURRENCY, static_cast<SQLULEN>(-1), 2},
        {SQL_CONCURRENCY, 1, 1},
        {SQL_BIND_TYPE, 24, 24},
        {SQL_BIND_TYPE, SQL_BIND_BY_COLUMN, SQL_BIND_BY_COLUMN},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "option " << c.option << " = " << c.value);
        EXPECT_EQ(odbc::SQLSetStmtOption(handle, c.option, c.value), SQL_SUCCESS);
        // Preset so that a get which writes nothing would show up as 12345.
        SQLULEN value = 12345;
        EXPECT_EQ(odbc::SQLGetStmtOption(handle, c.option, &value), SQL_SUCCESS);
        EXPECT_EQ(value, c.after);
    }
    // A null value pointer is not written through.
    EXPECT_EQ(odbc::SQLGetStmtOption(handle, SQL_CURSOR_TYPE, nullptr), SQL_SUCCESS);
    EXPECT_EQ(odbc::SQLFreeStmt(handle, SQL_DROP), SQL_SUCCESS);
}

// The name is cut to leave a terminating zero even where the Driver Manager would not pass the
// call on; a negative size writes nothing and still reports the length.
TEST_F(StatementTest, CursorNameCopyIsBounded) {
    SQLHSTMT handle = Allocate();
    AsStatement(handle)->cursorName.Assign("abcdef");
    char buffer[8];
    SQLSMALLINT length = 0;
    std::memset(buffer, 'z', sizeof buffer);
    // A negative buffer size writes nothing, but the full length of 6 is still reported.
    EXPECT_EQ(odbc::SQLGetCursorName(handle, reinterpret_cast<SQLCHAR*>(buffer), -1, &length),
              SQL_SUCCESS);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "zzzzzzzz");
    // A 6-byte buffer takes five characters and a terminating zero. The last two bytes keep their
    // 'z', and the cut is reported as SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(odbc::SQLGetCursorName(handle, reinterpret_cast<SQLCHAR*>(buffer), 6, nullptr),
              SQL_SUCCESS_WITH_INFO);  // cut, and said so
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("abcde\0zz", 8));
    EXPECT_EQ(odbc::SQLFreeStmt(handle, SQL_DROP), SQL_SUCCESS);
}

// Generated names take consecutive numbers from one process-wide counter; a name is generated
// only when asked for with generation on and no name is set.
TEST_F(StatementTest, CursorNamesComeFromOneCounter) {
    Statement* first = Statement::Allocate(&connection, 1);
    Statement* second = Statement::Allocate(&connection, 1);
    // Without generation and with no name set, no name is made.
    EXPECT_TRUE(first->GetCursorName(false).IsNull());
    const std::string a = first->GetCursorName(true).CStr();
    const std::string b = second->GetCursorName(true).CStr();
    // rfind at position 0 tests for the prefix. The prefix is 11 characters long, which is why
    // substr(11) takes the number after it.
    ASSERT_EQ(a.rfind("__ze_cursor", 0), 0u) << a;
    ASSERT_EQ(b.rfind("__ze_cursor", 0), 0u) << b;
    const long na = std::stol(a.substr(11));
    EXPECT_GE(na, 2);
    // The second statement's name takes the next number from the same counter.
    EXPECT_EQ(std::stol(b.substr(11)), na + 1);
    // Asking again returns the same name, so a generated name is kept and not renumbered.
    EXPECT_EQ(first->GetCursorName(true).CStr(), a);
    second->cursorName.Assign("set_by_application");
    // A name set by the application is returned as it stands, even with generation on.
    EXPECT_TRUE(second->GetCursorName(true).Equals("set_by_application"));
    Statement::Destroy(first);
    Statement::Destroy(second);
}

class StatementTraceTest : public testing::FrameTest {
protected:
    LiveConnection connection;
};

TEST_F(StatementTraceTest, TraceLinesOfTheStatementFunctions) {
    // Tracing starts before the first call, so every function's lines are recorded.
    StartTracing();
    SQLHSTMT handle = SQL_NULL_HSTMT;
    ASSERT_EQ(odbc::SQLAllocStmt(static_cast<HandleObject*>(&connection), &handle), SQL_SUCCESS);
    // The trace prints the handle as the decimal value of its pointer.
    const std::string h = std::to_string(reinterpret_cast<uintptr_t>(handle));
    odbc::SQLSetStmtOption(handle, SQL_ROWSET_SIZE, 2);
    odbc::SQLSetStmtOption(handle, SQL_CURSOR_TYPE, 3);
    SQLULEN value = 0;
    odbc::SQLGetStmtOption(handle, SQL_ROWSET_SIZE, &value);
    // The length of 2 limits the name to "c1" out of "c1xyz", as the trace and the cursor name
    // read back show.
    odbc::SQLSetCursorName(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>("c1xyz")), 2);
    SQLCHAR name[8];
    odbc::SQLGetCursorName(handle, name, sizeof name, nullptr);
    odbc::SQLSetScrollOptions(handle, SQL_CONCUR_READ_ONLY, 0, 1);
    odbc::SQLFreeStmt(handle, SQL_DROP);
    // After the drop the handle is no longer live, so this call traces an invalid-handle line and
    // SQL_ERROR.
    odbc::SQLFreeStmt(handle, SQL_CLOSE);

    // The option codes appear as numbers on each function's entry line, followed by one line per
    // step and the return code.
    const std::vector<std::string> expected = {
        "@SQLAllocStmt",
        "\tCreating new instance of Statement class, hstmt=" + h,
        "\tSQL_SUCCESS",
        "@SQLSetStmtOption, fOption=9, vParam=2",
        "\tSQL_ROWSET_SIZE=2",
        "\tSQL_SUCCESS",
        "@SQLSetStmtOption, fOption=6, vParam=3",
        "\tSQL_CURSOR_TYPE",
        "\tSQL_SUCCESS",
        "@SQLGetStmtOption, fOption=9",
        "\tSQL_ROWSET_SIZE=2",
        "\tSQL_SUCCESS",
        "@SQLSetCursorName to c1",
        "\tSQL_SUCCESS",
        "@SQLGetCursorName",
        "\tSQL_SUCCESS, cursor_name = c1",
        "@SQLSetScrollOptions",
        "\tSQL_ERROR",
        "@SQLFreeStmt, hstmt=" + h + ", fOption=1",
        "\tSQL_DROP",
        "\tSQL_SUCCESS",
        "@SQLFreeStmt, hstmt=" + h + ", fOption=0",
        "\t** ODBC Driver: Invalid statement handle",
        "\tSQL_ERROR",
    };
    // The whole sequence is compared in order, so a missing or extra trace line fails the test.
    EXPECT_EQ(TracedTexts(), expected);
}

}  // namespace
}  // namespace quill
