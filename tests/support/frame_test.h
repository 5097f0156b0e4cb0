#pragma once

// The driver frame's unit tests: each test has a private configuration folder and a private trace
// file, and reads back what landed in them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver_settings.h"
#include "driver/trace_log.h"
#include "temp_folder.h"

namespace quill::testing {

// Number of lines the trace header takes (title, empty line, driver, version, run date, empty).
inline constexpr size_t kHeaderLines = 6;

// The text of a stamped line after its "hh:mm:ss 0x<tid> " prefix; fails the test when the line
// does not carry the stamp of the calling thread.
inline std::string Unstamp(const std::string& line) {
    auto digit = [&line](size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
    bool clock = digit(0) && digit(1) && line.size() > 9 && line[2] == ':' && digit(3) &&
                 digit(4) && line[5] == ':' && digit(6) && digit(7) && line[8] == ' ' &&
                 line.compare(9, 2, "0x") == 0;
    size_t blank = clock ? line.find(' ', 11) : std::string::npos;
    if (blank == std::string::npos || blank == 11 ||
        line.find_first_not_of("0123456789abcdef", 11) != blank) {
        ADD_FAILURE() << "not a stamped line: " << line;
        return line;
    }
    char tid[16];
    std::snprintf(tid, sizeof tid, "%x", static_cast<unsigned>(::gettid()));
    EXPECT_EQ(line.substr(11, blank - 11), tid) << line;
    return line.substr(blank + 1);
}

// Gives each test a private ODBCSYSINI folder (so hvquill.ini is its own) and a private trace
// file, with tracing off and the driver settings at their defaults; puts everything back after.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ODBCSYSINI", dir.Path().c_str(), 1);
        tracePath = dir.File("trace.txt");
        ::setenv(kTraceFileEnvironment, tracePath.c_str(), 1);
        CloseTraceFile();
        ResetSettings();
    }

    void TearDown() override {
        CloseTraceFile();
        ResetSettings();
        ::unsetenv(kTraceFileEnvironment);
        ::unsetenv("ODBCSYSINI");
    }

    static void ResetSettings() {
        DriverSettings& settings = GetDriverSettings();
        settings.log = kDefaultLog;
        settings.poolMaxSize = kDefaultPoolMaxSize;
        settings.poolTimeout = kDefaultPoolTimeout;
        settings.loaded = false;
    }

    // Switches tracing on and opens the trace file (writing its header).
    void StartTracing() {
        GetDriverSettings().log = 1;
        OpenTraceFile();
        ASSERT_TRUE(TraceFileOpen());
    }

    std::vector<std::string> TraceFileLines() const { return Lines(ReadFile(tracePath)); }

    // The texts of the stamped lines after the header.
    std::vector<std::string> TracedTexts() const {
        std::vector<std::string> lines = TraceFileLines();
        std::vector<std::string> texts;
        for (size_t i = kHeaderLines; i < lines.size(); ++i) texts.push_back(Unstamp(lines[i]));
        return texts;
    }

    TempFolder dir;
    std::string tracePath;
};

}  // namespace quill::testing
