/*
 * Bounds every copy into an application's buffer by the size it gave. Bytes go across as they
 * stand. Text is cut on a UTF-8 boundary and always ends in a zero. The special-size helper turns
 * SQL_NTS and -1 into real sizes, then hands the copy to the text routine.
 */
#include "types/buffer_copy.h"

#include <cstring>

#include "types/utf.h"

namespace quill {

CopyResult CopyBytesToBuffer(const void* data, size_t size, void* buffer, SQLLEN bufferSize) {
    if (bufferSize < 0) return {CopyStatus::kInvalidSize, 0};
    if (data == nullptr) size = 0;
    if (buffer == nullptr) return {CopyStatus::kComplete, 0};
    // A size of 0 writes nothing, and only non-empty data counts as cut; text is different, since
    // there is no room even for its zero.
    if (bufferSize == 0) {
        return {size == 0 ? CopyStatus::kComplete : CopyStatus::kTruncated, 0};
    }
    const size_t room = static_cast<size_t>(bufferSize);
    const size_t n = size < room ? size : room;
    if (n > 0) std::memcpy(buffer, data, n);
    return {n < size ? CopyStatus::kTruncated : CopyStatus::kComplete, n};
}

CopyResult CopyTextToBuffer(const char* text, size_t size, void* buffer, SQLLEN bufferSize) {
    if (bufferSize < 0) return {CopyStatus::kInvalidSize, 0};
    if (text == nullptr) size = 0;
    if (buffer == nullptr) return {CopyStatus::kComplete, 0};
    if (bufferSize == 0) return {CopyStatus::kTruncated, 0};  // no room even for the zero
    const size_t room = static_cast<size_t>(bufferSize) - 1;  // bufferSize >= 1 here
    // Example: 5 bytes with bufferSize 4 leave room 3, so at most 3 bytes are kept and out[n]
    // takes the zero.
    const size_t n = size <= room ? size : utf::BoundaryCut(text, size, room);
    char* out = static_cast<char*>(buffer);
    if (n > 0) std::memcpy(out, text, n);
    out[n] = '\0';
    return {n < size ? CopyStatus::kTruncated : CopyStatus::kComplete, n};
}

size_t CopyTextAllowingSpecialSizes(char* destination, const char* source, size_t sourceLength,
                                    SQLLEN bufferSize) {
    // -1 becomes a one-byte buffer that takes only the zero; SQL_NTS becomes one sized to fit the
    // whole text and its zero, so no cut happens.
    if (bufferSize == -1) {
        bufferSize = 1;
    } else if (bufferSize == SQL_NTS) {
        bufferSize = static_cast<SQLLEN>(sourceLength) + 1;
    }
    if (bufferSize > 0) CopyTextToBuffer(source, sourceLength, destination, bufferSize);
    return sourceLength;
}

}  // namespace quill
