#pragma once

namespace quill {

// Where the driver's user-facing messages go (what a message box shows on a desktop system).
// The default sink writes "caption: text\n" to standard error; a setup front end or a test
// installs its own. The sink may be called from any thread; installing one is not synchronised
// with calls in flight, so install it before the driver is used.
using MessageSinkFn = void (*)(const char* caption, const char* text);

void ShowMessage(const char* caption, const char* text);

// nullptr restores the default sink.
void SetMessageSink(MessageSinkFn sink);

// The sink installed now (nullptr: the default), so a caller that installs its own for a while
// can put the previous one back.
MessageSinkFn CurrentMessageSink();

}  // namespace quill
