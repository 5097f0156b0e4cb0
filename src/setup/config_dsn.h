#pragma once

#include <cstdint>

#include "setup/dsn_settings.h"

// Adding, changing and removing a data source of this driver: the entry that the installer calls
// from SQLConfigDataSource. Without a window the attribute string is applied silently; with one
// (any non-null handle: the installer's window handle is opaque here) the setup dialogs open.
namespace quill {

// Requests of ConfigDSN; any other value is handled like kConfigDsn.
inline constexpr uint16_t kAddDsn = 1;
inline constexpr uint16_t kConfigDsn = 2;
inline constexpr uint16_t kRemoveDsn = 3;

// The installer's limit on data source names.
inline constexpr size_t kLongestDsnName = 32;

// One ConfigDSN call's state, zero-filled at the start of the call.
struct SetupBlock {
    void* parent;  // null: no dialog
    const char* driverDescription;
    DsnSettings settings;
    char previousName[kLongestDsnName + 1];  // the name as it was when ConfigDSN was called
    int32_t isAdd;
    int32_t isDefaultDsn;  // the name is "hvquill", without regard to case
    // Set by ParseAttributes when the string carried connect options longer than the store
    // holds whole: the request is refused rather than stored cut.
    int32_t connectOptionsTooLong;
};

// The dialogs' working copies of the driver settings, process-wide: reset from the driver
// settings each time the main dialog opens, copied back only when it closes with OK.
struct WorkingDriverSettings {
    uint32_t log = 0;
    int32_t poolSize = 10;
    int32_t poolTimeout = 60;
};
WorkingDriverSettings& DialogWorkingCopies();

// TRUE (1) or FALSE (0). Never throws: an exception is shown as "Exception occurred in
// ConfigDSN" and gives FALSE.
int ConfigDSN(void* parent, uint16_t request, const char* driverDescription,
              const char* attributes) noexcept;

// Clears block.settings and fills it from the attribute string (keyword=value pairs each ended by
// a zero byte, the list by an empty pair). A pair without "=" ends the list; a keyword of 16 or
// more characters is ignored with its value; values are cut to 255 characters, except connect
// options, which are kept whole up to what the store holds and otherwise flagged in the block.
void ParseAttributes(const char* attributes, SetupBlock& block) noexcept;

// Writes the entry: the data source's registration, its section's keys and the driver settings;
// removes the entry under the previous name when the name changed other than in case. FALSE for
// a new data source without a name or when the installer refuses the registration (shown in the
// "Invalid DSN" message when there is a window).
int SetDSNAttributes(void* window, SetupBlock& block) noexcept;

}  // namespace quill
