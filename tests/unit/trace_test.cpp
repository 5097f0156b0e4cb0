// The trace log: header, line shapes, return-code lines, indentation, the switch, and how the
// file is opened.

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver_settings.h"
#include "driver/trace_log.h"
#include "frame_test.h"
#include "platform/registry_store.h"

namespace quill {
namespace {

using testing::FrameTest;
using testing::Lines;
using testing::ReadFile;
using testing::Unstamp;

class TraceTest : public FrameTest {};

// Builds the header's date line from local time as month/day/year and 24-hour hours:minutes, for
// comparison with what the open wrote.
std::string RunDate(std::time_t when) {
    std::tm parts{};
    ::localtime_r(&when, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "Run date: %02d/%02d/%04d %02d:%02d", parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_year + 1900, parts.tm_hour, parts.tm_min);
    return text;
}

TEST_F(TraceTest, HeaderIsWrittenWithoutStampsAtEveryOpen) {
    std::time_t before = std::time(nullptr);
    StartTracing();
    std::time_t after = std::time(nullptr);
    std::vector<std::string> lines = TraceFileLines();
    ASSERT_EQ(lines.size(), testing::kHeaderLines);
    EXPECT_EQ(lines[0], "ODBC Driver Log");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Driver:   Velquor Quillbase");
    EXPECT_EQ(lines[3], "Version:  HVQUILL.DLL version 1.0.5b (11/01/2003)");
    // The header may be stamped on either side of a minute boundary, so the line may match the
    // time before or after the open.
    EXPECT_TRUE(lines[4] == RunDate(before) || lines[4] == RunDate(after)) << lines[4];
    EXPECT_EQ(lines[5], "");

    // A second process (or a later load) appends its own header to the same file.
    TraceLine("@SQLAllocEnv");
    // Closing and reopening appends a fresh header after the traced line: two headers plus one
    // line, with the second header starting at index 7.
    CloseTraceFile();
    OpenTraceFile();
    lines = TraceFileLines();
    ASSERT_EQ(lines.size(), 2 * testing::kHeaderLines + 1);
    // Unstamp takes the time and thread stamp off a traced line, leaving only the text.
    EXPECT_EQ(Unstamp(lines[6]), "@SQLAllocEnv");
    EXPECT_EQ(lines[7], "ODBC Driver Log");
}

TEST_F(TraceTest, LineShapes) {
    StartTracing();
    struct Case {
        std::function<void()> write;
        std::vector<std::string> stamped;  // texts after the stamp; "" = a line holding only it
    };
    // A null TraceLine gives a line holding only the stamp. A null half of TraceLine2 is skipped,
    // and TraceLinef formats like printf.
    const Case cases[] = {
        {[] { TraceLine("@SQLAllocEnv"); }, {"@SQLAllocEnv"}},
        {[] { TraceLine(nullptr); }, {""}},
        {[] { TraceLine2("@SQLTransact, type=", "SQL_COMMIT"); },
         {"@SQLTransact, type=SQL_COMMIT"}},
        {[] { TraceLine2(nullptr, "second"); }, {"second"}},
        {[] { TraceLine2("first", nullptr); }, {"first"}},
        {[] { TraceLinef("\tCreating new instance of Connection class, hdbc=%d", 1234); },
         {"\tCreating new instance of Connection class, hdbc=1234"}},
    };
    for (const Case& c : cases) {
        // Each case is measured against the line count just before it, so the cases do not depend
        // on one another.
        size_t before = TraceFileLines().size();
        c.write();
        std::vector<std::string> lines = TraceFileLines();
        ASSERT_EQ(lines.size(), before + c.stamped.size());
        for (size_t i = 0; i < c.stamped.size(); ++i) {
            EXPECT_EQ(Unstamp(lines[before + i]), c.stamped[i]);
        }
    }

    // A plain line carries no stamp; this one leaves an empty line behind its own line end.
    std::string before = ReadFile(tracePath);
    // TracePlain always adds its own line end, so text that already ends in "\n" leaves an empty
    // line, and nullptr writes just the line end.
    TracePlain("\tInvalid connection handle.\n");
    EXPECT_EQ(ReadFile(tracePath), before + "\tInvalid connection handle.\n\n");
    TracePlain(nullptr);
    EXPECT_EQ(ReadFile(tracePath), before + "\tInvalid connection handle.\n\n\n");

    // A line end inside a stamped text starts a line without a stamp.
    TraceLine("@SQLBrowseConnect\n\tSQL_SUCCESS");
    std::vector<std::string> lines = TraceFileLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Unstamp(lines[lines.size() - 2]), "@SQLBrowseConnect");
    EXPECT_EQ(lines.back(), "\tSQL_SUCCESS");
}

TEST_F(TraceTest, ReturnCodeLines) {
    StartTracing();
    const struct {
        SQLRETURN code;
        const char* text;
    } cases[] = {
        {SQL_ERROR, "\tSQL_ERROR"},
        {SQL_SUCCESS, "\tSQL_SUCCESS"},
        {SQL_SUCCESS_WITH_INFO, "\tSQL_SUCCESS_WITH_INFO"},
        {SQL_NEED_DATA, "\tSQL_NEED_DATA"},
        {SQL_NO_DATA_FOUND, "\tSQL_NO_DATA_FOUND"},
        {-2, "\tSQL_UNKNOWN_RETCODE: -2"},
        {2, "\tSQL_UNKNOWN_RETCODE: 2"},
    };
    // TraceResult returns its argument unchanged. Codes it has no name for are written with their
    // number.
    for (const auto& c : cases) EXPECT_EQ(TraceResult(c.code), c.code);
    std::vector<std::string> texts = TracedTexts();
    ASSERT_EQ(texts.size(), std::size(cases));
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], cases[i].text);
}

