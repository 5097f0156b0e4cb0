// The parts of the server protocol layer that need no server: parameter marker rewriting,
// reading the extension's replies, and the statement bookkeeping that happens before any call.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/reply_framing.h"
#include "protocol/zepq_conn.h"
#include "protocol/zepq_stmt.h"

using namespace quill;

namespace {

std::string Rewrite(const char* text, sql::StringRules rules, int32_t* markers) {
    *markers = framing::RewriteMarkers(text, nullptr, rules);
    std::vector<char> out(static_cast<size_t>(framing::RewrittenSize(text, *markers)), 'Z');
    EXPECT_EQ(framing::RewriteMarkers(text, out.data(), rules), *markers);
    const std::string result(out.data());
    EXPECT_EQ(result.size() + 1, out.size()) << "size is exact for " << text;
    return result;
}

// Integers in network order, then raw bytes.
std::string Reply(std::initializer_list<int32_t> ints, const std::string& tail = "") {
    std::string bytes;
    for (int32_t v : ints) {
        const uint32_t n = htonl(static_cast<uint32_t>(v));
        bytes.append(reinterpret_cast<const char*>(&n), 4);
    }
    return bytes + tail;
}

}  // namespace

TEST(MarkerRewrite, MarkersOutsideQuotesAndCommentsOnly) {
    constexpr sql::StringRules kStd = sql::StringRules::kStandard;
    constexpr sql::StringRules kOff = sql::StringRules::kBackslashEscapes;
    struct Case {
        const char* text;
        sql::StringRules rules;
        const char* rewritten;
        int32_t markers;
    };
    const Case cases[] = {
        {"SELECT * FROM t", kStd, "SELECT * FROM t", 0},
        {"?", kStd, " $1 ", 1},
        {"a=? AND b=?", kStd, "a= $1  AND b= $2 ", 2},
        // one marker in plain SQL, one in a literal, one in a quoted identifier
        {"SELECT '?', \"?\" FROM t WHERE x = ?", kStd, "SELECT '?', \"?\" FROM t WHERE x =  $1 ",
         1},
        // a doubled quote stays inside the literal
        {"'it''s ?' = ?", kStd, "'it''s ?' =  $1 ", 1},
        // a backslash is an ordinary character of a literal unless the server says otherwise
        {"VALUES ('C:\\', ?)", kStd, "VALUES ('C:\\',  $1 )", 1},
        {"VALUES ('C:\\', ?)", kOff, "VALUES ('C:\\', ?)", 0},
        {"'a\\'?' ?", kOff, "'a\\'?'  $1 ", 1},
        {"E'a\\'?' ?", kStd, "E'a\\'?'  $1 ", 1},
        // a doubled double quote stays inside the identifier
        {"\"a\"\"?\" ?", kStd, "\"a\"\"?\"  $1 ", 1},
        // a marker right after a literal or an identifier
        {"'x'?", kStd, "'x' $1 ", 1},
        {"\"x\"?", kStd, "\"x\" $1 ", 1},
        // comments and dollar quotes hold no markers
        {"SELECT 1 -- what?\n, ?", kStd, "SELECT 1 -- what?\n,  $1 ", 1},
        {"/* ? /* ? */ ? */ ?", kStd, "/* ? /* ? */ ? */  $1 ", 1},
        {"SELECT $$?$$, $q$?$q$, ?", kStd, "SELECT $$?$$, $q$?$q$,  $1 ", 1},
        // an unterminated literal swallows the rest
        {"'open ?", kStd, "'open ?", 0},
        {"?????????????", kStd, " $1  $2  $3  $4  $5  $6  $7  $8  $9  $10  $11  $12  $13 ", 13},
    };
    for (const Case& c : cases) {
        int32_t markers = -1;
        EXPECT_EQ(Rewrite(c.text, c.rules, &markers), c.rewritten) << c.text;
        EXPECT_EQ(markers, c.markers) << c.text;
    }
}

