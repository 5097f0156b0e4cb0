// Arbitrary text through the SQL lexer and every rewrite built on it. The first byte chooses how
// '...' strings treat a backslash; the rest is the SQL text. Besides the sanitizers' checks, the
// target stops on any broken promise: tokens that do not tile the text, a marker rewrite whose
// size or count disagrees with its own prediction, an escape translation that gains or loses a
// parameter marker, a "current of" clause outside the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/text/sql_lexer.h"
#include "protocol/reply_framing.h"
#include "statement/positioned_text.h"
#include "types/escapes.h"

using namespace quill;

namespace {

void Check(bool promise) {
    if (!promise) std::abort();
}

void Tokens(std::string_view text, sql::StringRules rules) {
    sql::Lexer lexer(text, rules);
    sql::Token token;
    size_t at = 0;
    while (lexer.Next(token)) {
        Check(token.begin == at && token.length > 0 && token.length <= text.size() - at);
        at += token.length;
        // Only the last token may run to the end unclosed.
        Check(token.closed || at == text.size());
    }
    Check(at == text.size());
}

void Markers(const char* text, sql::StringRules rules) {
    const int32_t markers = framing::RewriteMarkers(text, nullptr, rules);
    Check(markers >= 0 && static_cast<size_t>(markers) == sql::CountMarkers(text, rules));
    std::vector<char> out(static_cast<size_t>(framing::RewrittenSize(text, markers)), 'Z');
    Check(framing::RewriteMarkers(text, out.data(), rules) == markers);
    Check(std::strlen(out.data()) + 1 == out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const sql::StringRules rules =
        (data[0] & 1) != 0 ? sql::StringRules::kBackslashEscapes : sql::StringRules::kStandard;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    Tokens(text, rules);
    Markers(text.c_str(), rules);
    if (std::optional<std::string> translated = TranslateEscapes(text, rules)) {
        Check(sql::CountMarkers(*translated, rules) == sql::CountMarkers(text, rules));
        Tokens(*translated, rules);
    }
    EscapeClauseLiteral(text);
    const CurrentOfClause clause = FindCurrentOf(text.c_str(), rules);
    Check(!clause.found || clause.start + clause.length <= std::strlen(text.c_str()));
    return 0;
}
