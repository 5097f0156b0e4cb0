#pragma once

#include <cstdint>

namespace quill {

// The driver's owned 8-bit string. It has a null state and no distinct empty state: every
// operation that would produce zero bytes produces null instead, so "empty" and "null" are the
// same thing for callers. Copies are deep. Positions are 0-based byte offsets; nothing here is
// locale-aware.
class DrvString {
public:
    DrvString() = default;
    DrvString(const DrvString& other);
    DrvString(DrvString&& other) noexcept;
    explicit DrvString(const char* text);
    // The first n bytes of text (n < 0: strlen). Copying stops early at a zero byte in text but
    // the length stays n, so the tail of such a string holds zero bytes.
    DrvString(const char* text, int32_t n);
    explicit DrvString(char c);
    ~DrvString();

    DrvString& operator=(const DrvString& other);
    DrvString& operator=(DrvString&& other) noexcept;

    void Clear();
    // Never a null pointer: the shared empty text stands for the null string.
    const char* CStr() const;
    bool IsNull() const { return isNull != 0; }
    int32_t Length() const { return length; }

    void Assign(const DrvString& other);
    void Assign(const char* text);
    // n = SQL_NTS (-3) means strlen(text); any other negative n, or n < 1, gives null.
    void Assign(const char* text, int32_t n);
    void Append(const DrvString& other);
    static DrvString Concat(const DrvString& a, const DrvString& b);

    bool Equals(const DrvString& other) const;
    bool Equals(const char* text) const;
    bool EqualsNoCase(const DrvString& other) const;
    bool operator==(const DrvString& other) const { return Equals(other); }
    bool operator==(const char* text) const { return Equals(text); }

    int32_t FindNoCase(const char* pattern, int32_t start) const;
    int32_t Find(const DrvString& needle, int32_t start) const;
    int32_t FindChar(char c, int32_t start) const;
    DrvString Left(int32_t n) const;
    DrvString Mid(int32_t start, int32_t n) const;
    DrvString Mid(int32_t start) const;

    // Takes ownership of a malloc'ed buffer of n bytes followed by a zero byte (n >= 1).
    static DrvString Adopt(char* buffer, int32_t n);

private:
    void SetBytes(const char* bytes, int32_t n, bool stopAtZero);

    int32_t isNull = 1;
    int32_t length = 0;
    char* data = nullptr;
};

// The process-wide read-only empty C string that CStr hands out for a null string.
extern const char emptyText[1];

}  // namespace quill
