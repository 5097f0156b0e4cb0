// Remote statements of the protocol layer against the test cluster: markers, preparation,
// the two ways rows arrive, delayed parameter data, long values and descriptions, and how
// statement failures read as diagnostics.
#include <arpa/inet.h>

#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "connection/remote_error.h"
#include "driver/diagnostics.h"
#include "protocol_server.h"

using namespace quill;
using namespace quill::testing;

namespace {

using StmtPtr = std::unique_ptr<ZePQstmt, StmtFreer>;

class ProtocolStatements : public ::testing::Test {
protected:
    void SetUp() override {
        conn = OpenServer();
        ASSERT_TRUE(conn && conn->status == ZEPQ_CONNSTATUS_OK);
        table = UniqueName("proto_stmt");
        Query(conn.get(), "DROP TABLE IF EXISTS " + table);
        Query(conn.get(), "CREATE TABLE " + table + " (id int, t text, b bytea)");
    }
    void TearDown() override {
        if (conn) {
            ZePQconn_Rollback(conn.get());
            ZePQconn_SetAutocommit(conn.get(), 1);
            Query(conn.get(), "DROP TABLE IF EXISTS " + table);
        }
    }
    StmtPtr Statement(const std::string& sql) {
        StmtPtr s(ZePQstmt_New(conn.get()));
        ZePQstmt_SetText(s.get(), sql.c_str());
        return s;
    }
    // The posted text for the statement's failure.
    std::string Reported(ZePQstmt* s) {
        std::recursive_mutex lock;
        bool barred = false;
        DiagnosticSlot connectionSlot;
        DiagnosticSlot statementSlot;
        if (!ReportRemoteError(lock, barred, conn.get(), connectionSlot, &statementSlot, s)) {
            return "<nothing posted>";
        }
        return statementSlot.errorMessage.CStr();
    }

    ConnPtr conn;
    std::string table;
};

}  // namespace

TEST_F(ProtocolStatements, MarkersBecomeServerParametersOnlyOutsideQuotes) {
    // literal, quoted identifier, doubled quotes, backslash in an escape string: one marker
    StmtPtr s = Statement(
        "SELECT '?' AS \"col?\", ? AS p, 'it''s ?' AS q, E'x\\'?' AS e, \"t\"\"?\".x FROM "
        "(SELECT 1 AS x) AS \"t\"\"?\"");
    EXPECT_EQ(s->markerCount, 1);
    ASSERT_EQ(ZePQstmt_Execute(s.get(), Params({"42"}).c_str(), false), ZEPQ_STMTSTATUS_EXECUTED)
        << ZePQconn_LibpqMessage(conn.get());
    const Rows rows = FetchAll(s.get());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"?", "42", "it's ?", "x'?", "1"}));

    TextPtr description(ZePQstmt_Describe(s.get()));
    ASSERT_NE(description, nullptr);
    const Rows columns = SplitRows(description.get());
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(columns[0][0], "col?");
    // name, type, size, digits, table, base column, type name, table schema
    EXPECT_EQ(columns[0].size(), static_cast<size_t>(HVQ_DESCRIBE_FIELDS));
    EXPECT_EQ(columns[0][6], "text");
}

