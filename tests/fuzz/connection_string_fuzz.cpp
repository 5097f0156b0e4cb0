// Arbitrary connection strings through the reader. Besides the sanitizers' checks, the target
// stops on a broken promise: a field left without its terminating zero, a refusal without a
// reason, or a reading that changes when the string is written back in braces and read again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "connection/connection_string.h"
#include "setup/dsn_settings.h"

using namespace quill;

namespace {

void Check(bool promise) {
    if (!promise) std::abort();
}

void Terminated(const DsnSettings& s) {
    Check(s.name[sizeof s.name - 1] == '\0' && s.server[sizeof s.server - 1] == '\0' &&
          s.database[sizeof s.database - 1] == '\0' && s.user[sizeof s.user - 1] == '\0' &&
          s.password[sizeof s.password - 1] == '\0' && s.port[sizeof s.port - 1] == '\0' &&
          s.connectOptions[sizeof s.connectOptions - 1] == '\0' &&
          s.description[sizeof s.description - 1] == '\0' && s.driver[sizeof s.driver - 1] == '\0');
}

// Writes a value in braces, doubling its closing braces.
std::string Braced(const char* value) {
    std::string out = "{";
    for (const char* c = value; *c != '\0'; ++c) {
        out += *c;
        if (*c == '}') out += '}';
    }
    return out + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    DsnSettings first{};
    const ConnectionStringRead read = ReadConnectionString(text, first);
    Terminated(first);
    if (!read.ok) {
        Check(!read.error.empty());
        return 0;
    }
    if (!read.namesDataSource) {
        // Written back as braced pairs, the string must read the same.
        const std::string again = "Database=" + Braced(first.database) +
                                  ";Servername=" + Braced(first.server) +
                                  ";UID=" + Braced(first.user) + ";PWD=" + Braced(first.password) +
                                  ";ConnectOptions=" + Braced(first.connectOptions) +
                                  ";Description=" + Braced(first.description);
        DsnSettings second{};
        const ConnectionStringRead reread = ReadConnectionString(again, second);
        Check(reread.ok && !reread.namesDataSource);
        Check(std::strcmp(first.database, second.database) == 0 &&
              std::strcmp(first.server, second.server) == 0 &&
              std::strcmp(first.user, second.user) == 0 &&
              std::strcmp(first.password, second.password) == 0 &&
              std::strcmp(first.connectOptions, second.connectOptions) == 0 &&
              std::strcmp(first.description, second.description) == 0);
    }
    return 0;
}
