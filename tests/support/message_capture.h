#pragma once

// The messages the driver shows the user, caught instead of shown.

#include <string>
#include <utility>
#include <vector>

#include "platform/message_sink.h"

namespace quill::testing {

// Messages that reached the message sink in this process.
inline std::vector<std::pair<std::string, std::string>>& SinkMessages() {
    static std::vector<std::pair<std::string, std::string>> messages;
    return messages;
}

inline void CaptureMessages() {
    SetMessageSink(
        [](const char* caption, const char* text) { SinkMessages().emplace_back(caption, text); });
}

}  // namespace quill::testing
