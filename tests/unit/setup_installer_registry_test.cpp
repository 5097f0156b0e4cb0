/*
 * These tests check that, once the registry layer is switched to installer backing, registry calls
 * under the ODBCINST.INI path are carried out as edits to the installer's driver file,
 * odbcinst.ini, in a private configuration folder. Each test runs its checks in a child, after
 * pointing the ODBC configuration at a temporary folder and then selecting the backing. The first
 * test walks one driver key through creation, writing, reading, rewriting and deletion. It
 * compares the file text byte for byte and also asks the odbcinst tool what it sees. The second
 * test makes the installer library impossible to load and checks what reads, writes and deletes
 * then return.
 */
#include "setup/installer_registry.h"

#include <cstdio>
#include <string>

#include "environment.h"
#include "message_capture.h"
#include "platform/registry_store.h"
#include "setup/installer.h"
#include "temp_folder.h"

namespace quill {
namespace {

using registry::Status;
using testing::CaptureMessages;
using testing::ReadFile;
using testing::RunInChild;
using testing::SinkMessages;
using testing::TempFolder;
using testing::UsePrivateOdbcConfig;

// The last component of this path becomes the section name in odbcinst.ini, as the expected file
// text below shows.
constexpr const char* kDriverKey = "Software\\ODBC\\ODBCINST.INI\\Velquor Quillbase";
// Value names under this key are driver names. Writing one succeeds only while the driver's
// section exists, and deleting one leaves the section in place.
constexpr const char* kDriverList = "Software\\ODBC\\ODBCINST.INI\\ODBC Drivers";

// Runs a shell command through popen and collects its standard output in pieces of up to 255
// characters. The exit status is dropped, and a failed popen gives an empty string. Callers add
// "2>&1" so error output is caught as well.
std::string RunCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
        pclose(pipe);
    }
    return output;
}

