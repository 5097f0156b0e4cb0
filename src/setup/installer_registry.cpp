#include "setup/installer_registry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "setup/installer.h"

namespace quill {

using registry::Status;

namespace {

constexpr std::string_view kInstallerRoot = "Software\\ODBC\\ODBCINST.INI";
constexpr std::string_view kDriverList = "ODBC Drivers";
constexpr const char* kInstallerFile = "ODBCINST.INI";
constexpr const char* kInstalled = "Installed";
// Profile answers longer than this are not read whole; no driver entry comes near it.
constexpr size_t kLongestAnswer = size_t{1} << 20;
// The installer cuts every line of its files to this many characters, "[section]" and
// "name=value" lines alike.
constexpr size_t kLongestLine = 999;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

// A text the installer gives back as written: no line ends, no blanks at either end.
bool Storable(std::string_view text) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    return text.empty() || (!Blank(text.front()) && !Blank(text.back()));
}

bool StorableSection(std::string_view section) {
    return !section.empty() && section.size() + 2 <= kLongestLine && Storable(section) &&
           section.find_first_of("[]") == std::string_view::npos;
}

bool StorableName(std::string_view name) {
    return !name.empty() && Storable(name) && name.find('=') == std::string_view::npos &&
           name.front() != '[' && name.front() != ';' && name.front() != '#';
}

// Which section a key names: false for a key outside the installer's part; an empty section
// for "Software\ODBC\ODBCINST.INI" itself.
bool SectionOf(std::string_view key, std::string* section) {
    if (!registry::IsInstallerKey(key)) return false;
    *section = key.size() > kInstallerRoot.size()
                   ? std::string(key.substr(kInstallerRoot.size() + 1))
                   : std::string();
    return true;
}

// The installer's list of section names (section null) or of the key names of a section, each
// name ended by a zero byte. The buffer grows until the list fits: the installer cuts a list that
// does not fit without saying so, so a list that comes near the buffer's end is read again.
std::string ReadList(const char* section) {
    std::vector<char> buffer(1024);
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), '\0');
        int size = static_cast<int>(buffer.size());
        int n =
            SQLGetPrivateProfileString(section, nullptr, "", buffer.data(), size, kInstallerFile);
        size_t length = static_cast<size_t>(std::clamp(n, 0, size - 1));
        if (length + 2 < buffer.size() || buffer.size() >= kLongestAnswer) {
            return std::string(buffer.data(), length);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// One value of a section, or false when the section has no such key. unixODBC keeps the answers
// it gave for its driver file for some seconds, keyed by section, key, default and buffer size,
// and its writes do not drop them, so a value read, changed and read again would come back old.
// A default that is new for every read misses every kept answer; it holds a line end, which no
// stored value can, so getting it back means the key is absent.
bool ReadValueText(const std::string& section, const std::string& name, std::string* text) {
    static std::atomic<uint64_t> reads{0};
    // Appended rather than concatenated: GCC 12 at -O3 reports a false overlap (-Wrestrict) in
    // the inlined operator+ of a literal and a temporary.
    std::string absent(1, '\n');
    absent += std::to_string(reads.fetch_add(1));
    // Lines of the file are at most kLongestLine characters, so every value fits. An installer
    // that cannot be reached leaves the buffer as it is: absent.
    char buffer[kLongestLine + 1];
    std::memcpy(buffer, absent.c_str(), absent.size() + 1);
    SQLGetPrivateProfileString(section.c_str(), name.c_str(), absent.c_str(), buffer,
                               sizeof(buffer), kInstallerFile);
    if (absent == buffer) return false;
    *text = buffer;
    return true;
}

bool ListHolds(const std::string& list, std::string_view name) {
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\0', start);
        if (end == std::string::npos) end = list.size();
        if (EqualsNoCase(std::string_view(list).substr(start, end - start), name)) return true;
        start = end + 1;
    }
    return false;
}

