// Describing, binding, fetching and reading values without a server: a statement holding a
// result the driver built (its description defined with DefineColumn, its rows as framed row
// text), driven through the internal functions behind the exports.

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/handles.h"
#include "frame_test.h"
#include "statement/describe.h"
#include "statement/describe_api.h"
#include "statement/fetch.h"
#include "statement/fetch_api.h"
#include "statement/statement.h"
#include "statement/statement_api.h"

namespace quill {
namespace {

using Value = std::optional<std::string>;  // nullopt: NULL

// Builds one framed row. Each value sits between \x03 and \x04, a NULL is the single byte \x05 in
// place of its text, and the whole row is wrapped in \x01 and \x02. For example, Row({"a",
// std::nullopt}) gives \x01 \x03 a \x04 \x03 \x05 \x04 \x02.
std::string Row(const std::vector<Value>& values) {
    std::string row = "\x01";
    for (const Value& v : values) row += "\x03" + (v ? *v : std::string("\x05")) + "\x04";
    return row + "\x02";
}

class ResultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh statement with no connection. The same object is kept as a
        // Statement for the internal functions and as an SQLHSTMT for the odbc:: entry points.
        stmt = Statement::Allocate(nullptr, Statement::kApplicationColumnSlots);
        handle = static_cast<HandleObject*>(stmt);
    }
    // Destroying the statement after every test means no rows, bindings or diagnostics leak into
    // the next one.
    void TearDown() override { Statement::Destroy(stmt); }

    // Precision and scale are always 0, the table is "t" and the base name repeats the name. A
    // size of 0 leaves the driver to choose the type's default size, as the first test checks.
    void Define(int32_t column, const char* name, int32_t sqlType, int32_t size = 0) {
        DefineColumn(*stmt, column, DrvString(name), sqlType, size, 0, DrvString("t"),
                     DrvString(name));
    }

    // Installs rows built by the driver, as the catalog functions do.
    void SetRows(const std::string& rows) { stmt->OpenDriverResult(rows); }

    // One text column holding value, and the statement on its only row.
    void OnValue(int32_t sqlType, const Value& value) {
        // Needs a statement with no columns defined yet. Cases that reuse the statement call
        // ResetAll first.
        Define(1, "c", sqlType);
        SetRows(Row({value}));
        ASSERT_EQ(odbc::SQLFetch(handle), SQL_SUCCESS);
    }

    // Diagnostics stay on the statement until cleared. A check made after a successful call can
    // therefore still see an earlier warning.
    std::string State() const { return stmt->diagnostics.errorState.CStr(); }
    std::string Message() const { return stmt->diagnostics.errorMessage.CStr(); }

    // The fixture owns stmt and frees it in TearDown. handle is only another view of the same
    // object.
    Statement* stmt = nullptr;
    SQLHSTMT handle = nullptr;
};

// Columns can be defined out of order and with gaps. The count follows the highest column number
// defined.
TEST_F(ResultsTest, DefinedColumnsAreDescribedWithDefaultSizes) {
    Define(1, "id", SQL_INTEGER);
    Define(2, "body", SQL_LONGVARCHAR);
    Define(30, "far", SQL_VARCHAR, 40);  // beyond the 25 slots: the array grows
    // Columns 3 to 29 were never defined, yet the count is 30.
    EXPECT_EQ(ColumnCount(*stmt), 30);
    // After defining column 30, capacity is 45 rather than 30. The slot count and the column count
    // are different numbers.
    EXPECT_EQ(stmt->description.Capacity(), 45);
    // An INTEGER defined with size 0 reports 10 and a LONGVARCHAR reports 16000000. The explicit
    // size 40 is kept as given.
    EXPECT_EQ(ColumnSize(*stmt, 1), 10);
    EXPECT_EQ(ColumnSize(*stmt, 2), 16000000);
    EXPECT_EQ(ColumnSize(*stmt, 30), 40);
    EXPECT_STREQ(ColumnName(*stmt, 30).CStr(), "far");
    EXPECT_STREQ(ColumnTableName(*stmt, 2).CStr(), "t");
    EXPECT_STREQ(ColumnBaseName(*stmt, 2).CStr(), "body");
    // Outside the columns: empty texts and zeros.
    for (int32_t column : {0, 31, -1}) {
        EXPECT_STREQ(ColumnName(*stmt, column).CStr(), "");
        EXPECT_EQ(ColumnSqlType(*stmt, column), 0);
        EXPECT_EQ(ColumnSize(*stmt, column), 0);
        EXPECT_FALSE(ColumnBound(*stmt, column));
    }
}

