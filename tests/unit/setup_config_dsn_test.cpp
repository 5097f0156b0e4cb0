#include "setup/config_dsn.h"

#include <cstring>
#include <string>

#include "environment.h"
#include "message_capture.h"
#include "temp_folder.h"

namespace quill {
namespace {

using testing::CaptureMessages;
using testing::ReadFile;
using testing::RunInChild;
using testing::SinkMessages;
using testing::TempFolder;
using testing::UsePrivateOdbcConfig;

// A block as the dialog leaves it after OK: opened on previous, saved as name.
SetupBlock Renamed(const char* previous, const char* name, const char* server) {
    SetupBlock block{};
    std::strcpy(block.previousName, previous);
    CopyDsnField(block.settings.name, name);
    CopyDsnField(block.settings.server, server);
    block.driverDescription = "Velquor Quillbase";
    return block;
}

// Renaming writes the new entry and removes the old one, unless only the case changed: then the
// one entry carries the new spelling.
TEST(SetupConfigDsnTest, RenameRemovesTheOldNameUnlessOnlyCaseDiffers) {
    TempFolder folder;
    RunInChild([&] {
        UsePrivateOdbcConfig(folder);
        SetupBlock add = Renamed("", "sales", "db1");
        add.isAdd = 1;
        ASSERT_EQ(SetDSNAttributes(nullptr, add), 1);

        SetupBlock rename = Renamed("sales", "sales2", "db2");
        ASSERT_EQ(SetDSNAttributes(nullptr, rename), 1);
        std::string ini = ReadFile(folder.File("odbc.ini"));
        EXPECT_EQ(ini.find("[sales]"), std::string::npos) << ini;
        EXPECT_NE(ini.find("[sales2]\nDriver=Velquor Quillbase\n"), std::string::npos) << ini;

        SetupBlock recase = Renamed("sales2", "Sales2", "db3");
        ASSERT_EQ(SetDSNAttributes(nullptr, recase), 1);
        ini = ReadFile(folder.File("odbc.ini"));
        EXPECT_EQ(ini.find("[sales2]"), std::string::npos) << ini;
        EXPECT_NE(ini.find("[Sales2]\nDriver=Velquor Quillbase\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("Servername=db3\n"), std::string::npos) << ini;
    });
}

// The installer refusing the entry: FALSE, "Invalid DSN" only when a window is up, nothing
// written.
TEST(SetupConfigDsnTest, RefusedEntryShowsInvalidDsnOnlyWithAWindow) {
    TempFolder folder;
    RunInChild([&] {
        UsePrivateOdbcConfig(folder);
        CaptureMessages();
        int window = 0;
        for (void* parent : {static_cast<void*>(nullptr), static_cast<void*>(&window)}) {
            SinkMessages().clear();
            SetupBlock block = Renamed("", "bad[name]", "db1");
            EXPECT_EQ(SetDSNAttributes(parent, block), 0);
            if (parent == nullptr) {
                EXPECT_TRUE(SinkMessages().empty());
            } else {
                ASSERT_EQ(SinkMessages().size(), 1u);
                EXPECT_EQ(SinkMessages()[0].first, "Invalid DSN");
                EXPECT_EQ(SinkMessages()[0].second, "Invalid DSN entry, please recheck.");
            }
        }
        EXPECT_EQ(ReadFile(folder.File("odbc.ini")), "");
    });
}

}  // namespace
}  // namespace quill