TEST_F(ProtocolStatements, PreparesAgainOnlyWhenTextOrATypeChanges) {
    StmtPtr s = Statement("SELECT ?::text || 'x'");
    struct Step {
        const char* what;
        int32_t setType;  // 0: no type recorded
        bool newText;
        // StmtExecute (its small result inline), after StmtAlloc/StmtPrepare as needed
        uint32_t roundTrips;
    };
    const Step steps[] = {
        {"first execution", 25, false, 3},         {"again", 0, false, 1},
        {"same type recorded", 25, false, 1},      {"type changed", 1043, false, 2},
        {"same text installed again", 0, true, 2}, {"again", 0, false, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.setType != 0)
            ZePQstmt_SetParamType(s.get(), 1, static_cast<uint32_t>(step.setType));
        if (step.newText) ZePQstmt_SetText(s.get(), "SELECT ?::text || 'x'");
        const uint32_t before = conn->roundTrips;
        ASSERT_EQ(ZePQstmt_Execute(s.get(), Params({"a"}).c_str(), false),
                  ZEPQ_STMTSTATUS_EXECUTED);
        EXPECT_EQ(conn->roundTrips - before, step.roundTrips);
        EXPECT_EQ(FetchAll(s.get()), (Rows{{"ax"}}));
        EXPECT_EQ(s->kind, kZePQKindRows);
    }
    EXPECT_EQ(s->typeCount, 1);
    // Types recorded beyond the markers are dropped before preparing when unspecified.
    ZePQstmt_SetParamType(s.get(), 3, 0);
    EXPECT_EQ(ZePQstmt_Prepare(s.get()), ZEPQ_STMTSTATUS_EXECUTED);  // nothing changed
    EXPECT_EQ(s->typeCount, 1);
}

