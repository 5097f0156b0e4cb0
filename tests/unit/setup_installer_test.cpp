/*
 * These tests cover how the installer library is found and bound. A version is read from the
 * numbers after ".so." in a library file name, and versions are compared part by part. Given two
 * candidate copies, the newer one is kept, with a tie going to the copy found through the search
 * path, and the other copy is released. Symbols are bound through GetInstallerProc. When the
 * library or a function is missing, the wrappers return zero and a message is shown. The loading
 * tests run in a child after SetInstallerLibraryNames chooses the search-path name and the system
 * path, so each load starts from nothing.
 */
#include "setup/installer.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>

#include "environment.h"
#include "message_capture.h"
#include "temp_folder.h"

namespace quill {
namespace {

using testing::CaptureMessages;
using testing::RunInChild;
using testing::SinkMessages;
using testing::TempFolder;

// This is the distribution's installer library link. The tests copy the real file behind it,
// through fs::canonical, and compare resolved paths against it.
constexpr const char* kSystemInstaller = "/usr/lib/x86_64-linux-gnu/libodbcinst.so.2";

// Builds a FileVersion whose four parts are given most significant first.
FileVersion V(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    FileVersion v;
    v.part[0] = a;
    v.part[1] = b;
    v.part[2] = c;
    v.part[3] = d;
    return v;
}

// The table pairs each name with whether it parses and the version expected. Only the last path
// component counts, and at most four parts are read. An empty part, a part that is not a number,
// an overflowing part, a trailing dot and a missing version all fail.
TEST(SetupInstallerTest, ParsesTheVersionInALibraryFileName) {
    struct Case {
        const char* name;
        bool ok;
        FileVersion version;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libodbcinst.so.2.0.0", true, V(2, 0, 0, 0)},
        {"libodbcinst.so.3.520.0.1", true, V(3, 520, 0, 1)},
        {"libodbcinst.so.2", true, V(2, 0, 0, 0)},
        {"libx.so.1.2.3.4.5", true, V(1, 2, 3, 4)},  // parts beyond four do not count
        {"libodbcinst.so", false, {}},
        {"libodbcinst.so.", false, {}},
        {"libodbcinst.so.2.x", false, {}},
        {"libodbcinst.so.2..0", false, {}},
        {"libodbcinst.so.2.", false, {}},
        {"/opt/lib.so.3/libodbcinst.so", false, {}},  // only the last path component counts
        {"libodbcinst.so.99999999999", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        FileVersion got = V(7, 7, 7, 7);
        EXPECT_EQ(ParseFileVersion(c.name, &got), c.ok) << c.name;
        if (c.ok) {
            // Equality is tested through CompareFileVersions, which answers '<', '=' or '>'.
            EXPECT_EQ(CompareFileVersions(got, c.version), '=') << c.name;
        } else {
            EXPECT_EQ(CompareFileVersions(got, V(7, 7, 7, 7)), '=') << c.name << " changed output";
        }
    }
}

// Each part is compared as a whole number, starting with the first. So 2 < 10, a part of 65536
// does not carry into the next part (1.65536 < 2), and 0xFFFFFFFF in the last part still loses to
// 1 in the third.
TEST(SetupInstallerTest, ComparesVersionsMostSignificantPartFirst) {
    struct Case {
        FileVersion a, b;
        char expected;
    } cases[] = {
        {V(3, 520, 0, 0), V(3, 510, 0, 0), '>'}, {V(3, 510, 0, 0), V(3, 520, 0, 0), '<'},
        {V(2, 0, 0, 0), V(2, 0, 0, 0), '='},     {V(2, 0, 0, 1), V(2, 0, 0, 0), '>'},
        {V(2, 0, 0, 0), V(10, 0, 0, 0), '<'},  // numbers, not text
        {V(1, 65536, 0, 0), V(2, 0, 0, 0), '<'}, {V(0, 0, 0, 0xFFFFFFFF), V(0, 0, 1, 0), '<'},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareFileVersions(c.a, c.b), c.expected);
}

// Returns the file path that ResolvedModuleFileName writes for the module, or an empty string if
// it fails.
std::string ResolvedName(void* module) {
    char path[PATH_MAX];
    return ResolvedModuleFileName(module, path, sizeof(path)) ? path : "";
}

// Two copies of the real installer library whose file names carry the given versions, each
// reached through a "libodbcinst.so.2" link of its own folder, as a distribution installs it.
// An empty version leaves that copy out; "-" installs it under a name without a version.
std::string InstallCopy(const TempFolder& folder, const std::string& sub,
                        const std::string& version) {
    namespace fs = std::filesystem;
    // Each copy gets its own subfolder, so both can use the same link name.
    fs::path dir = fs::path(folder.Path()) / sub;
    fs::create_directories(dir);
    fs::path link = dir / "libodbcinst.so.2";
    // With no version, the link path is returned without creating it, so loading through that name
    // fails.
    if (version.empty()) return link;
    // "-" gives a file name with no version after ".so", so that copy has nothing to compare.
    std::string file = version == "-" ? "libodbcinst-private.so" : "libodbcinst.so." + version;
    // The copy is taken from the canonical path, so the real library bytes are copied rather than
    // a link.
    fs::copy_file(fs::canonical(kSystemInstaller), dir / file);
    // The link target is relative, so it resolves to the copy inside the same folder.
    fs::create_symlink(file, link);
    return link;
}

TEST(SetupInstallerTest, KeepsTheNewerCopyAndTheSearchPathCopyOnATie) {
    struct Case {
        const char* searchVersion;
        const char* systemVersion;
        const char* kept;  // "search", "system" or "none"
    } cases[] = {
        {"3.520.0", "3.510.0", "search"},
        {"3.510.0", "3.520.0", "system"},
        {"2.0.0", "2.0.0", "search"},  // two files of one version
        {"2.0.1", "2.0", "search"},
        {"-", "9.0.0", "search"},  // a copy without a version is not compared
        {"9.0.0", "-", "search"},
        {"", "2.0.0", "system"},
        {"2.0.0", "", "search"},
        {"", "", "none"},
    };
    // A fresh folder and a fresh child for each case keep the libraries loaded in one case out of
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.searchVersion) + " / " + c.systemVersion);
        TempFolder folder;
        std::string searchName = InstallCopy(folder, "search", c.searchVersion);
        std::string systemPath = InstallCopy(folder, "system", c.systemVersion);
        RunInChild([&] {
            SetInstallerLibraryNames(searchName.c_str(), systemPath.c_str());
            void* module = LoadInstallerLibrary();
            if (std::string(c.kept) == "none") {
                EXPECT_EQ(module, nullptr);
                return;
            }
            ASSERT_NE(module, nullptr);
            // ResolvedName gives the real file, so the expected path is canonicalised from the
            // link.
            std::string expected = std::filesystem::canonical(
                std::string(c.kept) == "search" ? searchName : systemPath);
            EXPECT_EQ(ResolvedName(module), expected);
            // The copy not kept was released: only one of the two is still loaded.
            std::string other = std::string(c.kept) == "search" ? systemPath : searchName;
            // The copy that was not kept may never have been created (an empty version), and then
            // there is nothing to check.
            if (std::filesystem::exists(other)) {
                // With RTLD_NOLOAD, dlopen returns null when the file is not already loaded, which
                // shows the other copy was released.
                EXPECT_EQ(dlopen(other.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
            }
        });
    }
}

// Without SetInstallerLibraryNames, loading binds the system installer, and installer functions
// can be looked up in it.
TEST(SetupInstallerTest, BindsTheSystemInstallerByDefault) {
    RunInChild([] {
        void* module = LoadInstallerLibrary();
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(ResolvedName(module), std::filesystem::canonical(kSystemInstaller).string());
        // One file under two names is one module: the second reference was dropped again.
        EXPECT_EQ(module, dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NOLOAD));
        EXPECT_NE(GetInstallerProc("SQLGetPrivateProfileString"), nullptr);
    });
}

// When both names fail to load, each wrapper returns 0 without touching its output, and each call
// reports again. Nothing about the failure is remembered.
TEST(SetupInstallerTest, MissingLibraryIsReportedAndTheWrappersGiveZero) {
    RunInChild([] {
        CaptureMessages();
        SetInstallerLibraryNames("/nonexistent/libodbcinst.so.2", "/nonexistent/system.so.2");
        // The buffer is preset so the test can show that a failed call leaves it unwritten.
        char buffer[16] = "untouched";
        EXPECT_EQ(SQLGetPrivateProfileString("hvquill", "Servername", "", buffer, 16, "ODBC.INI"),
                  0);
        EXPECT_STREQ(buffer, "untouched");
        EXPECT_EQ(SQLWritePrivateProfileString("hvquill", "Servername", "x", "ODBC.INI"), 0);
        EXPECT_EQ(SQLWriteDSNToIni("hvquill", "Velquor Quillbase"), 0);
        EXPECT_EQ(SQLRemoveDSNFromIni("hvquill"), 0);
        // Every call tries again and reports again.
        ASSERT_EQ(SinkMessages().size(), 4u);
        for (const auto& [caption, text] : SinkMessages()) {
            EXPECT_EQ(caption, "ODBC Installer Error");
            EXPECT_EQ(text,
                      "The ODBC installer DLL (libodbcinst.so.2) is not installed on this system.");
        }
        // Once the library is there, the next call binds it.
        SetInstallerLibraryNames("libodbcinst.so.2", kSystemInstaller);
        EXPECT_NE(GetInstallerProc("SQLWriteDSNToIni"), nullptr);
        EXPECT_EQ(SinkMessages().size(), 4u);
    });
}

TEST(SetupInstallerTest, MissingFunctionIsReportedEachTime) {
    RunInChild([] {
        CaptureMessages();
        // A library that loads but holds no installer functions.
        SetInstallerLibraryNames("libpq.so.5", "/nonexistent/system.so.2");
        EXPECT_EQ(SQLRemoveDSNFromIni("sales"), 0);
        EXPECT_EQ(SQLRemoveDSNFromIni("sales"), 0);
        ASSERT_EQ(SinkMessages().size(), 2u);
        char program[PATH_MAX] = "";
        // readlink does not add a terminating zero, so one is written after the length it returns,
        // or at 0 if it fails.
        ssize_t n = readlink("/proc/self/exe", program, sizeof(program) - 1);
        program[n > 0 ? n : 0] = '\0';
        // The handle of the already loaded library supplies the path that the message is expected
        // to name.
        void* libpq = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
        std::string expected = std::string("The program ") + program +
                               ", or one of its DLLs attempted to call the function "
                               "SQLRemoveDSNFromIni which is not supported in the loaded ODBC "
                               "installer DLL (" +
                               ResolvedName(libpq) + ").  Press OK to proceed.";
        for (const auto& [caption, text] : SinkMessages()) {
            EXPECT_EQ(caption, "ODBC Installer Error");
            EXPECT_EQ(text, expected);
        }
    });
}

}  // namespace
}  // namespace quill
