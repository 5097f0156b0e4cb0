// Data sources added, changed and removed the way applications do it: SQLConfigDataSource in
// unixODBC's installer library, which loads the registered driver's Setup library and calls its
// ConfigDSN without a window. Each case runs in a child with a private configuration folder.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <odbcinst.h>
#include <sys/stat.h>

#include <cstdio>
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

constexpr char kDriver[] = "Velquor Quillbase";

// Registers the built module in folder and sends the driver's messages (standard error) to
// folder/messages.
void RegisterIn(const TempFolder& folder) {
    UsePrivateOdbcConfig(folder);
    unsetenv("ODBCINSTINI");
    ASSERT_NE(freopen(folder.File("messages").c_str(), "w", stderr), nullptr);
    void* module = dlopen(QUILL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto reg = reinterpret_cast<int32_t (*)()>(dlsym(module, "DllRegisterServer"));
    ASSERT_EQ(reg(), 0);
}

BOOL Config(WORD request, const std::string& attributes) {
    return SQLConfigDataSource(nullptr, request, kDriver, attributes.c_str());
}

std::string Pairs(std::initializer_list<std::string> pairs) {
    std::string text;
    for (const std::string& pair : pairs) text += pair + '\0';
    return text + '\0';
}

std::string Entry(const std::string& name, const std::string& servername,
                  const std::string& database = "", const std::string& connectOptions = "") {
    return "[" + name + "]\nDriver=" + kDriver + "\nDescription=\nDatabase=" + database +
           "\nServername=" + servername +
           "\nPort=\nUsername=\nPassword=\nConnectOptions=" + connectOptions + "\n\n";
}

TEST(SetupConfigDsn, SilentAddConfigureAndRemove) {
    TempFolder folder;
    RunInChild([&] {
        RegisterIn(folder);
        // Driver settings already stored are kept by every write.
        const std::string settings =
            "[Software\\Halvard\\hvquillsql]\nLog=0\nPoolMaxSize=3\nPoolTimeout=7\n";
        FILE* stored = fopen(folder.File("hvquill.ini").c_str(), "w");
        fputs(settings.c_str(), stored);
        fclose(stored);
        // Keys absent from the string are written empty; "Description" is no keyword; a keyword
        // of 16 characters is ignored with its value.
        ASSERT_TRUE(
            Config(ODBC_ADD_DSN, Pairs({"DSN=sales", "Servername=db1", "Description=ignored",
                                        "ConnectOption16=x", "ConnectOptionsXY=y"})));
        EXPECT_EQ(ReadFile(folder.File("odbc.ini")), Entry("sales", "db1"));
        EXPECT_EQ(ReadFile(folder.File("hvquill.ini")), settings);

        // Configure rewrites every key; values are cut at 255 characters, connect options are
        // kept whole.
        std::string longDatabase(300, 'b');
        std::string longOptions = "application_name=" + std::string(600, 'o');
        ASSERT_TRUE(
            Config(ODBC_CONFIG_DSN, Pairs({"dsn=sales", "server=db2", "Database=" + longDatabase,
                                           "CONNECTOPTIONS=" + longOptions})));
        EXPECT_EQ(ReadFile(folder.File("odbc.ini")),
                  Entry("sales", "db2", longDatabase.substr(0, 255), longOptions));

        // Empty names: remove and silent configure fail; nothing changes.
        std::string before = ReadFile(folder.File("odbc.ini"));
        EXPECT_FALSE(Config(ODBC_REMOVE_DSN, Pairs({"DSN="})));
        EXPECT_FALSE(Config(ODBC_REMOVE_DSN, Pairs({"Servername=db1"})));
        EXPECT_FALSE(Config(ODBC_CONFIG_DSN, Pairs({"DSN=", "Servername=db3"})));
        EXPECT_FALSE(Config(ODBC_ADD_DSN, Pairs({"Servername=db3"})));
        EXPECT_EQ(ReadFile(folder.File("odbc.ini")), before);

        ASSERT_TRUE(Config(ODBC_REMOVE_DSN, Pairs({"DSN=sales"})));
        EXPECT_EQ(ReadFile(folder.File("odbc.ini")).find("sales"), std::string::npos);
    });
}

// What cannot be stored whole is refused with a message, and nothing is written.
TEST(SetupConfigDsn, RefusesWhatItCannotStoreWhole) {
    TempFolder folder;
    RunInChild([&] {
        RegisterIn(folder);
        struct Case {
            std::string attributes;
            const char* message;
        } cases[] = {
            {Pairs({"DSN=" + std::string(33, 'n'), "Servername=db1"}),
             "Invalid DSN: The data source name is longer than 32 characters; nothing was "
             "written.\n"},
            {Pairs({"DSN=sales", "ConnectOptions=" + std::string(985, 'o')}),
             "Invalid DSN: The connect options are longer than 984 characters, more than a data "
             "source can hold; nothing was written.\n"},
        };
        for (const Case& c : cases) {
            EXPECT_FALSE(Config(ODBC_ADD_DSN, c.attributes));
            fflush(stderr);
            EXPECT_EQ(ReadFile(folder.File("messages")), c.message);
            ASSERT_NE(freopen(folder.File("messages").c_str(), "w", stderr), nullptr);
            EXPECT_EQ(ReadFile(folder.File("odbc.ini")), "");
        }
        // The longest connect options the store holds come back whole.
        std::string longest(984, 'o');
        ASSERT_TRUE(Config(ODBC_ADD_DSN, Pairs({"DSN=sales", "ConnectOptions=" + longest})));
        char buffer[2048] = "";
        SQLGetPrivateProfileString("sales", "ConnectOptions", "", buffer, sizeof(buffer),
                                   "ODBC.INI");
        EXPECT_EQ(buffer, longest);
    });
}

// A window asks for the dialogs; where they cannot be shown (no dialog module beside the driver,
// or no display) the request fails with a message and writes nothing.
TEST(SetupConfigDsn, WindowRequestWithoutDialogsFails) {
    TempFolder folder;
    RunInChild([&] {
        RegisterIn(folder);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        static int window;
        auto configWithWindow = [] {
            return SQLConfigDataSource(static_cast<HWND>(&window), ODBC_ADD_DSN, kDriver,
                                       Pairs({"DSN=sales"}).c_str());
        };
        EXPECT_FALSE(configWithWindow());
        fflush(stderr);
        EXPECT_NE(
            ReadFile(folder.File("messages")).find("Setup: The setup dialog is unavailable: "),
            std::string::npos)
            << ReadFile(folder.File("messages"));

        // A driver alone in its folder, registered from there.
        ASSERT_EQ(mkdir(folder.File("alone").c_str(), 0700), 0);
        std::string alone = folder.File("alone/hvquill.so");
        ASSERT_EQ(
            std::system(("cp '" + std::string(QUILL_MODULE_PATH) + "' '" + alone + "'").c_str()),
            0);
        void* module = dlopen(alone.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        ASSERT_EQ(reinterpret_cast<int32_t (*)()>(dlsym(module, "DllRegisterServer"))(), 0);
        ASSERT_NE(freopen(folder.File("messages").c_str(), "w", stderr), nullptr);
        EXPECT_FALSE(configWithWindow());
        fflush(stderr);
        std::string messages = ReadFile(folder.File("messages"));
        EXPECT_NE(messages.find("Setup: The setup dialog is unavailable: "), std::string::npos)
            << messages;
        EXPECT_NE(messages.find("hvquill-setup-gtk.so"), std::string::npos) << messages;
        EXPECT_EQ(ReadFile(folder.File("odbc.ini")), "");
    });
}

}  // namespace
}  // namespace quill
