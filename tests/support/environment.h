#pragma once

// The process a test runs in: environment variables, names no other test run uses, a private ODBC
// configuration, and running a test body in a process of its own.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "temp_folder.h"

extern char** environ;

namespace quill::testing {

inline std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A name (table, cursor, ...) that no other test run uses at the same time: base, the process
// id and a counter of this process.
inline std::string UniqueObjectName(const std::string& base) {
    static std::atomic<int> counter{0};
    return base + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// A variable of the cluster's or the registration's environment; a missing one fails the test.
inline std::string Env(const char* name) {
    if (std::getenv(name) == nullptr)
        ADD_FAILURE() << name << " is not set: run the tests through ctest from "
                      << "scripts/test-all.sh, or eval the cluster env";
    return EnvValue(name);
}

// Points the ODBC configuration of this process at folder.
inline void UsePrivateOdbcConfig(const TempFolder& folder) {
    setenv("ODBCSYSINI", folder.Path().c_str(), 1);
    setenv("ODBCINI", folder.File("odbc.ini").c_str(), 1);
    setenv("HOME", folder.Path().c_str(), 1);
}

// Runs body in a forked child and expects it to end without a failed assertion; the child's
// failures are printed by the child itself.
inline void RunInChild(const std::function<void()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child process failed (its messages are above), status " << status;
}

inline constexpr char kFreshProcessVariable[] = "QUILL_TEST_FRESH_PROCESS";
inline constexpr char kFreshProcessMark[] = "QUILL_TEST_FRESH_PROCESS_MARK";

// For a test that must see a process in which the driver has done nothing yet (process-wide
// counters). Called first in the test body: in the original process it runs this one test again
// in a new process of the test binary and returns true (the test's outcome is then that
// process's exit status); in that new process it returns false and the body runs. So the test
// holds however the binary is run: one test per process under ctest, or all tests at once.
inline bool RanInFreshProcess() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    if (EnvValue(kFreshProcessVariable) == name) {
        // Tells the original process that the body did run here.
        if (FILE* mark = std::fopen(EnvValue(kFreshProcessMark).c_str(), "w")) std::fclose(mark);
        return false;
    }
    char markPath[] = "/tmp/quill-fresh-XXXXXX";
    const int markFd = ::mkstemp(markPath);
    if (markFd < 0) {
        ADD_FAILURE() << "cannot create a temporary file";
        return true;
    }
    ::close(markFd);
    ::unlink(markPath);

    const std::string filter = "--gtest_filter=" + name;
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string variable = *v;
        if (variable.rfind(std::string(kFreshProcessVariable) + "=", 0) != 0 &&
            variable.rfind(std::string(kFreshProcessMark) + "=", 0) != 0) {
            variables.push_back(variable);
        }
    }
    variables.push_back(std::string(kFreshProcessVariable) + "=" + name);
    variables.push_back(std::string(kFreshProcessMark) + "=" + markPath);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) {
        ADD_FAILURE() << "cannot start a new process for " << name;
        return true;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << name << " failed in its own process (its output is above)";
    EXPECT_EQ(::unlink(markPath), 0) << name << " did not run in its own process";
    return true;
}

}  // namespace quill::testing
