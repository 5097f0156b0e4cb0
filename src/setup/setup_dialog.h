#pragma once

#include "setup/config_dsn.h"

namespace quill {

// Opens the main setup dialog over block from the dialog module beside the driver. True when the
// dialog closed with OK, after the entry was written. When the module or a display is missing,
// says so through the message sink and gives false.
bool RunSetupDialog(SetupBlock& block);

// The About box's text: product line, date, a blank line and the notices.
extern const char kAboutText[];

}  // namespace quill
