#include "setup/config_dsn.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "driver/driver_settings.h"
#include "platform/message_sink.h"
#include "setup/installer.h"
#include "setup/setup_dialog.h"

namespace quill {

namespace {

constexpr const char* kExceptionCaption = "Exception";
constexpr const char* kInvalidDsnCaption = "Invalid DSN";
constexpr const char* kInvalidDsnText = "Invalid DSN entry, please recheck.";
// Keywords this long or longer are ignored with their values.
constexpr size_t kLongestKeyword = 15;
// Values other than connect options are cut to this many characters.
constexpr size_t kLongestValue = 255;

void ShowException(const char* routine) noexcept {
    char text[80];
    std::snprintf(text, sizeof(text), "Exception occurred in %s", routine);
    ShowMessage(kExceptionCaption, text);
}

bool IsConnectOptions(const char* keyword) {
    return strcasecmp(keyword, "ConnectOptions") == 0;
}

}  // namespace

WorkingDriverSettings& DialogWorkingCopies() {
    static WorkingDriverSettings copies;
    return copies;
}

void ParseAttributes(const char* attributes, SetupBlock& block) noexcept {
    try {
        std::memset(&block.settings, 0, sizeof(block.settings));
        block.connectOptionsTooLong = 0;
        char keyword[kLongestKeyword + 1];
        for (const char* pair = attributes; pair != nullptr && *pair != '\0';
             pair += std::strlen(pair) + 1) {
            const char* equals = std::strchr(pair, '=');
            if (equals == nullptr) break;
            size_t keywordLength = static_cast<size_t>(equals - pair);
            if (keywordLength > kLongestKeyword) continue;
            std::memcpy(keyword, pair, keywordLength);
            keyword[keywordLength] = '\0';
            const char* value = equals + 1;
            size_t valueLength = std::strlen(value);
            if (IsConnectOptions(keyword)) {
                // Connect options are kept whole: cut, they would connect differently.
                if (valueLength > kLongestStoredConnectOptions) {
                    block.connectOptionsTooLong = 1;
                    continue;
                }
                SetDsnAttribute(block.settings, keyword, value);
                continue;
            }
            if (valueLength > kLongestValue) {
                char cut[kLongestValue + 1];
                std::memcpy(cut, value, kLongestValue);
                cut[kLongestValue] = '\0';
                SetDsnAttribute(block.settings, keyword, cut);
            } else {
                SetDsnAttribute(block.settings, keyword, value);
            }
        }
    } catch (...) {
        ShowException("ParseAttributes");
    }
}

int SetDSNAttributes(void* window, SetupBlock& block) noexcept {
    try {
        DsnSettings& settings = block.settings;
        if (block.isAdd && settings.name[0] == '\0') return 0;
        if (!SQLWriteDSNToIni(settings.name, block.driverDescription)) {
            // The text holds no placeholder for the name: it is shown as it stands.
            if (window != nullptr) ShowMessage(kInvalidDsnCaption, kInvalidDsnText);
            return 0;
        }
        WriteDsnSettings(settings);
        // A data source renamed other than in case leaves no entry under its old name; a new one
        // has no old name.
        if (block.previousName[0] != '\0' && strcasecmp(block.previousName, settings.name) != 0) {
            SQLRemoveDSNFromIni(block.previousName);
        }
        return 1;
    } catch (...) {
        ShowException("SetDSNAttributes");
        return 0;
    }
}

int ConfigDSN(void* parent, uint16_t request, const char* driverDescription,
              const char* attributes) noexcept {
    try {
        std::unique_ptr<SetupBlock> block(new (std::nothrow) SetupBlock());
        if (block == nullptr) return 0;
        if (attributes != nullptr) ParseAttributes(attributes, *block);
        DsnSettings& settings = block->settings;

        if (request == kRemoveDsn) {
            if (settings.name[0] == '\0') return 0;
            return SQLRemoveDSNFromIni(settings.name) ? 1 : 0;
        }

        // The installer takes no longer names; one that does not fit the old-name field is
        // refused before anything is written.
        if (std::strlen(settings.name) > kLongestDsnName) {
            ShowMessage(kInvalidDsnCaption,
                        "The data source name is longer than 32 characters; nothing was written.");
            return 0;
        }
        if (block->connectOptionsTooLong) {
            char text[160];
            std::snprintf(text, sizeof(text),
                          "The connect options are longer than %zu characters, more than a data "
                          "source can hold; nothing was written.",
                          kLongestStoredConnectOptions);
            ShowMessage(kInvalidDsnCaption, text);
            return 0;
        }
        std::memcpy(block->previousName, settings.name, std::strlen(settings.name) + 1);

        block->parent = parent;
        block->driverDescription = driverDescription;
        block->isAdd = request == kAddDsn ? 1 : 0;
        block->isDefaultDsn = strcasecmp(settings.name, kDefaultDsnName) == 0 ? 1 : 0;
        if (parent != nullptr) return RunSetupDialog(*block) ? 1 : 0;
        if (settings.name[0] == '\0') return 0;
        // The entry is written with the driver settings: have the stored ones in memory, or the
        // write would put the defaults over them.
        LoadDriverSettings();
        return SetDSNAttributes(nullptr, *block);
    } catch (...) {
        ShowException("ConfigDSN");
        return 0;
    }
}

}  // namespace quill
