// The library frame: attach and detach, the handle check, the environment functions and the
// boundary every export runs through.

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/boundary.h"
#include "driver/environment_api.h"
#include "driver/export_policies.h"
#include "driver/handles.h"
#include "driver/library.h"
#include "frame_test.h"

namespace quill {
namespace {

using testing::FrameTest;

// Fixture for the attach and detach entry; it adds nothing to FrameTest.
class FrameEntryTest : public FrameTest {};

TEST_F(FrameEntryTest, AttachAndDetachAreCounted) {
    // The count may not be zero when the test starts, so every check is made against this starting
    // value.
    int32_t start = AttachCount();
    int marker = 0;
    // Each process attach returns 1, remembers the handle given, and raises the count.
    EXPECT_EQ(DllMain(&marker, kProcessAttach, nullptr), 1);
    EXPECT_EQ(InstanceHandle(), &marker);
    EXPECT_EQ(DllMain(&marker, kProcessAttach, nullptr), 1);
    EXPECT_EQ(AttachCount(), start + 2);
    // A thread attach is answered with 1 but leaves the count alone.
    EXPECT_EQ(DllMain(&marker, kThreadAttach, nullptr), 1);
    EXPECT_EQ(AttachCount(), start + 2);
    EXPECT_EQ(DllMain(&marker, kProcessDetach, nullptr), 1);
    EXPECT_EQ(DllMain(&marker, kProcessDetach, nullptr), 1);
    EXPECT_EQ(AttachCount(), start);
    // The extra detach is only tried when nothing else holds an attach, so the count stays where
    // it was for everyone else.
    if (start == 0) {
        // A detach without an attach leaves the count at zero.
        EXPECT_EQ(DllMain(&marker, kProcessDetach, nullptr), 1);
        EXPECT_EQ(AttachCount(), 0);
    }
}

// The last detach closes the trace file; an earlier one leaves it open.
TEST_F(FrameEntryTest, LastDetachClosesTheTrace) {
    // A configuration file with logging on, so attaching opens the trace file.
    testing::WriteFile(dir.File("hvquill.ini"), "[Software\\Halvard\\hvquillsql]\nLog=1\n");
    int32_t start = AttachCount();
    DllMain(nullptr, kProcessAttach, nullptr);
    DllMain(nullptr, kProcessAttach, nullptr);
    DllMain(nullptr, kProcessDetach, nullptr);
    // One detach out of two leaves the file open.
    EXPECT_EQ(TraceFileOpen(), true);
    DllMain(nullptr, kProcessDetach, nullptr);
    // After the matching last detach, the file stays open only if attaches were held before the
    // test.
    EXPECT_EQ(TraceFileOpen(), start != 0);
}

class HandleTest : public FrameTest {};

// A handle passes only if the library handed it out as that kind and it has not been freed yet.
TEST_F(HandleTest, CheckRejectsNullForeignAndFreedPointers) {
    SQLHENV env = SQL_NULL_HENV;
    ASSERT_EQ(odbc::SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_NE(env, nullptr);
    EXPECT_TRUE(CheckHandle(env, HandleKind::kEnvironment));
    EXPECT_FALSE(CheckHandle(
        env, HandleKind::kConnection));  // an environment never passes a connection check
    // The environment carries its own magic, distinct from the magic used by connections and
    // statements.
    EXPECT_EQ(static_cast<HandleObject*>(env)->magic, kEnvironmentMagic);

    EXPECT_FALSE(CheckHandle(nullptr, HandleKind::kEnvironment));

    // Right magic, but not handed out by this library.
    Environment foreign;
    // A plain object given the right magic still fails, because the library never registered it.
    foreign.magic = kEnvironmentMagic;
    EXPECT_FALSE(CheckHandle(&foreign, HandleKind::kEnvironment));
    // Not an object at all: never read (AddressSanitizer would report the read).
    auto bytes = std::make_unique<char[]>(2);
    // The pointer lies one byte into a two-byte allocation, far too small to hold a handle object.
    EXPECT_FALSE(CheckHandle(bytes.get() + 1, HandleKind::kEnvironment));

    // Freed: fails without touching the released memory.
    ASSERT_EQ(odbc::SQLFreeEnv(env), SQL_SUCCESS);
    // After the free, the same address no longer passes.
    EXPECT_FALSE(CheckHandle(env, HandleKind::kEnvironment));
    EXPECT_EQ(odbc::SQLFreeEnv(env), SQL_SUCCESS);  // a second free frees nothing

    // A connection or statement shares one magic.
    HandleObject connection{kHandleMagic};
    RegisterHandle(&connection, HandleKind::kConnection);
    EXPECT_TRUE(CheckHandle(&connection, HandleKind::kConnection));
    EXPECT_FALSE(CheckHandle(&connection, HandleKind::kEnvironment));
    // The magic cannot tell them apart; the kind it was handed out as does.
    EXPECT_FALSE(CheckHandle(&connection, HandleKind::kStatement));
    // Unregistering works once; the second attempt reports false, and afterwards the check fails.
    EXPECT_TRUE(UnregisterHandle(&connection));
    EXPECT_FALSE(UnregisterHandle(&connection));
    EXPECT_FALSE(CheckHandle(&connection, HandleKind::kConnection));
}

// Formats a handle as an unsigned decimal, the form the SQLAllocEnv trace lines use.
std::string Decimal(const void* handle) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIuPTR, reinterpret_cast<uintptr_t>(handle));
    return text;
}

TEST_F(HandleTest, EnvironmentsAreIndependentAndTraced) {
    StartTracing();
    SQLHENV first = SQL_NULL_HENV;
    SQLHENV second = SQL_NULL_HENV;
    ASSERT_EQ(odbc::SQLAllocEnv(&first), SQL_SUCCESS);
    ASSERT_EQ(odbc::SQLAllocEnv(&second), SQL_SUCCESS);
    // Two allocations give two separate objects.
    EXPECT_NE(first, second);
    EXPECT_EQ(odbc::SQLFreeEnv(first), SQL_SUCCESS);
    // Freeing one environment leaves the other valid.
    EXPECT_TRUE(CheckHandle(second, HandleKind::kEnvironment));

    // Null and a connection handle: nothing freed, both lines written, success.
    HandleObject connection{kHandleMagic};
    RegisterHandle(&connection, HandleKind::kConnection);
    // Freeing a null handle, or a handle of another kind, succeeds and frees nothing.
    EXPECT_EQ(odbc::SQLFreeEnv(nullptr), SQL_SUCCESS);
    EXPECT_EQ(odbc::SQLFreeEnv(&connection), SQL_SUCCESS);
    EXPECT_TRUE(CheckHandle(&connection, HandleKind::kConnection));
    // The connection's magic is unchanged, so nothing was written into it.
    EXPECT_EQ(connection.magic, kHandleMagic);
    UnregisterHandle(&connection);

    // The dummy export succeeds and traces only its entry line.
    EXPECT_EQ(odbc::SQLDummyOrdinal(), SQL_SUCCESS);
    // With nowhere to store the handle, the allocation fails.
    EXPECT_EQ(odbc::SQLAllocEnv(nullptr), SQL_ERROR);
    EXPECT_EQ(odbc::SQLFreeEnv(second), SQL_SUCCESS);

    const std::string created = "\tCreating new instance of Environment class, henv=";
    const std::string deleting = "\tDeleting instance of Environment class";
    // Every SQLFreeEnv writes the deleting line, even the calls on null and on the connection that
    // freed nothing.
    EXPECT_EQ(TracedTexts(), (std::vector<std::string>{
                                 "@SQLAllocEnv",
                                 created + Decimal(first),
                                 "\tSQL_SUCCESS",
                                 "@SQLAllocEnv",
                                 created + Decimal(second),
                                 "\tSQL_SUCCESS",
                                 "@SQLFreeEnv",
                                 deleting,
                                 "\tSQL_SUCCESS",
                                 "@SQLFreeEnv",
                                 deleting,
                                 "\tSQL_SUCCESS",
                                 "@SQLFreeEnv",
                                 deleting,
                                 "\tSQL_SUCCESS",
                                 "@SQLDummyOrdinal",
                                 "@SQLAllocEnv",
                                 "\tSQL_ERROR",
                                 "@SQLFreeEnv",
                                 deleting,
                                 "\tSQL_SUCCESS",
                             }));
}

// A handle object that records what the boundary posts on it.
struct PostingObject : HandleObject {
    std::vector<std::string> posted;
    void PostGeneralError(const DrvString& text) { posted.emplace_back(text.CStr()); }
};

// live is registered as a connection for each test and unregistered afterwards, so one handle
// always passes a connection check.
class BoundaryTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        live.magic = kHandleMagic;
        RegisterHandle(&live, HandleKind::kConnection);
    }
    void TearDown() override {
        UnregisterHandle(&live);
        FrameTest::TearDown();
    }

    PostingObject live;
};

