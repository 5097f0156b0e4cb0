// The driver registers itself with unixODBC and unregisters again: DllRegisterServer and
// DllUnregisterServer called on the built module, with a private configuration folder, checked
// in odbcinst.ini and with unixODBC's own odbcinst tool.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "environment.h"
#include "message_capture.h"
#include "temp_folder.h"

namespace quill {
namespace {

using testing::ReadFile;
using testing::RunInChild;
using testing::TempFolder;
using testing::UsePrivateOdbcConfig;

using RegisterFn = int32_t (*)();

std::string RunCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
        pclose(pipe);
    }
    return output;
}

std::string Section(const std::string& path) {
    return "[Velquor Quillbase]\nAPILevel=2\nConnectFunctions=YYN\nDebug=0\nDriver=" + path +
           "\nSetup=" + path + "\nDriverODBCVer=02.00\nSQLLevel=3\nUsageCount=0\n\n";
}

// Loads the module from path (in a child with its own configuration folder) and returns the
// entry named name.
RegisterFn Entry(void* module, const char* name) {
    return reinterpret_cast<RegisterFn>(dlsym(module, name));
}

void* LoadModule(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << dlerror();
    return module;
}

TEST(SetupRegistration, RegisterTwiceThenUnregisterTwice) {
    TempFolder folder;
    RunInChild([&] {
        UsePrivateOdbcConfig(folder);
        unsetenv("ODBCINSTINI");
        // Driver settings that unregistering removes, beside a key of someone else's that stays.
        {
            FILE* f = fopen(folder.File("hvquill.ini").c_str(), "w");
            fputs("[Software\\Halvard\\hvquillsql]\nLog=1\n[Software\\Other]\nKeep=1\n", f);
            fclose(f);
        }
        void* module = LoadModule(QUILL_MODULE_PATH);
        ASSERT_NE(module, nullptr);
        char* real = realpath(QUILL_MODULE_PATH, nullptr);
        std::string modulePath = real;
        free(real);

        ASSERT_EQ(Entry(module, "DllRegisterServer")(), 0);
        std::string once = ReadFile(folder.File("odbcinst.ini"));
        EXPECT_EQ(once, Section(modulePath));
        ASSERT_EQ(Entry(module, "DllRegisterServer")(), 0);
        EXPECT_EQ(ReadFile(folder.File("odbcinst.ini")), once);
        std::string listed = RunCommand("odbcinst -q -d 2>&1");
        EXPECT_NE(listed.find("[Velquor Quillbase]"), std::string::npos) << listed;

        ASSERT_EQ(Entry(module, "DllUnregisterServer")(), 0);
        EXPECT_EQ(ReadFile(folder.File("odbcinst.ini")).find("Velquor"), std::string::npos);
        std::string settings = ReadFile(folder.File("hvquill.ini"));
        EXPECT_EQ(settings.find("hvquillsql"), std::string::npos) << settings;
        EXPECT_NE(settings.find("[Software\\Other]\nKeep=1"), std::string::npos) << settings;
        listed = RunCommand("odbcinst -q -d 2>&1");
        EXPECT_EQ(listed.find("Velquor Quillbase"), std::string::npos) << listed;
        // Nothing registered: still success.
        EXPECT_EQ(Entry(module, "DllUnregisterServer")(), 0);
    });
}

// A module path far longer than 256 bytes is written whole; one longer than the installer's
// lines can hold fails and leaves no section behind.
TEST(SetupRegistration, LongModulePathsAreWrittenWholeOrNotAtAll) {
    TempFolder folder;
    RunInChild([&] {
        UsePrivateOdbcConfig(folder);
        unsetenv("ODBCINSTINI");
        auto copyModuleInto = [&](int depth) {
            std::string dir = folder.Path();
            for (int i = 0; i < depth; ++i) {
                dir += "/" + std::string(60, 'd') + std::to_string(i);
                mkdir(dir.c_str(), 0700);
            }
            std::string path = dir + "/hvquill.so";
            std::string command = "cp '" + std::string(QUILL_MODULE_PATH) + "' '" + path + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
            return path;
        };
        std::string longPath = copyModuleInto(6);
        ASSERT_GT(longPath.size(), 300u);
        void* module = LoadModule(longPath);
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(Entry(module, "DllRegisterServer")(), 0);
        EXPECT_EQ(ReadFile(folder.File("odbcinst.ini")), Section(longPath));
        ASSERT_EQ(Entry(module, "DllUnregisterServer")(), 0);

        std::string tooLong = copyModuleInto(16);
        ASSERT_GT(tooLong.size(), 1000u);
        void* far = LoadModule(tooLong);
        ASSERT_NE(far, nullptr);
        EXPECT_NE(Entry(far, "DllRegisterServer")(), 0);
        EXPECT_EQ(ReadFile(folder.File("odbcinst.ini")).find("Velquor"), std::string::npos);
    });
}

}  // namespace
}  // namespace quill