bool SectionExists(const std::string& section) {
    return StorableSection(section) && ListHolds(ReadList(nullptr), section);
}

bool ValueExists(const std::string& section, const std::string& name) {
    return StorableSection(section) && StorableName(name) &&
           ListHolds(ReadList(section.c_str()), name);
}

Status WriteProfile(const std::string& section, const char* name, const char* text) {
    return SQLWritePrivateProfileString(section.c_str(), name, text, kInstallerFile)
               ? Status::kOk
               : Status::kFailed;
}

}  // namespace

Status InstallerRegistryBacking::CreateKey(std::string_view key) {
    std::string section;
    if (!SectionOf(key, &section)) return Status::kFailed;
    // The root, the driver list and any storable section: the last appears with its first value.
    return section.empty() || StorableSection(section) ? Status::kOk : Status::kFailed;
}

Status InstallerRegistryBacking::OpenKey(std::string_view key) {
    std::string section;
    if (!SectionOf(key, &section)) return Status::kNotFound;
    if (section.empty() || EqualsNoCase(section, kDriverList)) return Status::kOk;
    return SectionExists(section) ? Status::kOk : Status::kNotFound;
}

Status InstallerRegistryBacking::ReadValue(std::string_view key, std::string_view name,
                                           std::string* text) {
    std::string section;
    if (!SectionOf(key, &section) || section.empty()) return Status::kNotFound;
    std::string valueName(name);
    if (EqualsNoCase(section, kDriverList)) {
        if (EqualsNoCase(valueName, kDriverList) || !SectionExists(valueName)) {
            return Status::kNotFound;
        }
        *text = kInstalled;
        return Status::kOk;
    }
    if (!StorableSection(section) || !StorableName(valueName) ||
        !ReadValueText(section, valueName, text)) {
        return Status::kNotFound;
    }
    return Status::kOk;
}

Status InstallerRegistryBacking::WriteValue(std::string_view key, std::string_view name,
                                            std::string_view text) {
    std::string section;
    if (!SectionOf(key, &section) || section.empty()) return Status::kFailed;
    std::string valueName(name);
    if (EqualsNoCase(section, kDriverList)) {
        return !EqualsNoCase(valueName, kDriverList) && SectionExists(valueName) ? Status::kOk
                                                                                 : Status::kFailed;
    }
    if (!StorableSection(section) || !StorableName(valueName) || !Storable(text) ||
        valueName.size() + 1 + text.size() > kLongestLine) {
        return Status::kFailed;
    }
    return WriteProfile(section, valueName.c_str(), std::string(text).c_str());
}

Status InstallerRegistryBacking::DeleteValue(std::string_view key, std::string_view name) {
    std::string section;
    if (!SectionOf(key, &section) || section.empty()) return Status::kNotFound;
    std::string valueName(name);
    if (EqualsNoCase(section, kDriverList)) {
        return !EqualsNoCase(valueName, kDriverList) && SectionExists(valueName)
                   ? Status::kOk
                   : Status::kNotFound;
    }
    if (!ValueExists(section, valueName)) return Status::kNotFound;
    // A null text removes the key from its section.
    return WriteProfile(section, valueName.c_str(), nullptr);
}

Status InstallerRegistryBacking::DeleteKey(std::string_view key) {
    std::string section;
    if (!SectionOf(key, &section)) return Status::kNotFound;
    // Neither the whole driver registry nor its list of drivers is removed through a key.
    if (section.empty() || EqualsNoCase(section, kDriverList)) return Status::kFailed;
    if (!SectionExists(section)) return Status::kNotFound;
    // A null key removes the whole section.
    return WriteProfile(section, nullptr, nullptr);
}

void UseInstallerRegistryBacking() {
    // Never destroyed, so code running at unload can still reach the driver registry.
    static InstallerRegistryBacking* const backing = new InstallerRegistryBacking();
    registry::SetInstallerBacking(backing);
}

}  // namespace quill
