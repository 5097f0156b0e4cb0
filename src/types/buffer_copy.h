#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace quill {

// The one way data reaches an application's buffer. Every copy is bounded by the size the
// application gave: a negative size is refused before anything is touched, a size of 0 writes
// nothing (not even a terminating zero), and the full length of the data is always reported so
// that the application can size its next call.

enum class CopyStatus : uint8_t {
    kComplete,     // everything fitted (text: with its terminating zero), or there was no buffer
    kTruncated,    // the buffer took only a part; callers report "01004"
    kInvalidSize,  // negative buffer size: nothing written, no length stored
};

struct CopyResult {
    CopyStatus status;
    size_t copied;  // data bytes now in the buffer, the terminating zero not counted
};

// Copies min(size, bufferSize) bytes; no terminator. Truncated when a buffer was given and the
// data did not fit. A null buffer copies nothing and is not a truncation.
CopyResult CopyBytesToBuffer(const void* data, size_t size, void* buffer, SQLLEN bufferSize);

// Copies text and a terminating zero. When the text does not fit, the part copied ends on a
// UTF-8 character boundary (bytes that are not well-formed UTF-8 count as characters of their
// own) and is still terminated. Truncated when a buffer was given and the text with its zero did
// not fit, so an empty text into a buffer of size 0 is a truncation. A null text is empty.
CopyResult CopyTextToBuffer(const char* text, size_t size, void* buffer, SQLLEN bufferSize);

// Copies text into a character buffer of bufferSize bytes, where two negative sizes have a
// meaning of their own, and returns the text's full length: SQL_NTS stands for a buffer that
// holds the whole text and its terminating zero, -1 for one that receives only the zero, and any
// other size is handled as CopyTextToBuffer does, except that another negative size writes
// nothing. A null destination receives nothing. A cut is not an error here; callers decide
// whether to report it.
size_t CopyTextAllowingSpecialSizes(char* destination, const char* source, size_t sourceLength,
                                    SQLLEN bufferSize);

// Stores a length through an application's length pointer of any integer width, saturating at
// the type's maximum (a 16-bit length field cannot carry more). Nothing when out is null.
template <typename LengthT>
void StoreLength(LengthT* out, size_t length) {
    if (out == nullptr) return;
    constexpr auto kMax = static_cast<size_t>(std::numeric_limits<LengthT>::max());
    *out = static_cast<LengthT>(length > kMax ? kMax : length);
}

// The copies above, followed by the data's full length (0 for null data) through lengthOut
// (SQLLEN*, SQLSMALLINT*, SQLINTEGER* ...; may be null). A refused size stores nothing.
template <typename LengthT = SQLLEN>
CopyResult CopyBytesOut(const void* data, size_t size, void* buffer, SQLLEN bufferSize,
                        LengthT* lengthOut = nullptr) {
    const CopyResult result = CopyBytesToBuffer(data, size, buffer, bufferSize);
    if (result.status != CopyStatus::kInvalidSize) StoreLength(lengthOut, data ? size : 0);
    return result;
}

template <typename LengthT = SQLLEN>
CopyResult CopyTextOut(const char* text, size_t size, void* buffer, SQLLEN bufferSize,
                       LengthT* lengthOut = nullptr) {
    const CopyResult result = CopyTextToBuffer(text, size, buffer, bufferSize);
    if (result.status != CopyStatus::kInvalidSize) StoreLength(lengthOut, text ? size : 0);
    return result;
}

}  // namespace quill
