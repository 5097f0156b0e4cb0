#pragma once

#include <sql.h>

#include <cstddef>
#include <string>

namespace quill {

// Binary values travel as the server's escaped bytea text.

// The value of a hexadecimal digit in either case, -1 for any other character.
constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Escaped text of count bytes: printable ASCII (0x20..0x7E) other than the backslash stays as it
// is, every other byte becomes a backslash and three octal digits.
std::string EscapeBytea(const void* bytes, size_t count);

// Bytes of an escaped text (text null: no text). In the escape form a backslash followed by a
// digit introduces up to three octal digits (three characters are consumed), a backslash
// followed by anything else stands for that character, and every other character for itself.
// A text beginning with "\x" followed by hexadecimal digit pairs only is the hex form.
//
// With a positive capacity at most capacity bytes are written to dest (when given; it is
// zero-filled over its capacity first) and SQL_NO_TOTAL is returned as soon as the value needs
// more. A capacity of 0 or less only counts: nothing is written. No text gives SQL_NO_TOTAL.
// Otherwise the result is the number of bytes.
SQLLEN UnescapeBytea(void* dest, const char* text, size_t length, SQLLEN capacity);

// One step of decoding, for callers that need to know how much text a number of bytes took:
// decodes at most maxBytes bytes of the escaped text into dest (may be null) and returns the
// bytes produced; textUsed receives the characters of text consumed.
size_t DecodeBytea(const char* text, size_t length, unsigned char* dest, size_t maxBytes,
                   size_t& textUsed);

// The bytes of an escaped (or hex-form) text as ODBC presents binary data read as characters:
// two upper-case hexadecimal digits per byte, no prefix.
std::string ByteaAsHexDigits(const char* text, size_t length);

}  // namespace quill
