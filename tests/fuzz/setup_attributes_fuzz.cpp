// Arbitrary attribute strings (keyword=value pairs each ended by a zero byte, the list by an
// empty one) through the setup's parser. Besides the sanitizers' checks, the target stops when a
// field of the parsed settings is left without its terminating zero.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "setup/config_dsn.h"

using namespace quill;

namespace {

void Check(bool promise) {
    if (!promise) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The list ends with two zero bytes whatever the input holds.
    std::vector<char> attributes(data, data + size);
    attributes.push_back('\0');
    attributes.push_back('\0');
    SetupBlock block{};
    ParseAttributes(attributes.data(), block);
    const DsnSettings& s = block.settings;
    Check(s.name[sizeof s.name - 1] == '\0' && s.server[sizeof s.server - 1] == '\0' &&
          s.database[sizeof s.database - 1] == '\0' && s.user[sizeof s.user - 1] == '\0' &&
          s.password[sizeof s.password - 1] == '\0' && s.port[sizeof s.port - 1] == '\0' &&
          s.connectOptions[sizeof s.connectOptions - 1] == '\0' &&
          s.description[sizeof s.description - 1] == '\0' && s.driver[sizeof s.driver - 1] == '\0');
    return 0;
}
