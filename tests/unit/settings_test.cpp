// The driver settings: defaults, what the first load takes from the store, the two readings of
// "Log" (library attach versus the first load), and the registry helpers' answers.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "driver/driver_settings.h"
#include "driver/library.h"
#include "driver/trace_log.h"
#include "frame_test_support.h"
#include "platform/registry_store.h"

namespace quill {
namespace {

using testing::FrameTest;

class SettingsTest : public FrameTest {
protected:
    std::string IniPath() const { return dir.File("hvquill.ini"); }

    void Store(const std::string& values) {
        testing::WriteFile(IniPath(), "[Software\\Halvard\\hvquillsql]\n" + values);
    }
};

TEST_F(SettingsTest, FirstLoadTakesStoredValuesOrDefaults) {
    const struct {
        const char* stored;
        uint32_t log;
        int32_t poolMaxSize;
        int32_t poolTimeout;
    } cases[] = {
        {"", 0, 10, 60},
        {"Log=1\nPoolMaxSize=3\nPoolTimeout=7\n", 1, 3, 7},
        {"Log=2\n", 0, 10, 60},                   // only exactly 1 switches tracing on here
        {"Log=-1\n", 0, 10, 60},                  // as if absent
        {"PoolMaxSize=0\n", 0, 0, 60},            // 0 is not negative: used
        {"PoolTimeout=-5\n", 0, 10, 60},          // negative: ignored
        {"PoolMaxSize=4294967295\n", 0, 10, 60},  // -1 as a 32-bit number
        {"PoolMaxSize=2147483647\n", 0, 2147483647, 60},
        {"PoolTimeout=abc\nLog=1x\n", 0, 10, 60},  // unreadable: defaults
        {"PoolTimeout=99999999999\n", 0, 10, 60},  // wider than 32 bits: unreadable
        {"log = 1\npoolmaxsize= 4\n", 1, 4, 60},   // names ignore case, blanks ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Store(c.stored);
        ResetSettings();
        GetDriverSettings().log = 7;  // whatever attach left there is replaced
        LoadDriverSettings();
        const DriverSettings& settings = GetDriverSettings();
        EXPECT_TRUE(settings.loaded);
        EXPECT_EQ(settings.log, c.log);
        EXPECT_EQ(settings.poolMaxSize, c.poolMaxSize);
        EXPECT_EQ(settings.poolTimeout, c.poolTimeout);
    }
}

TEST_F(SettingsTest, LoadHappensOncePerProcess) {
    Store("PoolMaxSize=3\n");
    LoadDriverSettings();
    Store("PoolMaxSize=4\n");
    LoadDriverSettings();
    EXPECT_EQ(GetDriverSettings().poolMaxSize, 3);
}

TEST_F(SettingsTest, MissingFileGivesDefaults) {
    LoadDriverSettings();
    EXPECT_EQ(GetDriverSettings().log, 0u);
    EXPECT_EQ(GetDriverSettings().poolMaxSize, 10);
    EXPECT_EQ(GetDriverSettings().poolTimeout, 60);
}

// "Log"=2 switches tracing on at library attach and counts as off after the first load.
TEST_F(SettingsTest, LogTwoTracesFromAttachUntilTheFirstLoad) {
    Store("Log=2\n");
    ASSERT_EQ(DllMain(nullptr, kProcessAttach, nullptr), 1);
    EXPECT_EQ(GetDriverSettings().log, 2u);
    EXPECT_TRUE(TraceFileOpen());
    TraceLine("@SQLAllocEnv");
    LoadDriverSettings();
    EXPECT_EQ(GetDriverSettings().log, 0u);
    TraceLine("@SQLAllocConnect");
    EXPECT_EQ(DllMain(nullptr, kProcessDetach, nullptr), 1);
    EXPECT_EQ(TracedTexts(), std::vector<std::string>{"@SQLAllocEnv"});
}

TEST_F(SettingsTest, AttachOpensTheTraceOnlyWhenLogIsSet) {
    // Absent: nothing opened, nothing written.
    ASSERT_EQ(DllMain(nullptr, kProcessAttach, nullptr), 1);
    EXPECT_EQ(GetDriverSettings().log, 0u);
    EXPECT_FALSE(TraceFileOpen());
    EXPECT_FALSE(testing::Exists(tracePath));
    DllMain(nullptr, kProcessDetach, nullptr);

    // 1: the header once; a thread attach adds nothing.
    Store("Log=1\n");
    ASSERT_EQ(DllMain(nullptr, kProcessAttach, nullptr), 1);
    EXPECT_EQ(DllMain(nullptr, kThreadAttach, nullptr), 1);
    EXPECT_EQ(DllMain(nullptr, kThreadDetach, nullptr), 1);
    EXPECT_EQ(TraceFileLines().size(), testing::kHeaderLines);
    DllMain(nullptr, kProcessDetach, nullptr);
    EXPECT_FALSE(TraceFileOpen());
}

// Loading the driver and reading its settings write nothing: a missing key or file stays
// missing (no lock file either), so a failed connect leaves the configuration folder as it was.
TEST_F(SettingsTest, ReadingNeverCreatesFiles) {
    ASSERT_EQ(DllMain(nullptr, kProcessAttach, nullptr), 1);
    LoadDriverSettings();
    DllMain(nullptr, kProcessDetach, nullptr);
    EXPECT_FALSE(testing::Exists(IniPath()));
    EXPECT_FALSE(testing::Exists(IniPath() + ".lock"));

    testing::WriteFile(IniPath(), "; hand-written\n[Other]\nA=1\n");
    EXPECT_EQ(ReadRegistryDword(kLocalMachineRoot, kDriverSettingsKey, "Log"), kRegistryUnreadable);
    EXPECT_EQ(registry::OpenKey(kDriverSettingsKey), registry::Status::kNotFound);
    EXPECT_EQ(testing::ReadFile(IniPath()), "; hand-written\n[Other]\nA=1\n");
    EXPECT_FALSE(testing::Exists(IniPath() + ".lock"));
}

// Where the store cannot be written (a folder that does not exist, or a store whose lock cannot
// be taken), reads still answer: the value when it is there, -1 otherwise.
TEST_F(SettingsTest, ReadsAnswerWhereTheStoreCannotBeWritten) {
    ::setenv("ODBCSYSINI", dir.File("missing/folder").c_str(), 1);
    EXPECT_EQ(ReadRegistryDword(kLocalMachineRoot, kDriverSettingsKey, "Log"), kRegistryUnreadable);
    LoadDriverSettings();
    EXPECT_EQ(GetDriverSettings().poolMaxSize, 10);

    ::setenv("ODBCSYSINI", dir.path.c_str(), 1);
    Store("PoolTimeout=5\n");
    ASSERT_EQ(::mkdir(dir.File("hvquill.ini.lock").c_str(), 0755), 0);  // no lock can be taken
    EXPECT_EQ(ReadRegistryDword(kLocalMachineRoot, kDriverSettingsKey, "PoolTimeout"), 5);
    EXPECT_EQ(ReadRegistryDword(kLocalMachineRoot, "Software\\Elsewhere", "X"),
              kRegistryUnreadable);
    uint32_t value = 1;
    EXPECT_EQ(WriteRegistryDword(kLocalMachineRoot, kDriverSettingsKey, "Log", &value), 0);
}

TEST_F(SettingsTest, WriteRegistryDwordAnswersOneOrZero) {
    uint32_t value = 4294967295u;
    EXPECT_EQ(WriteRegistryDword(kLocalMachineRoot, kDriverSettingsKey, "PoolTimeout", &value), 1);
    EXPECT_EQ(ReadRegistryDword(kLocalMachineRoot, kDriverSettingsKey, "PoolTimeout"), -1);
    value = 25;
    EXPECT_EQ(WriteRegistryDword(kLocalMachineRoot, kDriverSettingsKey, "PoolTimeout", &value), 1);
    EXPECT_EQ(ReadRegistryDword(kLocalMachineRoot, kDriverSettingsKey, "PoolTimeout"), 25);

    EXPECT_EQ(WriteRegistryDword(kLocalMachineRoot, kDriverSettingsKey, "PoolTimeout", nullptr), 0);
    EXPECT_EQ(WriteRegistryDword(1, kDriverSettingsKey, "PoolTimeout", &value), 0);
    EXPECT_EQ(ReadRegistryDword(1, kDriverSettingsKey, "PoolTimeout"), kRegistryUnreadable);
    ::setenv("ODBCSYSINI", dir.File("missing").c_str(), 1);
    EXPECT_EQ(WriteRegistryDword(kLocalMachineRoot, kDriverSettingsKey, "PoolTimeout", &value), 0);
}

}  // namespace
}  // namespace quill
