#pragma once

// What the driver and the setup dialog module (hvquill-setup-gtk.so, loaded with dlopen) share:
// one plain record and two C functions. The module links the GUI toolkit and nothing of the
// driver; everything it needs from the driver comes through the record's callbacks.

#include <cstddef>
#include <cstdint>

#include "setup/config_dsn.h"
#include "setup/dsn_settings.h"

extern "C" {

// The icon a message is shown with.
enum QuillMessageKind : int32_t {
    kQuillMessagePlain = 0,
    kQuillMessageInformation = 1,
    kQuillMessageWarning = 2,
    kQuillMessageError = 3,
};

struct QuillSetupHost {
    uint32_t structSize;  // sizeof(QuillSetupHost): a module built from another layout refuses
    // The data source being edited, already filled from its section, the default port applied.
    // The dialog writes the fields into it only on OK, and before a connection test.
    quill::DsnSettings* settings;
    int32_t isDefaultDsn;  // the name field is shown disabled
    // The driver settings' working copies, changed by the advanced dialog's OK.
    quill::WorkingDriverSettings* working;
    const char* traceFile;  // named by the Log check box
    const char* aboutText;  // lines separated by "\r\n"
    size_t longestConnectOptions;
    void* context;
    // OK: the fields and working copies are in place; writes the entry. 1 when written; on 0 the
    // reason has been shown and the dialog stays open.
    int (*save)(void* context);
    // Test Connection: the fields are in place. Fills text with what to show under the caption
    // "Connection Test" and returns its icon.
    QuillMessageKind (*testConnection)(void* context, char* text, size_t size);
};

// The module's entries. Run returns 1 when the main dialog closed with OK, 0 when it was
// cancelled, -1 when no dialog can be shown (no display).
using QuillSetupDialogRunFn = int (*)(QuillSetupHost* host);
// Shows a driver message as a message dialog over the dialog that is up.
using QuillSetupDialogMessageFn = void (*)(const char* caption, const char* text);
}

namespace quill {
inline constexpr char kSetupDialogModule[] = "hvquill-setup-gtk.so";
inline constexpr char kSetupDialogRunName[] = "quill_setup_dialog_run";
inline constexpr char kSetupDialogMessageName[] = "quill_setup_dialog_message";
}  // namespace quill
