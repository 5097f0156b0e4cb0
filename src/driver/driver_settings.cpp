#include "driver/driver_settings.h"

#include <string>

#include "platform/registry_store.h"

namespace quill {

namespace {

constinit DriverSettings settings;

}  // namespace

DriverSettings& GetDriverSettings() {
    return settings;
}

int32_t ReadRegistryDword(int root, const char* subKey, const char* valueName) noexcept {
    if (root != kLocalMachineRoot || subKey == nullptr || valueName == nullptr) {
        return kRegistryUnreadable;
    }
    try {
        // Reading never writes: a missing file, key or value is simply absent.
        uint32_t value = 0;
        if (registry::ReadDword(subKey, valueName, &value) != registry::Status::kOk) {
            return kRegistryUnreadable;
        }
        return static_cast<int32_t>(value);
    } catch (...) {
        return kRegistryUnreadable;
    }
}

int WriteRegistryDword(int root, const char* subKey, const char* valueName,
                       const uint32_t* value) noexcept {
    if (root != kLocalMachineRoot || subKey == nullptr || valueName == nullptr ||
        value == nullptr) {
        return 0;
    }
    try {
        return registry::WriteDword(subKey, valueName, *value) == registry::Status::kOk ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void LoadDriverSettings() noexcept {
    if (settings.loaded.exchange(true)) return;
    // Each field is stored once with its final value, so a concurrent trace line never sees the
    // switch drop to 0 on its way to 1.
    int32_t log = ReadRegistryDword(kLocalMachineRoot, kDriverSettingsKey, kLogValue);
    settings.log = log == 1 ? 1u : 0u;
    int32_t poolMaxSize =
        ReadRegistryDword(kLocalMachineRoot, kDriverSettingsKey, kPoolMaxSizeValue);
    settings.poolMaxSize = poolMaxSize >= 0 ? poolMaxSize : kDefaultPoolMaxSize;
    int32_t poolTimeout =
        ReadRegistryDword(kLocalMachineRoot, kDriverSettingsKey, kPoolTimeoutValue);
    settings.poolTimeout = poolTimeout >= 0 ? poolTimeout : kDefaultPoolTimeout;
}

}  // namespace quill