TEST(ReplyFraming, IntegersAreReadOnlyWhereTheReplyHoldsThem) {
    const std::string r = Reply({7, -2, 300});
    int32_t v = 0;
    EXPECT_TRUE(framing::NetInt(r.data(), 12, 2, &v));
    EXPECT_EQ(v, 300);
    EXPECT_TRUE(framing::NetInt(r.data(), 12, 1, &v));
    EXPECT_EQ(v, -2);
    EXPECT_FALSE(framing::NetInt(r.data(), 11, 2, &v));
    EXPECT_FALSE(framing::NetInt(r.data(), 3, 0, &v));
    EXPECT_FALSE(framing::NetInt(nullptr, 12, 0, &v));
    EXPECT_FALSE(framing::NetInt(r.data(), 12, -1, &v));
}

TEST(ReplyFraming, ExecuteAndChunkRepliesShorterThanTheirFramingFail) {
    struct Case {
        std::string reply;
        bool needReady;
        bool ok;
        int32_t rows, ready;
    };
    const Case execute[] = {
        {Reply({0, 5, 40, 0}), true, true, 5, 40},
        {Reply({0, 5, 40}), true, true, 5, 40},
        {Reply({0, 5}), true, false, 0, 0},  // no ready size
        {Reply({0, 5}), false, true, 5, 0},  // not read when not needed
        {Reply({0}), false, false, 0, 0},
        {Reply({0, 5, -1}), true, false, 0, 0},  // a negative size announces nothing readable
        {Reply({0, 5, 40}).substr(0, 10), true, false, 0, 0},
        {"", false, false, 0, 0},
    };
    for (const Case& c : execute) {
        framing::ExecuteReply out;
        const bool ok = framing::ReadExecuteReply(
            c.reply.data(), static_cast<int32_t>(c.reply.size()), c.needReady, &out);
        EXPECT_EQ(ok, c.ok) << c.reply.size() << " bytes";
        if (ok) {
            EXPECT_EQ(out.rowCount, c.rows);
            EXPECT_EQ(out.readySize, c.ready);
        }
    }

    // Only StmtExecute's reply may carry its rows block, and then exactly as long as announced.
    struct InlineCase {
        std::string reply;
        bool needReady;
        bool mayInline;
        bool ok;
        bool inlineData;
        int32_t ready;
    };
    const InlineCase inlined[] = {
        {Reply({1, 1, 6, 1}) + "abcdef", true, true, true, true, 6},
        {Reply({1, 1, 0, 1}), true, true, true, true, 0},
        {Reply({1, 1, 6, 0}), true, true, true, false, 6},
        {Reply({1, 1, 6, 1}), true, false, true, false, 6},  // StmtFetch: cursor exhausted
        {Reply({1, 1, 6, 1}) + "abcde", true, true, false, false, 0},
        {Reply({1, 1, 6, 1}) + "abcdefg", true, true, false, false, 0},
        {Reply({1, 1, 6, 1}), true, true, false, false, 0},  // announced, not sent
        {Reply({1, 1, 6, 0}) + "abcdef", true, true, false, false, 0},
        {Reply({1, 1, 6, 1}) + "abcdef", false, true, false, false, 0},  // no rows to carry
        {Reply({1, 1, -1, 1}), true, true, false, false, 0},
    };
    for (const InlineCase& c : inlined) {
        framing::ExecuteReply out;
        const bool ok = framing::ReadExecuteReply(
            c.reply.data(), static_cast<int32_t>(c.reply.size()), c.needReady, &out, c.mayInline);
        EXPECT_EQ(ok, c.ok) << c.reply.size() << " bytes";
        if (ok) {
            EXPECT_EQ(out.inlineData, c.inlineData) << c.reply.size() << " bytes";
            EXPECT_EQ(out.readySize, c.ready) << c.reply.size() << " bytes";
        }
    }

    // StmtExecute's flag 4: the result's columns differ from those last described. Only a
    // result with rows has columns, and the bit goes with the others.
    struct ReshapeCase {
        std::string reply;
        bool needReady;
        bool ok;
        bool reshaped;
    };
    const ReshapeCase reshapes[] = {
        {Reply({1, 1, 6, 4}), true, true, true},
        {Reply({1, 1, 6, 5}) + "abcdef", true, true, true},
        {Reply({1, 1, 6, 0}), true, true, false},
        {Reply({1, 1, 6, 4}), false, false, false},  // no rows, no columns
        {Reply({1, 1, 6, 8}), true, false, false},   // a bit nobody defined
    };
    for (const ReshapeCase& c : reshapes) {
        framing::ExecuteReply out;
        const bool ok = framing::ReadExecuteReply(
            c.reply.data(), static_cast<int32_t>(c.reply.size()), c.needReady, &out, true);
        EXPECT_EQ(ok, c.ok) << c.reply.size() << " bytes";
        if (ok) {
            EXPECT_EQ(out.reshaped, c.reshaped) << c.reply.size() << " bytes";
        }
    }

    struct ChunkCase {
        std::string reply;
        int32_t largest;
        bool ok;
    };
    const ChunkCase chunks[] = {
        {Reply({10, 5000}), 10, true},
        {Reply({0, 5000}), 0, true},
        {Reply({11, 5000}), 10, false},  // more than asked for would overrun the buffer
        {Reply({-1, 5000}), 10, false},
        {Reply({10}), 10, false},
        {Reply({10, 5000}).substr(0, 7), 10, false},
    };
    for (const ChunkCase& c : chunks) {
        framing::ChunkReply out;
        EXPECT_EQ(framing::ReadChunkReply(c.reply.data(), static_cast<int32_t>(c.reply.size()),
                                          c.largest, &out),
                  c.ok)
            << c.reply.size() << " bytes, largest " << c.largest;
    }
    framing::ChunkReply out;
    const std::string good = Reply({3, 9});
    ASSERT_TRUE(framing::ReadChunkReply(good.data(), 8, 3, &out));
    EXPECT_EQ(out.pieceSize, 3);
    EXPECT_EQ(out.totalLength, 9);
}