TEST_F(BoundaryTest, FailedChecksFollowThePolicy) {
    StartTracing();
    // Has the shared magic but was never registered, so every check refuses it.
    PostingObject stranger;  // never registered
    stranger.magic = kHandleMagic;
    int bodyRuns = 0;
    PostingObject* seen = &live;
    // seen is reset to &live before each run, so a body that receives null shows up as a change.
    auto run = [&](const ExportPolicy& policy, void* handle) {
        seen = &live;
        return RunExport<PostingObject>(policy, handle, [&](PostingObject* object) {
            ++bodyRuns;
            seen = object;
            // SQL_SUCCESS_WITH_INFO marks a result that came from the body, as opposed to one the
            // policy chose itself.
            return SQL_SUCCESS_WITH_INFO;
        });
    };

    // Each row gives a policy, a handle, the expected result, whether the body runs, and the exact
    // trace lines it adds.
    const struct {
        const char* what;
        const ExportPolicy& policy;
        void* handle;
        SQLRETURN result;
        bool bodyRuns;
        std::vector<std::string> lines;  // raw lines, stamped ones written "~" + text
    } cases[] = {
        {"valid",
         policy::SQLConnect,
         &live,
         SQL_SUCCESS_WITH_INFO,
         true,
         {"~@SQLConnect", "~\tSQL_SUCCESS_WITH_INFO"}},
        {"plain line",
         policy::SQLConnect,
         &stranger,
         SQL_ERROR,
         false,
         {"~@SQLConnect", "\tInvalid connection handle.", "", "~\tSQL_ERROR"}},
        {"stamped line",
         policy::SQLFreeStmt,
         nullptr,
         SQL_ERROR,
         false,
         {"~@SQLFreeStmt", "~\t** ODBC Driver: Invalid statement handle", "~\tSQL_ERROR"}},
        {"failure that succeeds",
         policy::SQLDisconnect,
         &stranger,
         SQL_SUCCESS,
         false,
         {"~@SQLDisconnect", "~\tConnection has already been freed", "~\tSQL_SUCCESS"}},
        {"quiet on null",
         policy::SQLTransact,
         nullptr,
         SQL_ERROR,
         false,
         {"~@SQLTransact", "~\tSQL_ERROR"}},
        {"loud when not null",
         policy::SQLTransact,
         &stranger,
         SQL_ERROR,
         false,
         {"~@SQLTransact", "\tInvalid connection handle.", "", "~\tSQL_ERROR"}},
        {"goes on without the object",
         policy::SQLGetConnectOption,
         &stranger,
         SQL_SUCCESS_WITH_INFO,
         true,
         {"~@SQLGetConnectOption", "\tInvalid connection handle.", "", "~\tSQL_SUCCESS_WITH_INFO"}},
        {"unchecked",
         policy::SQLNativeSql,
         &stranger,
         SQL_SUCCESS_WITH_INFO,
         true,
         {"~@SQLNativeSql", "~\tSQL_SUCCESS_WITH_INFO"}},
        {"a connection is no statement",
         policy::SQLFetch,
         &live,
         SQL_ERROR,
         false,
         {"~@SQLFetch", "~\t** ODBC Driver: Invalid statement handle"}},
        {"null runs without a check",
         policy::SQLAllocStmt,
         nullptr,
         SQL_SUCCESS_WITH_INFO,
         true,
         {"~@SQLAllocStmt", "~\tSQL_SUCCESS_WITH_INFO"}},
        {"no return-code line",
         policy::SQLDummyOrdinal,
         nullptr,
         SQL_SUCCESS_WITH_INFO,
         true,
         {"~@SQLDummyOrdinal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counting lines first means only the lines this case added are compared.
        size_t before = TraceFileLines().size();
        int runsBefore = bodyRuns;
        EXPECT_EQ(run(c.policy, c.handle), c.result);
        EXPECT_EQ(bodyRuns - runsBefore, c.bodyRuns ? 1 : 0);
        // Under a checked policy, the body gets the object only when it passed the check; the
        // stranger under SQLGetConnectOption runs with null.
        if (c.bodyRuns && c.policy.check.has_value()) {
            EXPECT_EQ(seen, c.handle == &live ? &live : nullptr);
        }
        std::vector<std::string> lines = TraceFileLines();
        // The number of new lines must match exactly, so an extra blank line also fails the case.
        ASSERT_EQ(lines.size(), before + c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const std::string& expected = c.lines[i];
            // Stamped lines are compared after Unstamp; plain lines, such as the empty one after
            // "Invalid connection handle.", are compared as they are.
            if (!expected.empty() && expected[0] == '~') {
                EXPECT_EQ(testing::Unstamp(lines[before + i]), expected.substr(1));
            } else {
                EXPECT_EQ(lines[before + i], expected);
            }
        }
    }
    // None of these failed checks posts anything on either object.
    EXPECT_TRUE(stranger.posted.empty());
    EXPECT_TRUE(live.posted.empty());
}

TEST_F(BoundaryTest, EscapedExceptionsBecomeSqlError) {
    StartTracing();
    // The policy checks for a connection, names a text to post and a line to trace when an
    // exception escapes.
    constexpr ExportPolicy postAndTrace{
        .entry = "@SQLExecute",
        .check = HandleKind::kConnection,
        .exceptionPost = "Exception occurred in SQLExecute function",
        .exceptionLine = "\t** traced",
        .traceResult = false};
    // The body throws; RunExport catches it and returns SQL_ERROR.
    EXPECT_EQ(RunExport<PostingObject>(
                  postAndTrace, &live,
                  [](PostingObject*) -> SQLRETURN { throw std::runtime_error("boom"); }),
              SQL_ERROR);
    // The text is posted once, on the object that passed the check.
    EXPECT_EQ(live.posted, std::vector<std::string>{"Exception occurred in SQLExecute function"});

    // An exception in the entry writer is caught too; an object without a slot gets no post.
    EXPECT_EQ(RunExport<Environment>(
                  policy::SQLAllocEnv, nullptr, [] { throw std::bad_alloc(); },
                  [](Environment*) { return SQL_SUCCESS; }),
              SQL_ERROR);

    // The entry writer threw before it wrote anything, so no "@SQLAllocEnv" line comes before its
    // exception line.
    EXPECT_EQ(
        TracedTexts(),
        (std::vector<std::string>{
            "@SQLExecute", "\t** traced", "\tSQL_ERROR",
            "\t** ODBC Driver: Exception occurred attempting to allocate objects", "\tSQL_ERROR"}));
}

// The entry writer is a callback, and it is only called while tracing is on.
TEST_F(BoundaryTest, EntryWriterRunsOnlyWhileTracing) {
    int entries = 0;
    auto call = [&] {
        return RunExport<void>(
            policy::SQLAllocStmt, nullptr, [&] { ++entries; }, [](void*) { return SQL_SUCCESS; });
    };
    // Tracing is still off here, so the body runs but the writer does not.
    EXPECT_EQ(call(), SQL_SUCCESS);
    EXPECT_EQ(entries, 0);
    StartTracing();
    // Once tracing starts, the same call runs the writer exactly once.
    EXPECT_EQ(call(), SQL_SUCCESS);
    EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace quill
