#pragma once

#include <string>

#include "setup/dsn_settings.h"
#include "setup/setup_dialog_host.h"

namespace quill {

// The setup dialog's connection test: connects with settings (what they leave empty comes from
// the stored section, "hvquill" when they name none), disconnects again and writes nothing.
// Returns the icon and fills text with what to show under the caption "Connection Test".
QuillMessageKind TestConnection(DsnSettings settings, std::string* text);

}  // namespace quill