TEST(SetupInstallerRegistryTest, DriverKeysAreSectionsOfTheInstallersDriverFile) {
    TempFolder folder;
    RunInChild([&] {
        // The private configuration comes first so that the backing selected next reads and writes
        // the folder's odbcinst.ini.
        UsePrivateOdbcConfig(folder);
        UseInstallerRegistryBacking();
        std::string text;
        // Before anything is written, the key and the list entry report kNotFound, which is not
        // the same result as kFailed.
        EXPECT_EQ(registry::OpenKey(kDriverKey), Status::kNotFound);
        EXPECT_EQ(registry::ReadText(kDriverList, "Velquor Quillbase", &text), Status::kNotFound);
        // The list entry means the section: without the section it cannot be written.
        EXPECT_EQ(registry::WriteText(kDriverList, "Velquor Quillbase", "Installed"),
                  Status::kFailed);

        // The values are written in this order, and the expected file text keeps that order rather
        // than sorting it.
        const char* values[][2] = {{"APILevel", "2"},
                                   {"ConnectFunctions", "YYN"},
                                   {"Debug", "0"},
                                   {"Driver", "/opt/q/hvquill.so"},
                                   {"Setup", "/opt/q/hvquill.so"},
                                   {"DriverODBCVer", "02.00"},
                                   {"SQLLevel", "3"},
                                   {"UsageCount", "0"}};
        // CreateKey has to come first: it makes the empty section that the value writes and the
        // list entry depend on.
        EXPECT_EQ(registry::CreateKey(kDriverKey), Status::kOk);
        for (const auto& v : values)
            EXPECT_EQ(registry::WriteText(kDriverKey, v[0], v[1]), Status::kOk);
        EXPECT_EQ(registry::WriteText(kDriverList, "Velquor Quillbase", "Installed"), Status::kOk);

        // The list entry written just above adds no line of its own. The file holds only the
        // section and its values, in write order, followed by a blank line.
        EXPECT_EQ(ReadFile(folder.File("odbcinst.ini")),
                  "[Velquor Quillbase]\nAPILevel=2\nConnectFunctions=YYN\nDebug=0\n"
                  "Driver=/opt/q/hvquill.so\nSetup=/opt/q/hvquill.so\nDriverODBCVer=02.00\n"
                  "SQLLevel=3\nUsageCount=0\n\n");
        // unixODBC's own tool sees the registered driver.
        std::string listed = RunCommand("odbcinst -q -d 2>&1");
        // The tool's full output is attached to the failure message.
        EXPECT_NE(listed.find("[Velquor Quillbase]"), std::string::npos) << listed;

        EXPECT_EQ(registry::OpenKey(kDriverKey), Status::kOk);
        // Value names match regardless of case, so "driver" finds the value stored as "Driver".
        EXPECT_EQ(registry::ReadText(kDriverKey, "driver", &text), Status::kOk);
        EXPECT_EQ(text, "/opt/q/hvquill.so");
        // The 7 is set in advance so that a read which never writes would be noticed. The stored
        // text "0" has to come back as the number 0.
        uint32_t count = 7;
        EXPECT_EQ(registry::ReadDword(kDriverKey, "UsageCount", &count), Status::kOk);
        EXPECT_EQ(count, 0u);
        // A value that is absent from an existing key gives kNotFound, the same result as a
        // missing key.
        EXPECT_EQ(registry::ReadText(kDriverKey, "Missing", &text), Status::kNotFound);
        // A value read, changed and read again comes back changed.
        EXPECT_EQ(registry::WriteText(kDriverKey, "Debug", "1"), Status::kOk);
        EXPECT_EQ(registry::ReadText(kDriverKey, "Debug", &text), Status::kOk);
        EXPECT_EQ(text, "1");
        EXPECT_EQ(registry::WriteText(kDriverKey, "Debug", "0"), Status::kOk);
        EXPECT_EQ(registry::ReadText(kDriverKey, "Debug", &text), Status::kOk);
        EXPECT_EQ(text, "0");
        // An empty text is a value in its own right: it reads back as "", and only DeleteValue
        // makes it absent.
        EXPECT_EQ(registry::WriteText(kDriverKey, "Empty", ""), Status::kOk);
        EXPECT_EQ(registry::ReadText(kDriverKey, "Empty", &text), Status::kOk);
        EXPECT_EQ(text, "");
        EXPECT_EQ(registry::DeleteValue(kDriverKey, "Empty"), Status::kOk);
        EXPECT_EQ(registry::ReadText(kDriverKey, "Empty", &text), Status::kNotFound);
        // Driver names in the list also match regardless of case, and the entry reads back as
        // "Installed" while the section exists.
        EXPECT_EQ(registry::ReadText(kDriverList, "velquor quillbase", &text), Status::kOk);
        EXPECT_EQ(text, "Installed");

        // The installer keeps lines of up to 999 characters: the longest value it keeps whole
        // comes back whole, a longer one is refused rather than cut.
        std::string longText(994, 'x');
        EXPECT_EQ(registry::WriteText(kDriverKey, "Long", longText), Status::kOk);
        EXPECT_EQ(registry::ReadText(kDriverKey, "Long", &text), Status::kOk);
        EXPECT_EQ(text, longText);
        // One more character makes a 1000-character line. The write is refused, and the
        // 994-character value read next shows that nothing was cut or replaced.
        EXPECT_EQ(registry::WriteText(kDriverKey, "Long", longText + "y"), Status::kFailed);
        EXPECT_EQ(registry::ReadText(kDriverKey, "Long", &text), Status::kOk);
        EXPECT_EQ(text, longText);

        // Texts that would not read back as written are refused and change nothing.
        std::string before = ReadFile(folder.File("odbcinst.ini"));
        // The line break would smuggle a second "Driver=" line into the section.
        EXPECT_EQ(registry::WriteText(kDriverKey, "Debug", "1\nDriver=/tmp/evil.so"),
                  Status::kFailed);
        // An "=" in the name would split the line in a different place when it is read back.
        EXPECT_EQ(registry::WriteText(kDriverKey, "A=B", "1"), Status::kFailed);
        // A leading blank is refused, in line with the rule above that texts which would not read
        // back as written are refused.
        EXPECT_EQ(registry::WriteText(kDriverKey, "Debug", " 1"), Status::kFailed);
        // The "]" and line break in the key name would close the section header and start another
        // section.
        EXPECT_EQ(registry::WriteText("Software\\ODBC\\ODBCINST.INI\\x]\n[y", "k", "1"),
                  Status::kFailed);
        EXPECT_EQ(ReadFile(folder.File("odbcinst.ini")), before);

        // The driver settings stay in the driver's own file.
        EXPECT_EQ(registry::WriteDword("Software\\Halvard\\hvquillsql", "Log", 1), Status::kOk);
        EXPECT_EQ(ReadFile(folder.File("odbcinst.ini")), before);

        // Deleting the list entry removes nothing more; deleting values and the key does.
        EXPECT_EQ(registry::DeleteValue(kDriverList, "Velquor Quillbase"), Status::kOk);
        EXPECT_EQ(registry::OpenKey(kDriverKey), Status::kOk);
        EXPECT_EQ(registry::DeleteValue(kDriverKey, "Long"), Status::kOk);
        // Deleting the same value a second time reports kNotFound, not kOk.
        EXPECT_EQ(registry::DeleteValue(kDriverKey, "Long"), Status::kNotFound);
        // The list key itself cannot be deleted.
        EXPECT_EQ(registry::DeleteKey(kDriverList), Status::kFailed);
        // Deleting the driver key removes its section. The list entry then reads as absent, since
        // it depends on the section.
        EXPECT_EQ(registry::DeleteKey(kDriverKey), Status::kOk);
        EXPECT_EQ(registry::OpenKey(kDriverKey), Status::kNotFound);
        EXPECT_EQ(registry::DeleteKey(kDriverKey), Status::kNotFound);
        EXPECT_EQ(registry::ReadText(kDriverList, "Velquor Quillbase", &text), Status::kNotFound);
        EXPECT_EQ(registry::DeleteValue(kDriverList, "Velquor Quillbase"), Status::kNotFound);
        // The odbcinst tool no longer lists the driver.
        EXPECT_EQ(RunCommand("odbcinst -q -d 2>&1").find("Velquor"), std::string::npos);
        // None of the successful or refused calls above raised a message.
        EXPECT_TRUE(SinkMessages().empty());
    });
}

