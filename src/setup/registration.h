#pragma once

#include <cstdint>
#include <string>

// The driver's entry in unixODBC's driver registry ("ODBCINST.INI"), written and removed through
// the registry store's installer-backed keys, so that the Driver Manager and `odbcinst -q -d`
// know the driver by its name.
namespace quill {

inline constexpr char kDriverName[] = "Velquor Quillbase";
inline constexpr char kDriverRegistryKey[] = "Software\\ODBC\\ODBCINST.INI\\Velquor Quillbase";
inline constexpr char kDriverListKey[] = "Software\\ODBC\\ODBCINST.INI\\ODBC Drivers";

// What self-registration reports: 0 when done, kRegistrationFailed when a value could not be
// stored whole (an installer that cannot be reached, a file that cannot be written, a path the
// installer's line limit cannot hold).
inline constexpr int32_t kRegistrationDone = 0;
inline constexpr int32_t kRegistrationFailed = static_cast<int32_t>(0x80004005u);

// Writes the driver's eight values (Driver and Setup are modulePath, written whole however long)
// in their fixed order, then the driver's entry in the list of drivers. Writing again replaces
// the values, so registering twice leaves the same section.
int32_t RegisterDriver(const std::string& modulePath);

// Removes the driver's section, the driver-settings key and the driver's entry in the list of
// drivers. Missing keys are not errors: unregistering an unregistered driver succeeds.
int32_t UnregisterDriver();

// The entries behind the exports of the same names: register the module this code was loaded
// from, and unregister. They never throw (an exception gives kRegistrationFailed).
int32_t DllRegisterServer() noexcept;
int32_t DllUnregisterServer() noexcept;

// The absolute path of the loaded module that holds address (symbolic links resolved), or an
// empty text when the loader does not know it.
std::string ModulePathOf(const void* address);

}  // namespace quill