TEST_F(ProtocolStatements, AutocommitOnGivesAllRowsAtExecution) {
    StmtPtr s = Statement("SELECT g, 'v' || g FROM generate_series(1, 250) g");
    ASSERT_EQ(ZePQstmt_Execute(s.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    EXPECT_EQ(conn->inTransaction, 0);
    EXPECT_EQ(s->serverCursor, nullptr);
    EXPECT_EQ(s->rowsInData, 250);
    EXPECT_EQ(s->rowCount, 250);
    const uint32_t before = conn->roundTrips;
    struct Take {
        int32_t wanted;
        int32_t delivered;
        const char* first;
    };
    const Take takes[] = {{100, 100, "1"}, {0, 0, nullptr},   {100, 100, "101"},
                          {-1, 50, "201"}, {100, 0, nullptr}, {-1, 0, nullptr}};
    for (const Take& t : takes) {
        char* text = nullptr;
        EXPECT_EQ(ZePQstmt_Fetch(s.get(), t.wanted, &text), t.delivered) << t.wanted;
        TextPtr owned(text);
        if (t.first == nullptr) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        const Rows rows = SplitRows(text);
        ASSERT_EQ(rows.size(), static_cast<size_t>(t.delivered));
        EXPECT_EQ(rows.front(), (std::vector<std::string>{t.first, std::string("v") + t.first}));
    }
    EXPECT_EQ(conn->roundTrips, before);  // handed out locally
    EXPECT_EQ(s->status, ZEPQ_STMTSTATUS_EXECUTED);
}

namespace {

// A rows block of `valueBytes` x's in one row: the count, the record and value marks.
constexpr int32_t kOneValueBlockOverhead = 8;

// One-value results around a limit: executed with the round trips expected, read back intact.
struct SizedResult {
    const char* what;
    int32_t valueBytes;
    uint32_t roundTrips;  // 1: inline in StmtExecute's reply; 2: StmtExecute then StmtGetData
};

void ExpectSizedResults(ZePQconn* conn, ZePQstmt* s, const SizedResult* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const SizedResult& c = cases[i];
        SCOPED_TRACE(c.what);
        const uint32_t before = conn->roundTrips;
        ASSERT_EQ(ZePQstmt_Execute(s, Params({std::to_string(c.valueBytes)}).c_str(), false),
                  ZEPQ_STMTSTATUS_EXECUTED)
            << ZePQconn_LibpqMessage(conn);
        EXPECT_EQ(conn->roundTrips - before, c.roundTrips);
        EXPECT_EQ(s->rowCount, 1);
        EXPECT_EQ(FetchAll(s), (Rows{{std::string(static_cast<size_t>(c.valueBytes), 'x')}}));
    }
}

}  // namespace

TEST_F(ProtocolStatements, SmallResultsComeWithTheExecuteReplyLargerOnesByGetData) {
    StmtPtr s = Statement("SELECT repeat('x', ?::int)");
    ASSERT_EQ(ZePQstmt_Prepare(s.get()), ZEPQ_STMTSTATUS_PREPARED);
    const int32_t atLimit = kZePQInlineResultLimit - kOneValueBlockOverhead;
    const SizedResult cases[] = {
        {"empty value", 0, 1},
        {"just below the limit", atLimit - 1, 1},
        {"exactly the limit", atLimit, 1},
        {"just above the limit", atLimit + 1, 2},
        {"far above the limit", 60000, 2},  // below the long-value threshold
        {"small again", 10, 1},
    };
    ExpectSizedResults(conn.get(), s.get(), cases, std::size(cases));

    // Many rows above the limit arrive whole and in order.
    StmtPtr many = Statement("SELECT g, repeat('y', 20) FROM generate_series(1, 2000) g");
    const uint32_t before = conn->roundTrips;
    ASSERT_EQ(ZePQstmt_Execute(many.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    EXPECT_EQ(conn->roundTrips - before, 4u);  // StmtAlloc, StmtPrepare, StmtExecute, StmtGetData
    const Rows rows = FetchAll(many.get());
    ASSERT_EQ(rows.size(), 2000u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], (std::vector<std::string>{std::to_string(i + 1), std::string(20, 'y')}))
            << i;
    }
}

TEST_F(ProtocolStatements, ALimitChangedByTheApplicationIsFollowed) {
    StmtPtr s = Statement("SELECT repeat('x', ?::int)");
    ASSERT_EQ(ZePQstmt_Prepare(s.get()), ZEPQ_STMTSTATUS_PREPARED);
    // Raised above the reply buffer's usual size: larger replies must still fit. (Values stay in
    // the rows, not left on the server as long values.)
    Query(conn.get(), "SET hvquill.long_value_threshold = 1000000");
    Query(conn.get(), "SET hvquill.inline_result_limit = 100000");
    const SizedResult raised[] = {
        {"above the usual limit", 50000, 1},
        {"at the raised limit", 100000 - kOneValueBlockOverhead, 1},
        {"above the raised limit", 100000, 2},
    };
    ExpectSizedResults(conn.get(), s.get(), raised, std::size(raised));

    // A statement raising the limit while it runs is answered under the limit of its start.
    StmtPtr raising = Statement(
        "SELECT repeat('z', 200000) FROM set_config('hvquill.inline_result_limit', '1048576', "
        "false)");
    uint32_t before = conn->roundTrips;
    ASSERT_EQ(ZePQstmt_Execute(raising.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    EXPECT_EQ(conn->roundTrips - before, 4u);  // StmtAlloc, StmtPrepare, StmtExecute, StmtGetData
    EXPECT_EQ(FetchAll(raising.get()), (Rows{{std::string(200000, 'z')}}));
    const SizedResult largest[] = {{"under the new limit", 200000, 1}};
    ExpectSizedResults(conn.get(), s.get(), largest, std::size(largest));

    // Switched off: every result takes StmtGetData again.
    Query(conn.get(), "SET hvquill.inline_result_limit = 0");
    const SizedResult off[] = {{"tiny, limit off", 1, 2}};
    ExpectSizedResults(conn.get(), s.get(), off, std::size(off));
}

TEST_F(ProtocolStatements, AutocommitOffBeginsWorkAndFetchesFromACursor) {
    ZePQconn_SetAutocommit(conn.get(), 0);
    StmtPtr s = Statement("SELECT g FROM generate_series(1, 250) g");
    ASSERT_EQ(ZePQstmt_Execute(s.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    EXPECT_EQ(conn->inTransaction, 1);  // BEGIN WORK went first
    ASSERT_NE(s->serverCursor, nullptr);
    EXPECT_EQ(s->rowCount, -1);  // not known until the cursor is read to its end
    std::vector<int32_t> batches;
    std::vector<uint32_t> trips;
    Rows all;
    for (;;) {
        const uint32_t before = conn->roundTrips;
        char* text = nullptr;
        const int32_t n = ZePQstmt_Fetch(s.get(), 100, &text);
        TextPtr owned(text);
        trips.push_back(conn->roundTrips - before);
        ASSERT_GE(n, 0);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(s->rowCount, n == 100 ? -1 : 250);
        batches.push_back(n);
        if (n == 0) break;
        const Rows part = SplitRows(text);
        all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_EQ(batches, (std::vector<int32_t>{100, 100, 50, 0}));
    // StmtFetch and StmtGetData for the first two batches; from the second on, the next batch is
    // read ahead (both calls in one exchange) while the rows of this one are handed out, so the
    // third arrives without an exchange of its own. It ends the result: nothing is read ahead,
    // and the fetch after it asks the server again.
    EXPECT_EQ(trips, (std::vector<uint32_t>{2, 3, 0, 2}));
    ASSERT_EQ(all.size(), 250u);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i][0], std::to_string(i + 1));
    EXPECT_EQ(s->rowsRead, 250);

    // A fresh execution closes the old cursor; a negative count asks for all remaining rows.
    ASSERT_EQ(ZePQstmt_Execute(s.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    EXPECT_EQ(ZePQstmt_Fetch(s.get(), -1, nullptr), 250);
    EXPECT_EQ(ZePQstmt_Close(s.get()), 0);
    EXPECT_EQ(s->serverCursor, nullptr);
}

TEST_F(ProtocolStatements, DelayedDataArrivesInSeveralChunks) {
    StmtPtr insert = Statement("INSERT INTO " + table + " (id, t, b) VALUES (?, ?, ?)");
    ZePQstmt_SetParamType(insert.get(), 3, 17);
    const std::string record = Params({"1", "<DELAYED>", "<DELAYED>"});
    const uint32_t before = conn->roundTrips;
    ASSERT_EQ(ZePQstmt_Execute(insert.get(), record.c_str(), true), ZEPQ_STMTSTATUS_NEEDDATA);
    // allocated and prepared, not executed
    EXPECT_EQ(conn->roundTrips - before, 2u);
    EXPECT_EQ(insert->status, ZEPQ_STMTSTATUS_PREPARED);
    EXPECT_EQ(Query(conn.get(), "SELECT count(*) FROM " + table), (Rows{{"0"}}));

    for (const char* piece : {"first ", "second ", "third"}) {
        EXPECT_EQ(
            ZePQstmt_PutChunk(insert.get(), 2, piece, static_cast<int32_t>(strlen(piece)), false),
            ZEPQ_STMTSTATUS_NEEDDATA);
    }
    const char bytes1[] = {0, 1, 2};
    const char bytes2[] = {'\xff', 0};
    EXPECT_EQ(ZePQstmt_PutChunk(insert.get(), 3, bytes1, 3, true), ZEPQ_STMTSTATUS_NEEDDATA);
    EXPECT_EQ(ZePQstmt_PutChunk(insert.get(), 3, bytes2, 2, true), ZEPQ_STMTSTATUS_NEEDDATA);
    ASSERT_EQ(ZePQstmt_Resume(insert.get()), ZEPQ_STMTSTATUS_EXECUTED)
        << ZePQconn_LibpqMessage(conn.get());
    EXPECT_EQ(insert->rowCount, 1);
    EXPECT_EQ(Query(conn.get(), "SELECT t, encode(b, 'hex') FROM " + table),
              (Rows{{"first second third", "000102ff00"}}));
}

TEST_F(ProtocolStatements, LongValueIsReadInChunks) {
    // 10 MB of text, and the same length of bytes, made on the server
    Query(conn.get(), "INSERT INTO " + table +
                          " SELECT 1, string_agg(lpad(g::text, 10, '.'), ''), "
                          "convert_to(string_agg(lpad(g::text, 10, '.'), ''), 'UTF8') "
                          "FROM generate_series(1, 1000000) g");
    std::string expected;
    expected.reserve(10000000);
    for (int g = 1; g <= 1000000; ++g) {
        const std::string n = std::to_string(g);
        expected += std::string(10 - n.size(), '.') + n;
    }
    StmtPtr s = Statement("SELECT t, b FROM " + table);
    ASSERT_EQ(ZePQstmt_Execute(s.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    const Rows rows = FetchAll(s.get());
    ASSERT_EQ(rows.size(), 1u);
    for (int column = 0; column < 2; ++column) {
        const bool binary = column == 1;
        SCOPED_TRACE(binary ? "bytes" : "text");
        const std::string& value = rows[0][static_cast<size_t>(column)];
        ASSERT_FALSE(value.empty());
        ASSERT_EQ(value[0], rowtext::kElsewhere);  // kept on the server
        const int32_t handle = std::stoi(value.substr(1));

        int32_t total = -1;
        EXPECT_EQ(ZePQstmt_GetChunk(s.get(), handle, binary, nullptr, 0, &total), 0);
        EXPECT_EQ(total, 10000000);
        std::string assembled;
        std::vector<char> buffer(1 << 20, 'Z');
        int32_t n = 0;
        int pieces = 0;
        while ((n = ZePQstmt_GetChunk(s.get(), handle, binary, buffer.data(),
                                      static_cast<int32_t>(buffer.size()), &total)) > 0) {
            ++pieces;
            EXPECT_LE(n, binary ? 1 << 20 : (1 << 20) - 1);
            if (!binary) {
                EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0');
            }
            assembled.append(buffer.data(), static_cast<size_t>(n));
        }
        EXPECT_EQ(n, 0) << "status " << s->status;
        EXPECT_GT(pieces, 9);
        EXPECT_EQ(total, 10000000);
        EXPECT_TRUE(assembled == expected) << assembled.size() << " bytes assembled";
    }
}

TEST_F(ProtocolStatements, DescriptionOnlyForStatementsWithRows) {
    StmtPtr update = Statement("UPDATE " + table + " SET t = 'x' WHERE id = ?");
    ASSERT_EQ(ZePQstmt_Prepare(update.get()), ZEPQ_STMTSTATUS_PREPARED);
    EXPECT_EQ(update->kind, 2);
    uint32_t before = conn->roundTrips;
    EXPECT_EQ(ZePQstmt_Describe(update.get()), nullptr);
    EXPECT_EQ(update->status, ZEPQ_STMTSTATUS_PREPARED);  // no error
    EXPECT_EQ(conn->roundTrips, before);                  // no server call
    EXPECT_EQ(Reported(update.get()), "<nothing posted>");

    StmtPtr select = Statement("SELECT id AS ident, t FROM " + table);
    TextPtr first(ZePQstmt_Describe(select.get()));  // prepares on the way
    ASSERT_NE(first, nullptr);
    const Rows columns = SplitRows(first.get());
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0][0], "ident");
    EXPECT_EQ(columns[0][1], "23");
    EXPECT_EQ(columns[1][0], "t");
    EXPECT_EQ(columns[1][1], "25");
    EXPECT_EQ(columns[1][4], table);
    before = conn->roundTrips;
    TextPtr again(ZePQstmt_Describe(select.get()));  // held until new text
    EXPECT_STREQ(again.get(), first.get());
    EXPECT_EQ(conn->roundTrips, before);
}

TEST_F(ProtocolStatements, FailuresStayInTheStatusAndReadAsDiagnostics) {
    struct Case {
        const char* what;
        std::string sql;
        int32_t status;
        const char* label;
        const char* serverText;
    };
    const Case cases[] = {
        {"rejected text", "SELEC 1", ZEPQ_STMTSTATUS_ERROR_PARSE, "Parse Error", "syntax error"},
        {"failing execution", "SELECT 1 / (id - id) FROM " + table, ZEPQ_STMTSTATUS_ERROR_EXEC,
         "Execution Error", "division by zero"},
    };
    Query(conn.get(), "INSERT INTO " + table + " (id) VALUES (1)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StmtPtr s = Statement(c.sql);
        EXPECT_EQ(ZePQstmt_Execute(s.get(), nullptr, false), c.status);
        const std::string reported = Reported(s.get());
        EXPECT_EQ(reported.rfind(std::string("[Velquor Quillbase]") + c.label + ": ", 0), 0u)
            << reported;
        EXPECT_NE(reported.find(c.serverText), std::string::npos) << reported;
        if (c.status == ZEPQ_STMTSTATUS_ERROR_PARSE) {
            // an error state persists: executing again makes no server call
            const uint32_t before = conn->roundTrips;
            EXPECT_EQ(ZePQstmt_Execute(s.get(), nullptr, false), c.status);
            EXPECT_EQ(conn->roundTrips, before);
        }
        // new text makes it usable again
        ZePQstmt_SetText(s.get(), "SELECT 2");
        EXPECT_EQ(ZePQstmt_Execute(s.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
        EXPECT_EQ(FetchAll(s.get()), (Rows{{"2"}}));
    }
}

TEST_F(ProtocolStatements, FreeingReleasesTheServerStatement) {
    StmtPtr s = Statement("SELECT 1");
    ASSERT_EQ(ZePQstmt_Execute(s.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    const uint32_t before = conn->roundTrips;
    ZePQstmt_Free(s.release());
    EXPECT_EQ(conn->roundTrips, before + 1);  // StmtFree
    // statements still listed go with the connection
    ZePQstmt* left = ZePQstmt_New(conn.get());
    ZePQstmt_SetText(left, "SELECT 1");
    ASSERT_EQ(ZePQstmt_Execute(left, nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    EXPECT_EQ(conn->statements, left);
}

TEST_F(ProtocolStatements, ALargeResultOutsideATransactionComesInBlocksAsTheRowsAreRead) {
    // A small block size makes a modest result span many blocks.
    Query(conn.get(), "SET hvquill.result_batch_size = 1000");
    StmtPtr s = Statement("SELECT g, repeat('z', 20) FROM generate_series(1, 500) g");
    ASSERT_EQ(ZePQstmt_Execute(s.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED)
        << ZePQconn_LibpqMessage(conn.get());
    EXPECT_EQ(s->rowCount, 500);  // the whole result's
    EXPECT_NE(s->keptOnServer, 0);
    EXPECT_LT(s->rowsInData, 500);

    // Each block is read ahead (StmtFetch and StmtGetData in one exchange) while the rows before
    // it are handed out, the second one already by the execution; a transaction ending half-way
    // leaves the kept rows alone.
    Rows all;
    int blocks = 0;
    uint32_t fetchTrips = 0;
    for (;;) {
        const uint32_t before = conn->roundTrips;
        char* text = nullptr;
        const int32_t n = ZePQstmt_Fetch(s.get(), 1000, &text);
        TextPtr owned(text);
        fetchTrips += conn->roundTrips - before;
        ASSERT_GE(n, 0) << ZePQconn_LibpqMessage(conn.get());
        if (n == 0) break;
        ++blocks;
        const Rows part = SplitRows(text);
        all.insert(all.end(), part.begin(), part.end());
        if (blocks == 3) {
            ZePQconn_SetAutocommit(conn.get(), 0);
            Query(conn.get(), "SELECT 1");
            ASSERT_EQ(ZePQconn_Commit(conn.get()), ZEPQ_CONNSTATUS_OK);
            ZePQconn_SetAutocommit(conn.get(), 1);
        }
    }
    ASSERT_EQ(all.size(), 500u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], (std::vector<std::string>{std::to_string(i + 1), std::string(20, 'z')}))
            << i;
    }
    EXPECT_GT(blocks, 10);
    // One exchange per block after the second, none for the last one's read-ahead.
    EXPECT_EQ(fetchTrips, static_cast<uint32_t>(blocks - 2));
    EXPECT_EQ(s->keptOnServer, 0);

    // Closed half-read, the statement tells the server to drop the rows it keeps.
    ASSERT_EQ(ZePQstmt_Execute(s.get(), nullptr, false), ZEPQ_STMTSTATUS_EXECUTED);
    EXPECT_GT(ZePQstmt_Fetch(s.get(), 10, nullptr), 0);
    const uint32_t beforeClose = conn->roundTrips;
    EXPECT_EQ(ZePQstmt_Close(s.get()), 0);
    EXPECT_EQ(conn->roundTrips - beforeClose, 1u);  // StmtClose
    EXPECT_EQ(s->keptOnServer, 0);
    Query(conn.get(), "RESET hvquill.result_batch_size");
}