// When the installer library cannot be loaded, reads and deletes report kNotFound, writes report
// kFailed, and each failure is reported with the installer error caption.
TEST(SetupInstallerRegistryTest, WithoutTheInstallerReadsFindNothingAndWritesFail) {
    TempFolder folder;
    RunInChild([&] {
        UsePrivateOdbcConfig(folder);
        // Capturing starts before any call, so the load failures are recorded rather than shown.
        CaptureMessages();
        // Both candidate names lead nowhere, and they are set before the backing is selected.
        SetInstallerLibraryNames("/nonexistent/libodbcinst.so.2", "/nonexistent/system.so.2");
        UseInstallerRegistryBacking();
        std::string text;
        EXPECT_EQ(registry::ReadText(kDriverKey, "Driver", &text), Status::kNotFound);
        EXPECT_EQ(registry::WriteText(kDriverKey, "Driver", "/x.so"), Status::kFailed);
        // A delete reports the key as missing (kNotFound), not as a failure.
        EXPECT_EQ(registry::DeleteKey(kDriverKey), Status::kNotFound);
        // At least one message appeared, and every message carries the installer error caption.
        EXPECT_FALSE(SinkMessages().empty());
        for (const auto& message : SinkMessages()) EXPECT_EQ(message.first, "ODBC Installer Error");
    });
}

}  // namespace
}  // namespace quill