// The failure reply of a statement the server undid alone: whole records are read, NULL detail
// and hint stay empty, and anything cut or malformed is refused.
TEST(ReplyFraming, UndoneStatementReplies) {
    const std::string record =
        "\x01\x03"
        "23505\x04\x03"
        "dup\x04\x03"
        "Key (id)=(1)\x04\x03\x05\x04\x02";
    framing::UndoneReply undone;
    const std::string whole = Reply({HVQ_REPLY_UNDONE}, record);
    ASSERT_TRUE(
        framing::ReadUndoneReply(whole.data(), static_cast<int32_t>(whole.size()), &undone));
    EXPECT_EQ(undone.state, "23505");
    EXPECT_EQ(undone.message, "dup");
    EXPECT_EQ(undone.detail, "Key (id)=(1)");
    EXPECT_EQ(undone.hint, "");
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        EXPECT_FALSE(framing::ReadUndoneReply(whole.data(), static_cast<int32_t>(cut), &undone))
            << cut;
    }
    const std::string badState = Reply({HVQ_REPLY_UNDONE},
                                       "\x01\x03"
                                       "235\x04\x03m\x04\x03\x05\x04\x03\x05\x04\x02");
    EXPECT_FALSE(
        framing::ReadUndoneReply(badState.data(), static_cast<int32_t>(badState.size()), &undone));
    // An ordinary reply is no failure reply.
    const std::string ordinary = Reply({3, 1, 0, 0});
    EXPECT_FALSE(framing::IsUndoneReply(ordinary.data(), static_cast<int32_t>(ordinary.size())));
    EXPECT_TRUE(framing::IsUndoneReply(whole.data(), 4));
}