// Rows can be installed without any DefineColumn. The result then has rows but no columns.
TEST_F(ResultsTest, ADriverBuiltResultWithoutDefinitionsHasNoColumns) {
    SetRows(Row({"x"}));
    // The -5 start value proves that SQLNumResultCols really writes the 0.
    SQLSMALLINT count = -5;
    EXPECT_EQ(odbc::SQLNumResultCols(handle, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(
        odbc::SQLDescribeCol(handle, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
        SQL_NO_DATA_FOUND);
}

TEST_F(ResultsTest, DescribeColWritesEachGivenOutput) {
    // Precision 12 and scale 2 are given here so SQLDescribeCol can be seen passing them through
    // as size and scale.
    DefineColumn(*stmt, 1, DrvString("a_long_column_name"), SQL_NUMERIC, 12, 2, DrvString("t"),
                 DrvString("a_long_column_name"));
    SQLCHAR name[8];
    // The name buffer is filled with 'x' first, so the terminator's position shows how far the
    // name was written.
    std::memset(name, 'x', sizeof name);
    SQLSMALLINT nameLength = 0, sqlType = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    // The name is cut to the buffer, and that is said.
    ASSERT_EQ(odbc::SQLDescribeCol(handle, 1, name, sizeof name, &nameLength, &sqlType, &size,
                                   &scale, &nullable),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01004");
    EXPECT_STREQ(reinterpret_cast<char*>(name), "a_long_");
    // The 8-byte buffer holds 7 characters plus the terminator. nameLength still reports the full
    // 18 characters, so a caller can tell it needs a larger buffer.
    EXPECT_EQ(nameLength, 18);
    EXPECT_EQ(sqlType, SQL_NUMERIC);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(scale, 2);
    // The nullable value is not passed to DefineColumn, yet it comes back as SQL_NULLABLE.
    EXPECT_EQ(nullable, SQL_NULLABLE);
    // Only the given outputs are written.
    EXPECT_EQ(
        odbc::SQLDescribeCol(handle, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
        SQL_SUCCESS);
    // Column 0 and column 2, one past the only defined column, both give SQL_NO_DATA_FOUND rather
    // than SQL_ERROR.
    for (SQLUSMALLINT icol : {0, 2}) {
        EXPECT_EQ(odbc::SQLDescribeCol(handle, icol, name, sizeof name, &nameLength, &sqlType,
                                       &size, &scale, &nullable),
                  SQL_NO_DATA_FOUND);
    }
}

TEST_F(ResultsTest, ColAttributesAnswersEveryAttribute) {
    Define(1, "body", SQL_LONGVARCHAR);  // 16000000 by default
    Define(2, "n", SQL_INTEGER);
    Define(3, "s", SQL_SMALLINT);
    // Each case checks either the number or the text. A null text means only the number is
    // compared.
    struct Case {
        SQLUSMALLINT icol;
        SQLUSMALLINT attribute;
        SQLLEN number;     // when text is null
        const char* text;  // a text answer
    };
    // Column 1 is long text, column 2 is a 4-byte integer and column 3 is a 2-byte integer.
    // Together they cover the text and number branches of each attribute.
    const Case cases[] = {
        {1, SQL_COLUMN_COUNT, 3, nullptr},
        {1, SQL_COLUMN_NAME, 0, "body"},
        {1, SQL_COLUMN_TYPE, SQL_LONGVARCHAR, nullptr},
        {1, SQL_COLUMN_LENGTH, 16000000, nullptr},  // one byte a character
        {1, SQL_COLUMN_PRECISION, 16000000, nullptr},
        {1, SQL_COLUMN_SCALE, 0, nullptr},
        {2, SQL_COLUMN_LENGTH, 4, nullptr},  // an SQL_C_SLONG
        {2, SQL_COLUMN_PRECISION, 10, nullptr},
        {3, SQL_COLUMN_LENGTH, 2, nullptr},
        {1, SQL_COLUMN_DISPLAY_SIZE, 1000, nullptr},
        {2, SQL_COLUMN_DISPLAY_SIZE, 11, nullptr},  // ten digits and a sign
        {3, SQL_COLUMN_DISPLAY_SIZE, 6, nullptr},
        {1, SQL_COLUMN_NULLABLE, SQL_NULLABLE, nullptr},
        {1, SQL_COLUMN_UNSIGNED, 1, nullptr},
        {2, SQL_COLUMN_UNSIGNED, 0, nullptr},  // the server's numbers are signed
        {1, SQL_COLUMN_MONEY, 0, nullptr},
        {1, SQL_COLUMN_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN, nullptr},
        {1, SQL_COLUMN_AUTO_INCREMENT, 0, nullptr},
        {1, SQL_COLUMN_CASE_SENSITIVE, 1, nullptr},
        {1, SQL_COLUMN_SEARCHABLE, SQL_SEARCHABLE, nullptr},
        {2, SQL_COLUMN_SEARCHABLE, SQL_ALL_EXCEPT_LIKE, nullptr},
        {1, SQL_COLUMN_TYPE_NAME, 0, "text"},
        {3, SQL_COLUMN_TYPE_NAME, 0, "int2"},
        {1, SQL_COLUMN_TABLE_NAME, 0, "t"},
        {1, SQL_COLUMN_LABEL, 0, "body"},
    };
    // SCOPED_TRACE names the failing case, since all cases share one set of assertions.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "icol " << c.icol << ", attribute " << c.attribute);
        char text[32];
        // Every call gets fresh 'x' fill and -1 outputs, so a value left over from the previous
        // case cannot pass as this case's answer.
        std::memset(text, 'x', sizeof text);
        SQLSMALLINT length = -1;
        SQLLEN number = -1;
        ASSERT_EQ(odbc::SQLColAttributes(handle, c.icol, c.attribute, text, sizeof text, &length,
                                         &number),
                  SQL_SUCCESS);
        if (c.text != nullptr) {
            EXPECT_STREQ(text, c.text);
            // For text answers, the reported length counts the text without its terminator, e.g. 4
            // for "body".
            EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(c.text)));
        } else {
            EXPECT_EQ(number, c.number);
        }
    }
    // These attribute numbers are outside what SQLColAttributes answers. They give
    // SQL_NO_DATA_FOUND even when every output pointer is null.
    for (SQLUSMALLINT attribute : {16, 17, 19, 1000}) {
        EXPECT_EQ(odbc::SQLColAttributes(handle, 1, attribute, nullptr, 0, nullptr, nullptr),
                  SQL_NO_DATA_FOUND);
    }
    // Even SQL_COLUMN_COUNT, whose answer does not depend on the column, is refused for column 0
    // and for column 4, which lies past the three defined columns.
    for (SQLUSMALLINT icol : {0, 4}) {
        EXPECT_EQ(
            odbc::SQLColAttributes(handle, icol, SQL_COLUMN_COUNT, nullptr, 0, nullptr, nullptr),
            SQL_NO_DATA_FOUND);
    }
}

TEST_F(ResultsTest, ColAttributesTextsAreCutAndTerminated) {
    Define(1, "a_long_column_name", SQL_VARCHAR);
    char text[8];
    std::memset(text, 'x', sizeof text);
    SQLSMALLINT length = 0;
    // cbDescMax is 5 although the buffer holds 8. The driver must respect the given limit, not the
    // real buffer size.
    ASSERT_EQ(odbc::SQLColAttributes(handle, 1, SQL_COLUMN_NAME, text, 5, &length, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01004");
    // Five bytes are written: 4 characters and the terminator.
    EXPECT_EQ(std::string(text, 5), std::string("a_lo\0", 5));
    EXPECT_EQ(text[5], 'x') << "nothing beyond cbDescMax";
    // As with SQLDescribeCol, the length is that of the whole name, 18, not of the part written.
    EXPECT_EQ(length, 18);
    // Without pfDesc a number goes through pcbDesc, which holds 16 bits.
    SQLSMALLINT small = 0;
    ASSERT_EQ(odbc::SQLColAttributes(handle, 1, SQL_COLUMN_TYPE, nullptr, 0, &small, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(small, SQL_VARCHAR);
}

// Slots are sized on demand. Column 3 fits the initial 25 slots, column 40 needs 50 and column 90
// needs 100.
TEST_F(ResultsTest, BindColGrowsItsSlotsAndUnbindsWithANullBuffer) {
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    const std::pair<SQLUSMALLINT, int32_t> steps[] = {{3, 25}, {40, 50}, {90, 100}};
    for (const auto& [icol, capacity] : steps) {
        // All three bindings share one value and one length, since only the slot bookkeeping is
        // checked here.
        ASSERT_EQ(odbc::SQLBindCol(handle, icol, SQL_C_SLONG, &value, 0, &length), SQL_SUCCESS);
        EXPECT_EQ(stmt->boundColumns.Capacity(), capacity) << "icol " << icol;
    }
    // The binding of column 3 and the length pointer of column 40 are both checked after the last
    // growth. Growing must carry every existing binding over.
    EXPECT_TRUE(stmt->boundColumns.Slot(3).bound) << "bound slots survive the growth";
    EXPECT_EQ(stmt->boundColumns.Slot(40).lengthPtr, &length);

    // A null target buffer unbinds the column. The length pointer passed in this call is dropped
    // as well, not stored.
    ASSERT_EQ(odbc::SQLBindCol(handle, 3, SQL_C_SLONG, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_FALSE(stmt->boundColumns.Slot(3).bound);
    EXPECT_EQ(stmt->boundColumns.Slot(3).lengthPtr, nullptr);

    // Column 0 is rejected with SQL_ERROR here, unlike SQLDescribeCol and SQLColAttributes, which
    // answer SQL_NO_DATA_FOUND for it.
    EXPECT_EQ(odbc::SQLBindCol(handle, 0, SQL_C_SLONG, &value, 0, &length), SQL_ERROR);
    EXPECT_EQ(State(), "HY000");
}

TEST_F(ResultsTest, FetchFillsBoundColumnsRowByRow) {
    Define(1, "id", SQL_INTEGER);
    Define(2, "name", SQL_VARCHAR);
    Define(3, "note", SQL_VARCHAR);
    // Row two's note is NULL and row three's name is 14 characters long, too long for the 6-byte
    // name buffer.
    SetRows(Row({"1", "one", "a"}) + Row({"2", "two", std::nullopt}) +
            Row({"3", "three-and-more", "c"}));
    SQLINTEGER id = 0;
    char name[6];
    char note[4];
    SQLLEN idLength = 0, nameLength = 0, noteLength = 0;
    ASSERT_EQ(odbc::SQLBindCol(handle, 1, SQL_C_SLONG, &id, 0, &idLength), SQL_SUCCESS);
    ASSERT_EQ(odbc::SQLBindCol(handle, 2, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
    // SQL_C_DEFAULT on a VARCHAR column delivers text, the same as SQL_C_CHAR.
    ASSERT_EQ(odbc::SQLBindCol(handle, 3, SQL_C_DEFAULT, note, sizeof note, &noteLength),
              SQL_SUCCESS);

    ASSERT_EQ(odbc::SQLFetch(handle), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    // The length of a fixed-size C type is its size in bytes, 4 for SQL_C_SLONG.
    EXPECT_EQ(idLength, 4);
    EXPECT_STREQ(name, "one");
    EXPECT_STREQ(note, "a");
    ASSERT_EQ(odbc::SQLFetch(handle), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(noteLength, SQL_NULL_DATA);
    // A NULL sets the length to SQL_NULL_DATA and also clears the text buffer. The "a" from row
    // one would otherwise remain.
    EXPECT_EQ(note[0], '\0');
    // A value cut to its buffer: the length tells the full size, the fetch succeeds with the
    // warning ODBC asks for.
    ASSERT_EQ(odbc::SQLFetch(handle), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01004");
    EXPECT_EQ(id, 3);
    // The 6-byte buffer takes "three" and its terminator. nameLength is 14, the full length of
    // "three-and-more".
    EXPECT_STREQ(name, "three");
    EXPECT_EQ(nameLength, 14);
    EXPECT_EQ(odbc::SQLFetch(handle), SQL_NO_DATA_FOUND);
    // Reaching the end clears rowsPending. The next fetch still answers SQL_NO_DATA_FOUND rather
    // than an error.
    EXPECT_FALSE(stmt->rowsPending);
    EXPECT_EQ(odbc::SQLFetch(handle), SQL_NO_DATA_FOUND);
}

TEST_F(ResultsTest, ABoundValueThatCannotBeConvertedFailsTheFetch) {
    Define(1, "n", SQL_VARCHAR);
    Define(2, "m", SQL_INTEGER);
    // Row one's column 1 is not a number. Row two is valid in both columns, to show that the
    // cursor moves on after the failed row.
    SetRows(Row({"not a number", "7"}) + Row({"5", "8"}));
    SQLINTEGER n = -1, m = -1;
    SQLLEN nLength = 0, mLength = 0;
    ASSERT_EQ(odbc::SQLBindCol(handle, 1, SQL_C_SLONG, &n, 0, &nLength), SQL_SUCCESS);
    ASSERT_EQ(odbc::SQLBindCol(handle, 2, SQL_C_SLONG, &m, 0, &mLength), SQL_SUCCESS);
    // The failure belongs to one column. The fetch returns SQL_ERROR, but the row is still
    // consumed and the other bound columns are still filled.
    EXPECT_EQ(odbc::SQLFetch(handle), SQL_ERROR);
    EXPECT_EQ(State(), "22018");  // invalid character value for the C type
    EXPECT_EQ(Message(), "[Velquor Quillbase]Cannot convert the value of column 1: invalid value");
    EXPECT_EQ(n, -1) << "nothing written";
    EXPECT_EQ(m, 7) << "the other bound columns are filled";
    // The next fetch moves to row two. The conversion error did not stop the cursor.
    EXPECT_EQ(odbc::SQLFetch(handle), SQL_SUCCESS);
    EXPECT_EQ(n, 5);
}

TEST_F(ResultsTest, ExtendedFetchMovesOneRowAtATime) {
    Define(1, "n", SQL_INTEGER);
    SetRows(Row({"1"}) + Row({"2"}) + Row({"3"}));
    // The 99 start values show whether SQLExtendedFetch writes the row count and status.
    SQLULEN rows = 99;
    SQLUSMALLINT status = 99;
    ASSERT_EQ(odbc::SQLExtendedFetch(handle, SQL_FETCH_NEXT, 0, &rows, &status), SQL_SUCCESS);
    // Null row-count and status pointers are allowed. This call still moves the cursor from row
    // one to row two.
    ASSERT_EQ(odbc::SQLExtendedFetch(handle, SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_SUCCESS);
    // A forward-only cursor moves forward only; the refusal leaves the position alone.
    EXPECT_EQ(odbc::SQLExtendedFetch(handle, SQL_FETCH_FIRST, 1, &rows, &status), SQL_ERROR);
    EXPECT_EQ(State(), "HY106");
    ASSERT_EQ(odbc::SQLExtendedFetch(handle, SQL_FETCH_NEXT, 0, &rows, &status), SQL_SUCCESS);
    // With the default rowset size, each call delivers exactly one row. The third call lands on
    // the last row.
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(status, SQL_ROW_SUCCESS);
    SQLINTEGER n = 0;
    // SQLGetData reads the row that SQLExtendedFetch left current, here the third row with value
    // 3.
    ASSERT_EQ(odbc::SQLGetData(handle, 1, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(odbc::SQLExtendedFetch(handle, SQL_FETCH_NEXT, 0, &rows, &status), SQL_NO_DATA_FOUND);
    // At the end, the row count is reset to 0, not left at the previous 1.
    EXPECT_EQ(rows, 0u);
}

// Rowsets of several rows into column-wise and row-wise bound buffers: the last rowset is cut
// short by the end of the result, its missing rows marked SQL_ROW_NOROW; a row whose value cannot
// be converted is marked SQL_ROW_ERROR while the others are delivered.
TEST_F(ResultsTest, ExtendedFetchFillsRowsetsColumnWiseAndRowWise) {
    // With a rowset size of 3, the first rowset is rows 1 to 3 and the second is rows 4 and 5. Row
    // 3 holds "x" in the integer column so that one conversion fails.
    Define(1, "n", SQL_INTEGER);
    Define(2, "s", SQL_VARCHAR);
    SetRows(Row({"1", "one"}) + Row({"2", "two"}) + Row({"x", "three"}) + Row({"4", {}}) +
            Row({"5", "five"}));
    ASSERT_EQ(odbc::SQLSetStmtOption(handle, SQL_ROWSET_SIZE, 3), SQL_SUCCESS);

    // Column-wise binding: each bound address is the start of an array, and row i goes to element
    // i. For the text column the step is the buffer length, 8 bytes.
    SQLINTEGER n[3] = {};
    SQLLEN nLength[3] = {};
    char s[3][8] = {};
    SQLLEN sLength[3] = {};
    ASSERT_EQ(odbc::SQLBindCol(handle, 1, SQL_C_SLONG, n, 0, nLength), SQL_SUCCESS);
    ASSERT_EQ(odbc::SQLBindCol(handle, 2, SQL_C_CHAR, s, sizeof s[0], sLength), SQL_SUCCESS);
    SQLULEN rows = 0;
    SQLUSMALLINT status[3] = {99, 99, 99};
    // The failed conversion in row 3 makes the whole call SQL_SUCCESS_WITH_INFO with state 01S01,
    // not SQL_ERROR.
    EXPECT_EQ(odbc::SQLExtendedFetch(handle, SQL_FETCH_NEXT, 0, &rows, status),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S01");
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], 2);
    EXPECT_STREQ(s[0], "one");
    EXPECT_STREQ(s[1], "two");
    // Row 3 is marked as an error, but its text column still converted and was written.
    EXPECT_STREQ(s[2], "three");
    EXPECT_EQ(sLength[2], 5);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[2], SQL_ROW_ERROR);
    // The rowset's first row is the current one for SQLGetData; another row after positioning.
    char text[8];
    ASSERT_EQ(odbc::SQLGetData(handle, 2, SQL_C_CHAR, text, sizeof text, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(text, "one");
    // PositionInRowset makes row 2 of the current rowset the one that SQLGetData reads. Position 4
    // lies past the rowset size of 3 and is refused.
    ASSERT_TRUE(PositionInRowset(*stmt, 2));
    ASSERT_EQ(odbc::SQLGetData(handle, 2, SQL_C_CHAR, text, sizeof text, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(text, "two");
    EXPECT_FALSE(PositionInRowset(*stmt, 4));

    // Row-wise: one structure per row, the bind type giving its size.
    struct Record {
        SQLINTEGER n;
        SQLLEN nLength;
        char s[6];
        SQLLEN sLength;
    } records[3] = {};
    // The bind type must be set before the columns are bound again. Those calls replace the
    // column-wise bindings of columns 1 and 2.
    ASSERT_EQ(odbc::SQLSetStmtOption(handle, SQL_BIND_TYPE, sizeof(Record)), SQL_SUCCESS);
    ASSERT_EQ(odbc::SQLBindCol(handle, 1, SQL_C_SLONG, &records[0].n, 0, &records[0].nLength),
              SQL_SUCCESS);
    ASSERT_EQ(odbc::SQLBindCol(handle, 2, SQL_C_CHAR, records[0].s, sizeof records[0].s,
                               &records[0].sLength),
              SQL_SUCCESS);
    EXPECT_EQ(odbc::SQLExtendedFetch(handle, SQL_FETCH_NEXT, 0, &rows, status), SQL_SUCCESS);
    // Only rows 4 and 5 remain, so the rowset is cut to 2.
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(records[0].n, 4);
    // Row 4's text is NULL, so its length in the first record is SQL_NULL_DATA.
    EXPECT_EQ(records[0].sLength, SQL_NULL_DATA);
    EXPECT_EQ(records[1].n, 5);
    EXPECT_STREQ(records[1].s, "five");
    EXPECT_EQ(records[1].sLength, 4);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
    // The third status entry was left at SQL_ROW_ERROR by the previous rowset. SQL_ROW_NOROW shows
    // that the driver marks rows beyond the result explicitly.
    EXPECT_EQ(status[2], SQL_ROW_NOROW);
    EXPECT_EQ(odbc::SQLExtendedFetch(handle, SQL_FETCH_NEXT, 0, &rows, status), SQL_NO_DATA_FOUND);
    EXPECT_EQ(rows, 0u);
}

TEST_F(ResultsTest, AnEmptyDriverBuiltResultEndsAtOnce) {
    Define(1, "n", SQL_INTEGER);
    // An empty row text opens a result with no rows, while column 1 stays defined.
    SetRows("");
    EXPECT_EQ(odbc::SQLFetch(handle), SQL_NO_DATA_FOUND);
    // A result that was never opened has no rows either.
    stmt->rowsPending = false;
    EXPECT_EQ(odbc::SQLFetch(handle), SQL_NO_DATA_FOUND);
}

TEST_F(ResultsTest, GetDataDeliversALongTextInPieces) {
    // The 25-character value is read through a 10-byte buffer. Each piece holds 9 characters plus
    // the terminator, so three calls are needed.
    OnValue(SQL_VARCHAR, "abcdefghijklmnopqrstuvwxy");  // 25 characters
    struct Step {
        SQLRETURN rc;
        SQLLEN length;
        const char* text;
    };
    // The length in each step is what remained before the call: 25, then 25 - 9 = 16, then 16 - 9
    // = 7. Only the last piece fits, and it returns SQL_SUCCESS.
    const Step steps[] = {{SQL_SUCCESS_WITH_INFO, 25, "abcdefghi"},
                          {SQL_SUCCESS_WITH_INFO, 16, "jklmnopqr"},
                          {SQL_SUCCESS, 7, "stuvwxy"}};
    for (const Step& step : steps) {
        char buffer[10];
        SQLLEN length = 0;
        // Diagnostics are cleared before each piece. A 01004 left from an earlier piece would
        // otherwise hide whether this call set it.
        stmt->diagnostics.Clear();
        ASSERT_EQ(odbc::SQLGetData(handle, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), step.rc);
        EXPECT_EQ(length, step.length);
        EXPECT_STREQ(buffer, step.text);
        if (step.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(State(), "01004");
            EXPECT_EQ(Message(), "[Velquor Quillbase]Data Truncated");
        }
    }
    // Once the value has been delivered in pieces to its end, another read of the same column
    // answers SQL_NO_DATA_FOUND.
    char buffer[10];
    SQLLEN length = 0;
    EXPECT_EQ(odbc::SQLGetData(handle, 1, SQL_C_CHAR, buffer, sizeof buffer, &length),
              SQL_NO_DATA_FOUND);
}

TEST_F(ResultsTest, GetDataOfAValueThatFitsCanBeRepeated) {
    OnValue(SQL_VARCHAR, "abcdefghijklmnopqrstuvwxy");
    // A value read whole in one call is not treated as used up. A second read gives the whole
    // value again with SQL_SUCCESS.
    for (int i = 0; i < 2; ++i) {
        // 26 bytes hold all 25 characters and the terminator.
        char buffer[26];
        SQLLEN length = 0;
        ASSERT_EQ(odbc::SQLGetData(handle, 1, SQL_C_CHAR, buffer, sizeof buffer, &length),
                  SQL_SUCCESS);
        EXPECT_EQ(length, 25);
        EXPECT_STREQ(buffer, "abcdefghijklmnopqrstuvwxy");
    }
}

TEST_F(ResultsTest, GetDataOfAnotherColumnRestartsTheFirst) {
    Define(1, "a", SQL_VARCHAR);
    Define(2, "b", SQL_VARCHAR);
    SetRows(Row({"first", "0123456789"}));
    ASSERT_EQ(odbc::SQLFetch(handle), SQL_SUCCESS);
    char buffer[5];
    SQLLEN length = 0;
    // Only "0123" of column 2 is read, leaving six characters pending.
    ASSERT_EQ(odbc::SQLGetData(handle, 2, SQL_C_CHAR, buffer, sizeof buffer, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buffer, "0123");
    char whole[16];
    // Reading another column drops the piecewise position of column 2.
    ASSERT_EQ(odbc::SQLGetData(handle, 1, SQL_C_CHAR, whole, sizeof whole, &length), SQL_SUCCESS);
    EXPECT_STREQ(whole, "first");
    ASSERT_EQ(odbc::SQLGetData(handle, 2, SQL_C_CHAR, buffer, sizeof buffer, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buffer, "0123") << "column 2 from its beginning";
    // Column 2 is read again from its start, so the length is the full 10 and not the 6 that were
    // left.
    EXPECT_EQ(length, 10);
}

TEST_F(ResultsTest, GetDataReadsColumnsInAnyOrderAcrossRows) {
    Define(1, "a", SQL_VARCHAR);
    Define(2, "b", SQL_VARCHAR);
    Define(3, "c", SQL_VARCHAR);
    SetRows(Row({"a1", "b1", "c1"}) + Row({"a-second", std::nullopt, "c-second"}) +
            Row({"", "b3", "c3"}));
    // Each row gets its own order, with repeats (3, 3 and 2 ... 2) and reads that go backward.
    // Every value fits in 16 bytes, so each read returns the whole value.
    const std::vector<std::vector<int>> orders = {{1, 2, 3, 3, 1}, {3, 2, 1, 2, 3}, {2, 3, 1}};
    const std::vector<std::vector<std::string>> values = {
        {"a1", "b1", "c1"}, {"a-second", "<NULL>", "c-second"}, {"", "b3", "c3"}};
    for (size_t row = 0; row < orders.size(); ++row) {
        ASSERT_EQ(odbc::SQLFetch(handle), SQL_SUCCESS);
        for (int column : orders[row]) {
            char buffer[16];
            SQLLEN length = 0;
            ASSERT_EQ(odbc::SQLGetData(handle, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR,
                                       buffer, sizeof buffer, &length),
                      SQL_SUCCESS);
            EXPECT_EQ(length == SQL_NULL_DATA ? std::string("<NULL>") : std::string(buffer),
                      values[row][column - 1])
                << "row " << row + 1 << ", column " << column;
        }
    }
}

TEST_F(ResultsTest, GetDataOfNullAndOfColumnsBeyondTheRow) {
    OnValue(SQL_VARCHAR, std::nullopt);
    // The buffer starts as "xxxxxxx", so the check on buffer[0] shows that a NULL clears it.
    char buffer[8] = "xxxxxxx";
    SQLLEN length = 0;
    EXPECT_EQ(odbc::SQLGetData(handle, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQL_NULL_DATA);
    EXPECT_EQ(buffer[0], '\0');
    SQLINTEGER n = 42;
    // A NULL read into a fixed-size C type gives SQL_NULL_DATA the same way. The conversion is not
    // attempted.
    EXPECT_EQ(odbc::SQLGetData(handle, 1, SQL_C_SLONG, &n, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQL_NULL_DATA);
    // Column 0 and column 2, past the only column, give SQL_NO_DATA_FOUND.
    for (SQLUSMALLINT icol : {0, 2}) {
        EXPECT_EQ(odbc::SQLGetData(handle, icol, SQL_C_CHAR, buffer, sizeof buffer, &length),
                  SQL_NO_DATA_FOUND);
    }
}

TEST_F(ResultsTest, GetDataConvertsToTheDefaultCTypeAndReportsFailures) {
    Define(1, "n", SQL_INTEGER);
    Define(2, "t", SQL_VARCHAR);
    SetRows(Row({"-17", "12x"}));
    ASSERT_EQ(odbc::SQLFetch(handle), SQL_SUCCESS);
    SQLINTEGER n = 0;
    SQLLEN length = 0;
    // SQL_C_DEFAULT on an INTEGER column delivers a 4-byte SQL_C_SLONG, hence a length of 4.
    ASSERT_EQ(odbc::SQLGetData(handle, 1, SQL_C_DEFAULT, &n, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(n, -17);
    EXPECT_EQ(length, 4);
    // "12x" is refused whole, not read as 12. The message names column 2, and n keeps the -17 from
    // the previous read.
    EXPECT_EQ(odbc::SQLGetData(handle, 2, SQL_C_SLONG, &n, 0, &length), SQL_ERROR);
    EXPECT_EQ(Message(), "[Velquor Quillbase]Cannot convert the value of column 2: invalid value");
    EXPECT_EQ(n, -17);
}

// Pieces of every variable-length C type put back together give the whole value, and no piece
// ends inside a character (or splits a UTF-16 surrogate pair).
TEST_F(ResultsTest, PiecesReassembleToTheWholeValue) {
    const std::string text = "ab\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80xyz\xc3\xa4\xc3\xa4";  // äb€😀
    struct Case {
        int32_t sqlType;
        std::string server;
        SQLSMALLINT cType;
        SQLLEN buffer;
        std::string expected;
    };
    // The same characters as UTF-16 code units. wideBytes holds their bytes in the machine's
    // order, 2 bytes per unit, which is what SQL_C_WCHAR must deliver.
    std::u16string wide = u"ab\u00e4\u20ac\U0001F600xyz\u00e4\u00e4";
    const std::string wideBytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    std::string bytes;
    // bytes holds every byte value from 0 to 255. escaped writes each one as a backslash and three
    // octal digits, the server text that a LONGVARBINARY column is given here.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    std::string escaped;
    for (unsigned char b : bytes) {
        char octal[5];
        // Each escape is 4 characters, so the 5-byte buffer holds it and its terminator.
        std::snprintf(octal, sizeof octal, "\\%03o", b);
        escaped += octal;
    }
    // Buffers of 5 to 10 bytes force many pieces. With different sizes the cut points land at
    // different places in the multi-byte characters.
    const Case cases[] = {
        {SQL_VARCHAR, text, SQL_C_CHAR, 5, text},
        {SQL_VARCHAR, text, SQL_C_CHAR, 6, text},
        {SQL_VARCHAR, text, SQL_C_WCHAR, 6, wideBytes},
        {SQL_VARCHAR, text, SQL_C_WCHAR, 10, wideBytes},
        {SQL_LONGVARBINARY, escaped, SQL_C_BINARY, 7, bytes},
        {SQL_VARCHAR, text, SQL_C_BINARY, 3, text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "C type " << c.cType << ", buffer " << c.buffer);
        // ResetAll empties the statement so that OnValue can define column 1 again and install the
        // next row.
        stmt->ResetAll();
        OnValue(c.sqlType, c.server);
        std::string whole;
        SQLRETURN rc;
        int pieces = 0;
        do {
            // A new buffer for each piece, so nothing from an earlier piece can pass as new data.
            std::vector<char> buffer(static_cast<size_t>(c.buffer));
            SQLLEN length = 0;
            rc = odbc::SQLGetData(handle, 1, c.cType, buffer.data(), c.buffer, &length);
            ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc;
            // Each call's length is the number of bytes still to come in the C type's own form.
            // Starting at c.expected.size(), it shrinks by each piece that whole has taken.
            EXPECT_EQ(length, static_cast<SQLLEN>(c.expected.size() - whole.size()))
                << "what remained before the call";
            size_t got;
            if (c.cType == SQL_C_CHAR) {
                // A byte of 0xC0 or above starts a multi-byte UTF-8 character. A piece ending on
                // one would have cut that character.
                got = std::strlen(buffer.data());
                const auto last = got > 0 ? static_cast<unsigned char>(buffer[got - 1]) : 0;
                EXPECT_LT(last, 0xC0) << "a piece ends on a lead byte";
                // When a piece is cut short, the next byte to come must not be a continuation byte
                // (10xxxxxx), which would show that the cut fell inside a character.
                if (rc == SQL_SUCCESS_WITH_INFO && got < c.expected.size() - whole.size()) {
                    const auto next = static_cast<unsigned char>(c.expected[whole.size() + got]);
                    EXPECT_NE(next & 0xC0, 0x80) << "the next piece starts inside a character";
                }
            } else if (c.cType == SQL_C_WCHAR) {
                got = 0;
                while (buffer[got] != 0 || buffer[got + 1] != 0) got += 2;
                uint16_t unit = 0;
                if (got > 0) std::memcpy(&unit, buffer.data() + got - 2, 2);
                // A last code unit between 0xD800 and 0xDBFF is the first half of a surrogate
                // pair, and the second half would be left for the next piece.
                EXPECT_FALSE(unit >= 0xD800 && unit <= 0xDBFF) << "a split surrogate pair";
            } else {
                // Binary data has no terminator and may contain zeros, so each piece's size is the
                // smaller of the bytes remaining and the buffer size.
                got = std::min(static_cast<size_t>(length), buffer.size());
            }
            whole.append(buffer.data(), got);
            // The piece limit stops the loop if SQL_SUCCESS_WITH_INFO never ends.
            ASSERT_LT(++pieces, 200);
        } while (rc == SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(whole, c.expected);
        SQLLEN length = 0;
        char spare[8];
        // Once the value has been delivered to its end, each C type answers SQL_NO_DATA_FOUND on
        // the next read.
        EXPECT_EQ(odbc::SQLGetData(handle, 1, c.cType, spare, sizeof spare, &length),
                  SQL_NO_DATA_FOUND);
    }
}

TEST_F(ResultsTest, RowCountNeedsAnExecutedStatement) {
    SQLLEN count = 7;
    // The statement only holds a result built by the driver and was never executed. SQLRowCount
    // fails but still sets the count to -1.
    EXPECT_EQ(odbc::SQLRowCount(handle, &count), SQL_ERROR);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(Message(), "[Velquor Quillbase]Invalid statement passed in");
}

TEST_F(ResultsTest, MoreResultsDropsTheRowsHeld) {
    Define(1, "n", SQL_INTEGER);
    SetRows(Row({"1"}) + Row({"2"}));
    ASSERT_EQ(odbc::SQLFetch(handle), SQL_SUCCESS);
    // Row two is still pending when SQLMoreResults is called. There is no further result, and the
    // rows held are dropped rather than kept.
    EXPECT_EQ(odbc::SQLMoreResults(handle), SQL_NO_DATA_FOUND);
    EXPECT_TRUE(stmt->rows.UsedUp());
    // After the drop there is neither a current row nor any rows left, so a later fetch ends at
    // once.
    EXPECT_TRUE(stmt->rows.CurrentRow().IsNull());
    EXPECT_EQ(odbc::SQLFetch(handle), SQL_NO_DATA_FOUND);
}

// The fixture from frame_test.h provides StartTracing and TracedTexts, which are used to compare
// each traced line.
class ResultsTraceTest : public testing::FrameTest {};

TEST_F(ResultsTraceTest, TraceLinesOfTheResultFunctions) {
    // This test is not in ResultsTest, so it allocates and destroys its own statement the same
    // way. Both columns get empty table and base names.
    Statement* stmt = Statement::Allocate(nullptr, Statement::kApplicationColumnSlots);
    SQLHSTMT handle = static_cast<HandleObject*>(stmt);
    DefineColumn(*stmt, 1, DrvString("n"), SQL_INTEGER, 0, 0, DrvString(), DrvString());
    DefineColumn(*stmt, 2, DrvString("s"), SQL_VARCHAR, 0, 0, DrvString(), DrvString());
    const std::string rows = Row({"1", "hello"}) + Row({"2", "x"});
    stmt->OpenDriverResult(rows);
    // Tracing starts only after the setup, so only the result functions called below appear in the
    // expected lines.
    StartTracing();

    SQLSMALLINT count = 0;
    odbc::SQLNumResultCols(handle, &count);
    odbc::SQLDescribeCol(handle, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    odbc::SQLDescribeCol(handle, 3, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    SQLLEN number = 0;
    odbc::SQLColAttributes(handle, 1, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &number);
    char text[8];
    odbc::SQLColAttributes(handle, 2, SQL_COLUMN_NAME, text, sizeof text, nullptr, nullptr);
    odbc::SQLColAttributes(handle, 2, SQL_COLUMN_SEARCHABLE, nullptr, 0, nullptr, &number);
    // Attribute 16 is traced as an unimplemented function number, followed by SQL_NO_DATA_FOUND.
    odbc::SQLColAttributes(handle, 1, 16, nullptr, 0, nullptr, &number);
    SQLINTEGER n = 0;
    SQLLEN length = 0;
    odbc::SQLBindCol(handle, 1, SQL_C_SLONG, &n, 0, &length);
    odbc::SQLFetch(handle);
    char buffer[4];
    // The 4-byte buffer takes 3 of the 5 characters of "hello", so the trace shows the truncation
    // warning.
    odbc::SQLGetData(handle, 2, SQL_C_CHAR, buffer, sizeof buffer, &length);
    // SQLExtendedFetch moves to row two and writes the bound column, which is why n ends at 2.
    odbc::SQLExtendedFetch(handle, SQL_FETCH_NEXT, 0, nullptr, nullptr);
    odbc::SQLFetch(handle);
    odbc::SQLRowCount(handle, &length);
    odbc::SQLMoreResults(handle);

    char address[32];
    // SQLBindCol traces the bound address in hexadecimal with a 0x prefix, while SQLGetData below
    // traces its buffer address in decimal. The expected lines build each address the way its
    // function prints it.
    std::snprintf(address, sizeof address, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(&n));
    const std::vector<std::string> expected = {
        "@SQLNumResultCols = 2 columns",
        "@SQLDescribeCol iCol=1",
        "\tColumn name: 'n', type: 4, size: 10",
        "@SQLDescribeCol iCol=3",
        "\tSQL_NO_DATA_FOUND",
        "@SQLColAttributes, icol=1, fDescType=6",
        "\tSQL_COLUMN_DISPLAY_SIZE: 11",
        "\tSQL_SUCCESS",
        "@SQLColAttributes, icol=2, fDescType=1",
        "\tSQL_COLUMN_NAME: s",
        "\tSQL_SUCCESS",
        "@SQLColAttributes, icol=2, fDescType=13",
        "\tSQL_COLUMN_SEARCHABLE: SQL_SEARCHABLE",
        "\tSQL_SUCCESS",
        "@SQLColAttributes, icol=1, fDescType=16",
        "\tUnimplemented function number: 16",
        "\tSQL_NO_DATA_FOUND",
        std::string("@SQLBindCol, icol=1, address=") + address + ", type=-16, max size=0",
        "@SQLFetch",
        "@SQLGetData, icol=2, fCType=1 rgbValue=" +
            std::to_string(reinterpret_cast<uintptr_t>(buffer)) + " cbValueMax=4",
        "\t** Data Truncated",
        "\tSQL_SUCCESS_WITH_INFO",
        "@SQLExtendedFetch, fetch_type=1, irow=0",
        "@SQLFetch",
        "\tSQL_NO_DATA_FOUND",
        "@SQLRowCount",
        "\t-1 rows",
        "\t** Invalid statement passed in",
        "\tSQL_ERROR",
        "@SQLMoreResults",
        "\tSQL_NO_DATA_FOUND",
    };
    EXPECT_EQ(TracedTexts(), expected);
    // The last SQLFetch found no rows and left the bound value from row two in place.
    EXPECT_EQ(n, 2);
    Statement::Destroy(stmt);
}

TEST(RowValueTest, FindsValuesByTheirFraming) {
    // FindRowValue is given value framing only, without the \x01 and \x02 row markers. The fourth
    // value opens with \x03 but has no closing \x04.
    const std::string row =
        "\x03"
        "a\x04\x03\x05\x04\x03\x04\x03xyz";  // the last value is cut
    struct Case {
        int32_t column;
        bool found;
        bool isNull;
        std::string text;
    };
    // Column 2 is the NULL marker: it is found with isNull set, and its text is the marker byte
    // itself. Column 3 is empty but present, while the unterminated column 4 and column 0 are not
    // found.
    const Case cases[] = {{1, true, false, "a"},
                          {2, true, true, "\x05"},
                          {3, true, false, ""},
                          {4, false, false, ""},
                          {0, false, false, ""}};
    for (const Case& c : cases) {
        const RowValue v = FindRowValue(row.data(), row.size(), c.column);
        EXPECT_EQ(v.found, c.found) << c.column;
        // text and length are compared only for values that were found.
        if (!v.found) continue;
        EXPECT_EQ(v.isNull, c.isNull) << c.column;
        EXPECT_EQ(std::string(v.text, v.length), c.text) << c.column;
    }
}

}  // namespace
}  // namespace quill