TEST_F(TraceTest, IndentationAddsTabsAfterTheStampOnly) {
    StartTracing();
    // Two indents plus the result line's own tab give three tabs. TraceLine2 with a leading "\t"
    // also comes to three, while a plain line gets none.
    TraceIndent(+1);
    TraceIndent(+1);
    TraceResult(SQL_SUCCESS);
    TraceLine2("\t", "pair");
    TracePlain("plain");
    TraceIndent(-1);
    TraceIndent(-1);
    TraceIndent(-1);  // below zero: no tabs
    TraceLine("x");
    TraceIndent(+1);
    TraceLine("y");

    std::vector<std::string> lines = TraceFileLines();
    // The five lines are the result, the pair, the plain line, "x" and "y".
    ASSERT_EQ(lines.size(), testing::kHeaderLines + 5);
    EXPECT_EQ(Unstamp(lines[6]), "\t\t\tSQL_SUCCESS");
    EXPECT_EQ(Unstamp(lines[7]), "\t\t\tpair");
    EXPECT_EQ(lines[8], "plain");
    EXPECT_EQ(Unstamp(lines[9]), "x");
    EXPECT_EQ(Unstamp(lines[10]), "y");
}

TEST_F(TraceTest, LongFormattedTextIsCutButPairsAreNot) {
    StartTracing();
    std::string sql(10000, 's');
    // The formatted line is cut to 4095 characters, while TraceLine2 writes its whole pair.
    TraceLinef("@SQLExecDirect, %s", sql.c_str());
    TraceLine2("@SQLExecDirect, ", sql.c_str());
    std::vector<std::string> texts = TracedTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].size(), 4095u);
    EXPECT_EQ(texts[1], "@SQLExecDirect, " + sql);
}

TEST_F(TraceTest, NothingIsWrittenOrOpenedWhileTheSwitchIsOff) {
    // Off and never opened: no file appears, and TraceResult still answers.
    for (auto write : {+[] { TraceLine("a"); }, +[] { TraceLine2("a", "b"); },
                       +[] { TracePlain("a"); }, +[] { TraceLinef("%d", 1); }}) {
        write();
    }
    EXPECT_EQ(TraceResult(-2), -2);
    EXPECT_FALSE(TraceEnabled());
    EXPECT_FALSE(testing::Exists(tracePath));

    // On but not open: still nothing.
    GetDriverSettings().log = 1;
    TraceLine("a");
    EXPECT_FALSE(TraceEnabled());
    EXPECT_FALSE(testing::Exists(tracePath));

    // Open, then switched off: the file stays open but gets no more lines.
    OpenTraceFile();
    TraceLine("on");
    GetDriverSettings().log = 0;
    // The file is read only after the switch is off, so the later writes must add nothing to it.
    std::string before = ReadFile(tracePath);
    TraceLine("off");
    TraceLine2("off", "off");
    TracePlain("off");
    EXPECT_EQ(TraceResult(SQL_ERROR), SQL_ERROR);
    EXPECT_EQ(ReadFile(tracePath), before);
    EXPECT_TRUE(TraceFileOpen());
}