TEST(ReplyFraming, RowsBlockMustHoldTheRowsItCounts) {
    const std::string row1 =
        "\x01\x03"
        "a\x04\x02";
    const std::string row2 = "\x01\x03\x05\x04\x02";
    struct Case {
        std::string block;
        bool ok;
        int32_t rows;
    };
    const Case cases[] = {
        {Reply({2}, row1 + row2), true, 2},
        {Reply({0}), true, 0},
        {Reply({1}, row1 + row2), true, 1},
        {Reply({3}, row1 + row2), false, 0},  // fewer rows than counted
        {Reply({1},
               "\x01\x03"
               "a\x04"),
         false, 0},  // a row cut short
        {Reply({-1}), false, 0},
        {"\0\0\0", false, 0},  // not even the count
    };
    for (const Case& c : cases) {
        int32_t rows = -5;
        const bool ok =
            framing::CheckRowsBlock(c.block.data(), static_cast<int32_t>(c.block.size()), &rows);
        EXPECT_EQ(ok, c.ok) << c.block.size() << " bytes";
        if (ok) {
            EXPECT_EQ(rows, c.rows);
        }
    }
}

TEST(ReplyFraming, KeptValuesAreFoundByTheirMarkOnly) {
    const std::string kept =
        "\x01\x03\x06"
        "12\x04\x02";
    const std::string inner =
        "\x01\x03"
        "a\x06b\x04\x02";  // 0x06 inside a value
    struct Case {
        std::string block;
        bool holds;
    };
    const Case cases[] = {
        {Reply({1}, kept), true},
        {Reply({2}, inner + kept), true},
        {Reply({1}, inner), false},
        {Reply({0x306}, inner), false},  // the count's bytes 03 06 are no value
        {Reply({0}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(framing::HoldsKeptValues(c.block.data(), static_cast<int32_t>(c.block.size())),
                  c.holds)
            << ::testing::PrintToString(c.block);
    }
}

// Statement bookkeeping that makes no server call: a record without a libpq connection.
class StatementBookkeeping : public ::testing::Test {
protected:
    void SetUp() override {
        conn = static_cast<ZePQconn*>(std::calloc(1, sizeof(ZePQconn)));
        ASSERT_NE(conn, nullptr);
    }
    void TearDown() override { ZePQconn_Close(conn); }
    ZePQconn* conn = nullptr;
};

TEST_F(StatementBookkeeping, NewStatementsJoinTheListNewestFirstAndLeaveIt) {
    ZePQstmt* a = ZePQstmt_New(conn);
    ZePQstmt* b = ZePQstmt_New(conn);
    ZePQstmt* c = ZePQstmt_New(conn);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->statementId, -1);
    EXPECT_EQ(a->status, ZEPQ_STMTSTATUS_UNPREPARED);
    EXPECT_EQ(conn->statements, c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->prev, b);
    ZePQstmt_Free(b);  // from the middle
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->prev, c);
    ZePQstmt_Free(c);  // the head
    EXPECT_EQ(conn->statements, a);
    EXPECT_EQ(a->prev, nullptr);
    EXPECT_EQ(conn->roundTrips, 0u);  // no server id, no server call
    // the rest goes with the connection (TearDown)
}

TEST_F(StatementBookkeeping, SetTextRewritesAndResets) {
    ZePQstmt* s = ZePQstmt_New(conn);
    ZePQstmt_SetParamType(s, 1, 23);
    s->status = ZEPQ_STMTSTATUS_EXECUTED;
    s->kind = 1;
    EXPECT_EQ(ZePQstmt_SetText(s, "SELECT ? , '?'"), 0);
    EXPECT_STREQ(s->preparedText, "SELECT  $1  , '?'");
    EXPECT_EQ(s->markerCount, 1);
    EXPECT_EQ(s->status, ZEPQ_STMTSTATUS_UNPREPARED);
    EXPECT_EQ(s->kind, 1);  // kind and recorded types stay
    EXPECT_EQ(s->paramTypes[0], htonl(23));
    EXPECT_EQ(ZePQstmt_SetText(s, nullptr), 0);
    EXPECT_EQ(s->preparedText, nullptr);
    EXPECT_EQ(s->markerCount, 0);
    // Without text, preparing reports the missing query before any server call.
    EXPECT_EQ(ZePQstmt_Prepare(s), ZEPQ_STMTSTATUS_ERROR_NEEDQUERY);
    EXPECT_EQ(ZePQstmt_Describe(s), nullptr);
    EXPECT_EQ(s->status, ZEPQ_STMTSTATUS_ERROR_NEEDQUERY);
    EXPECT_EQ(conn->roundTrips, 0u);
}

