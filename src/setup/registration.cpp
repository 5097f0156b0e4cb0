#include "setup/registration.h"

#include <dlfcn.h>
#include <stdlib.h>

#include "driver/driver_settings.h"
#include "platform/registry_store.h"
#include "setup/installer_registry.h"

namespace quill {

namespace {

struct RegistryValue {
    const char* name;
    const char* text;  // null: the module's path
};

// The driver's values, in the order they are written.
constexpr RegistryValue kDriverValues[] = {
    {"APILevel", "2"},  {"ConnectFunctions", "YYN"}, {"Debug", "0"},    {"Driver", nullptr},
    {"Setup", nullptr}, {"DriverODBCVer", "02.00"},  {"SQLLevel", "3"}, {"UsageCount", "0"},
};

constexpr char kInstalled[] = "Installed";

}  // namespace

int32_t RegisterDriver(const std::string& modulePath) {
    UseInstallerRegistryBacking();
    bool stored =
        !modulePath.empty() && registry::CreateKey(kDriverRegistryKey) == registry::Status::kOk;
    // Every value is attempted even after a failure, as the values are independent; the result
    // says whether all of them are there.
    for (const RegistryValue& value : kDriverValues) {
        const std::string text = value.text != nullptr ? std::string(value.text) : modulePath;
        stored =
            registry::WriteText(kDriverRegistryKey, value.name, text) == registry::Status::kOk &&
            stored;
    }
    stored =
        registry::WriteText(kDriverListKey, kDriverName, kInstalled) == registry::Status::kOk &&
        stored;
    if (stored) return kRegistrationDone;
    // A section without its Driver or Setup path is a broken registration: leave none behind.
    (void)registry::DeleteKey(kDriverRegistryKey);
    return kRegistrationFailed;
}

int32_t UnregisterDriver() {
    UseInstallerRegistryBacking();
    auto gone = [](registry::Status status) {
        return status == registry::Status::kOk || status == registry::Status::kNotFound;
    };
    bool removed = gone(registry::DeleteKey(kDriverRegistryKey));
    removed = gone(registry::DeleteKey(kDriverSettingsKey)) && removed;
    // The list entry stands for the section just removed; deleting it removes nothing more.
    removed = gone(registry::DeleteValue(kDriverListKey, kDriverName)) && removed;
    return removed ? kRegistrationDone : kRegistrationFailed;
}

int32_t DllRegisterServer() noexcept {
    try {
        return RegisterDriver(ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
    } catch (...) {
        return kRegistrationFailed;
    }
}

int32_t DllUnregisterServer() noexcept {
    try {
        return UnregisterDriver();
    } catch (...) {
        return kRegistrationFailed;
    }
}

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return {};
    }
    // The loader reports the name the module was opened by, which may be relative. realpath
    // allocates the answer, so no path is too long for it.
    char* resolved = realpath(info.dli_fname, nullptr);
    if (resolved == nullptr) return {};
    std::string path(resolved);
    free(resolved);
    return path;
}

}  // namespace quill
