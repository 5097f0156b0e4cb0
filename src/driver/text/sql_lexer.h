#pragma once

// The one scanner of SQL text in the driver. It cuts a text into tokens with PostgreSQL's own
// rules for what is quoted and what is commented out, so that every rewrite the driver makes
// (parameter markers, escape clauses, "where current of") sees the text as the server will:
//   '...'        string; a doubled quote stays inside; a backslash escapes the next byte only
//                when the server's standard_conforming_strings is off
//   E'...'       string in which a backslash always escapes the next byte
//   B'...' X'...' U&'...'  strings without backslash escapes
//   "..." U&"..."  quoted identifiers; a doubled double quote stays inside
//   $tag$...$tag$  dollar quotes (the tag is empty or identifier-like without a leading digit
//                or a dollar); $1 is a parameter, not a quote
//   -- ...       comment to the end of the line
//   /* ... */    comment, nested
// Quoted parts and comments that are never closed run to the end of the text.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quill::sql {

// How a plain '...' string treats a backslash: as an ordinary character (the server's
// standard_conforming_strings on, PostgreSQL's default) or as an escape of the next byte (off).
enum class StringRules : uint8_t { kStandard, kBackslashEscapes };

enum class TokenKind : uint8_t {
    kSpace,         // a run of white space
    kComment,       // -- or /* */
    kWord,          // key word or identifier: letters, digits, _, $ and bytes above 0x7F
    kNumber,        // digits, a decimal point and an exponent
    kString,        // any kind of '...' string, its prefix and its continuations included
    kQuotedName,    // "..." or U&"..."
    kDollarQuoted,  // $tag$...$tag$
    kParameter,     // $ and digits
    kMarker,        // ? (an ODBC parameter marker)
    kOther,         // any other byte on its own: operators, punctuation, braces
};

struct Token {
    TokenKind kind = TokenKind::kOther;
    size_t begin = 0;
    size_t length = 0;
    bool closed = true;  // false for a quoted part or /* comment that runs to the end of the text
};

// The token that starts at `at` (< text.size()). Its length is at least 1.
Token TokenAt(std::string_view text, size_t at, StringRules rules);

// Walks a text token by token.
class Lexer {
public:
    Lexer(std::string_view text, StringRules rules) : text_(text), rules_(rules) {}

    // The next token; false at the end of the text.
    bool Next(Token& token);
    // The next token that is neither white space nor a comment; false at the end of the text.
    bool NextSignificant(Token& token);
    std::string_view Text(const Token& token) const {
        return text_.substr(token.begin, token.length);
    }
    size_t Position() const { return at_; }
    void Seek(size_t at) { at_ = at; }

private:
    std::string_view text_;
    StringRules rules_;
    size_t at_ = 0;
};

// The number of ? parameter markers in a text.
size_t CountMarkers(std::string_view text, StringRules rules);

// Whether a word token equals a key word (ASCII letters, any case).
bool IsKeyword(std::string_view word, std::string_view keyword);

}  // namespace quill::sql