TEST_F(StatementBookkeeping, ParameterTypesDecideWhetherToPrepareAgain) {
    ZePQstmt* s = ZePQstmt_New(conn);
    // The statement counts as prepared with every type unspecified (it never reached a server
    // here). A type that differs from the one it was prepared with keeps the status, so that a
    // result still being read survives, and makes the next execution prepare again; asking for
    // the prepared type again (a parameter reset and bound again between executions) undoes it.
    struct Step {
        int32_t statusBefore;
        int32_t n;
        uint32_t oid;
        int32_t statusAfter;
        int32_t typesChanged;
    };
    const Step steps[] = {
        {ZEPQ_STMTSTATUS_PREPARED, 1, 0, ZEPQ_STMTSTATUS_PREPARED, 0},   // new slot, still 0
        {ZEPQ_STMTSTATUS_PREPARED, 1, 23, ZEPQ_STMTSTATUS_PREPARED, 1},  // changed
        {ZEPQ_STMTSTATUS_EXECUTED, 1, 23, ZEPQ_STMTSTATUS_EXECUTED, 1},  // same again: still
        {ZEPQ_STMTSTATUS_EXECUTED, 1, 0, ZEPQ_STMTSTATUS_EXECUTED, 0},   // as prepared
        {ZEPQ_STMTSTATUS_EXECUTED, 1, 25, ZEPQ_STMTSTATUS_EXECUTED, 1},
        {ZEPQ_STMTSTATUS_EXECUTED, 2, 25, ZEPQ_STMTSTATUS_EXECUTED, 2},  // two differ
        {ZEPQ_STMTSTATUS_EXECUTED, 1, 0, ZEPQ_STMTSTATUS_EXECUTED, 1},
        {ZEPQ_STMTSTATUS_UNPREPARED, 1, 23, ZEPQ_STMTSTATUS_UNPREPARED, 2},
        {ZEPQ_STMTSTATUS_ERROR_PARSE, 1, 25, ZEPQ_STMTSTATUS_UNPREPARED, 2},  // errors clear
        {ZEPQ_STMTSTATUS_ERROR_ALLOC, 2, 0, ZEPQ_STMTSTATUS_UNPREPARED, 1},
        {ZEPQ_STMTSTATUS_EXECUTED, 0, 99, ZEPQ_STMTSTATUS_EXECUTED, 1},  // ignored
        {ZEPQ_STMTSTATUS_EXECUTED, -4, 99, ZEPQ_STMTSTATUS_EXECUTED, 1},
        {ZEPQ_STMTSTATUS_PREPARED, 40, 0, ZEPQ_STMTSTATUS_PREPARED, 1},  // grows, new slots are 0
        {ZEPQ_STMTSTATUS_PREPARED, 200, 17, ZEPQ_STMTSTATUS_PREPARED, 2},
        {ZEPQ_STMTSTATUS_PREPARED, 1, 0, ZEPQ_STMTSTATUS_PREPARED, 1},
    };
    for (const Step& step : steps) {
        s->status = step.statusBefore;
        ZePQstmt_SetParamType(s, step.n, step.oid);
        EXPECT_EQ(s->status, step.statusAfter) << "parameter " << step.n << " oid " << step.oid;
        EXPECT_EQ(s->typesChanged, step.typesChanged)
            << "parameter " << step.n << " oid " << step.oid;
    }
    EXPECT_EQ(s->typeCount, 200);
    EXPECT_EQ(s->typeCapacity, 256);  // 32 first, doubled until it holds 40, then 200
    EXPECT_EQ(s->paramTypes[0], 0u);
    EXPECT_EQ(s->paramTypes[38], 0u);
    EXPECT_EQ(s->paramTypes[199], htonl(17));
}
