/*
 * Converts between raw bytes and the server's bytea text. EscapeBytea writes the octal escape
 * form. DecodeBytea reads the escape or hex form, stops at a byte limit and reports the text it
 * consumed. UnescapeBytea and ByteaAsHexDigits build on it, and both use a pass with no
 * destination to count bytes.
 */
#include "types/bytea.h"

#include <sqlext.h>

#include <cstring>

namespace quill {

namespace {

// "\x" alone is an empty hex value; the even length keeps digits in pairs, and one non-hex
// character sends the whole text down the escape path.
bool IsHexForm(const char* text, size_t length) {
    if (length < 2 || text[0] != '\\' || text[1] != 'x' || length % 2 != 0) return false;
    for (size_t i = 2; i < length; ++i) {
        if (HexValue(text[i]) < 0) return false;
    }
    return true;
}

}  // namespace

std::string EscapeBytea(const void* bytes, size_t count) {
    static constexpr char kOctal[] = "01234567";
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(count + count / 3 + 1);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char b = in[i];
        // Example: byte 0x0A becomes \012, with its digits taken from bits 6-7, 3-5 and 0-2; a
        // backslash becomes \134.
        if (b >= 0x20 && b <= 0x7E && b != '\\') {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back('\\');
            out.push_back(kOctal[(b >> 6) & 7]);
            out.push_back(kOctal[(b >> 3) & 7]);
            out.push_back(kOctal[b & 7]);
        }
    }
    return out;
}

size_t DecodeBytea(const char* text, size_t length, unsigned char* dest, size_t maxBytes,
                   size_t& textUsed) {
    size_t produced = 0;
    size_t pos = 0;
    if (IsHexForm(text, length)) {
        pos = 2;
        while (pos < length && produced < maxBytes) {
            // IsHexForm guarantees an even length, so text[pos + 1] is always in range.
            const int value = HexValue(text[pos]) * 16 + HexValue(text[pos + 1]);
            if (dest != nullptr) dest[produced] = static_cast<unsigned char>(value);
            ++produced;
            pos += 2;
        }
        textUsed = pos;
        return produced;
    }
    while (pos < length && produced < maxBytes) {
        unsigned char byte;
        if (text[pos] == '\\' && pos + 1 < length) {
            const char next = text[pos + 1];
            if (next >= '0' && next <= '9') {
                // Three characters belong to the escape; the value is read from the leading
                // octal digits among them.
                const size_t end = pos + 4 < length ? pos + 4 : length;
                unsigned value = 0;
                for (size_t i = pos + 1; i < end && text[i] >= '0' && text[i] <= '7'; ++i) {
                    value = value * 8 + static_cast<unsigned>(text[i] - '0');
                }
                byte = static_cast<unsigned char>(value);
                pos = end;
            } else {
                // Any other escaped character, a second backslash included, stands for itself.
                byte = static_cast<unsigned char>(next);
                pos += 2;
            }
        } else {
            // A lone backslash as the last character also lands here and is kept as it is.
            byte = static_cast<unsigned char>(text[pos]);
            ++pos;
        }
        if (dest != nullptr) dest[produced] = byte;
        ++produced;
    }
    textUsed = pos;
    return produced;
}

std::string ByteaAsHexDigits(const char* text, size_t length) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    if (text == nullptr) return out;
    size_t used = 0;
    // The counting pass sizes the string exactly for the second pass that fills it.
    const size_t count = DecodeBytea(text, length, nullptr, SIZE_MAX, used);
    std::string bytes(count, '\0');
    DecodeBytea(text, length, reinterpret_cast<unsigned char*>(bytes.data()), count, used);
    out.resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = kHex[b >> 4];
        out[2 * i + 1] = kHex[b & 0x0F];
    }
    return out;
}

SQLLEN UnescapeBytea(void* dest, const char* text, size_t length, SQLLEN capacity) {
    if (text == nullptr) return SQL_NO_TOTAL;
    auto* out = static_cast<unsigned char*>(dest);
    if (capacity <= 0) out = nullptr;
    if (out != nullptr) std::memset(out, 0, static_cast<size_t>(capacity));
    size_t used = 0;
    if (capacity <= 0) {
        return static_cast<SQLLEN>(DecodeBytea(text, length, nullptr, SIZE_MAX, used));
    }
    const size_t produced = DecodeBytea(text, length, out, static_cast<size_t>(capacity), used);
    // Example: "abc" with capacity 2 stops after two bytes with used 2 < 3.
    if (used < length) return SQL_NO_TOTAL;  // more bytes follow than the capacity holds
    return static_cast<SQLLEN>(produced);
}

}  // namespace quill