TEST_F(TraceTest, LinesOfConcurrentThreadsNeverInterleave) {
    StartTracing();
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) TraceLinef("\tthread %d line %d", t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::vector<std::string> lines = TraceFileLines();
    // No line may be lost or merged, so the count is exactly the header plus every thread's lines.
    ASSERT_EQ(lines.size(), testing::kHeaderLines + kThreads * kLines);
    std::vector<int> next(kThreads, 0);
    for (size_t i = testing::kHeaderLines; i < lines.size(); ++i) {
        // Other threads' stamps carry other thread ids: skip "hh:mm:ss 0x<tid> ".
        const std::string& line = lines[i];
        // The stamp is "hh:mm:ss" then " 0x" at offset 8; the thread id ends at the first space
        // from offset 11, and the text follows it.
        size_t blank = line.find(' ', 11);
        ASSERT_TRUE(line.size() > 11 && line[2] == ':' && line[5] == ':' &&
                    line.compare(8, 3, " 0x") == 0 && blank != std::string::npos &&
                    line[blank + 1] == '\t')
            << line;
        int t = -1;
        int n = -1;
        char end = 0;
        // A count of 2 means %c matched nothing, so the line ends right after the line number.
        ASSERT_EQ(std::sscanf(lines[i].c_str() + blank + 1, "\tthread %d line %d%c", &t, &n, &end),
                  2)
            << lines[i];
        ASSERT_TRUE(t >= 0 && t < kThreads) << lines[i];
        EXPECT_EQ(n, next[t]++);  // each thread's lines in its order
    }
}

TEST_F(TraceTest, FileIsCreatedPrivateAndNeverThroughALink) {
    StartTracing();
    struct stat info {};
    ASSERT_EQ(::stat(tracePath.c_str(), &info), 0);
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    CloseTraceFile();

    // A symbolic link planted at the path is not followed: the target stays untouched and
    // tracing stays off for the process.
    std::string target = dir.File("target.txt");
    testing::WriteFile(target, "precious\n");
    std::string link = dir.File("link.txt");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ::setenv(kTraceFileEnvironment, link.c_str(), 1);
    OpenTraceFile();
    EXPECT_FALSE(TraceFileOpen());
    TraceLine("@SQLAllocEnv");
    EXPECT_EQ(ReadFile(target), "precious\n");

    // Nor is a FIFO, which would otherwise block the open.
    std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv(kTraceFileEnvironment, fifo.c_str(), 1);
    OpenTraceFile();
    EXPECT_FALSE(TraceFileOpen());
}

TEST_F(TraceTest, PathComesFromEnvironmentThenSettingThenDefault) {
    EXPECT_EQ(TraceFilePath(), tracePath);
    ::unsetenv(kTraceFileEnvironment);
    // With the variable unset and no setting stored, the default path is used.
    EXPECT_EQ(TraceFilePath(), kDefaultTraceFile);
    std::string configured = dir.File("configured.txt");
    // The kLogFileValue setting under kDriverSettingsKey is used when the environment gives no
    // path, but the variable still wins once it is set again.
    ASSERT_EQ(registry::WriteText(kDriverSettingsKey, kLogFileValue, configured),
              registry::Status::kOk);
    EXPECT_EQ(TraceFilePath(), configured);
    ::setenv(kTraceFileEnvironment, tracePath.c_str(), 1);
    EXPECT_EQ(TraceFilePath(), tracePath);
}

}  // namespace
}  // namespace quill
