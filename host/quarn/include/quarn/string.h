// Wide text with a shared, reference-counted body.
#pragma once
#include <cstdint>
#include <string>

namespace Qrn {

// Text of wchar_t characters. Copies share one body whose count changes atomically,
// so strings may be copied and released from several threads. Bodies come from
// doAlloc; a failed allocation raises the out-of-memory exception. The empty string
// holds no body.
class CUnicodeString {
public:
    CUnicodeString() noexcept = default;
    CUnicodeString(const wchar_t* text);  // null gives the empty string
    CUnicodeString(const wchar_t* text, size_t length);
    CUnicodeString(const CUnicodeString& other) noexcept;
    CUnicodeString(CUnicodeString&& other) noexcept;
    CUnicodeString& operator=(const CUnicodeString& other) noexcept;
    CUnicodeString& operator=(CUnicodeString&& other) noexcept;
    ~CUnicodeString();

    // Narrow text in UTF-8, for file names and messages for people.
    static CUnicodeString FromUtf8(const std::string& text);
    std::string ToUtf8() const;
    // File names: the system's bytes, UTF-8 where they are valid. Bytes that are
    // not are kept losslessly (as codes U+DC80..U+DCFF), so that
    // FromFileName(bytes).ToFileName() == bytes for every name; ToUtf8 shows them
    // as U+FFFD.
    static CUnicodeString FromFileName(const std::string& bytes);
    std::string ToFileName() const;

    // printf-like formatting (%d, %u, %x, %s for wide text, %hs for narrow, %lld ...).
    static CUnicodeString Format(const wchar_t* pattern, ...);

    const wchar_t* c_str() const noexcept;  // never null
    size_t GetLength() const noexcept;
    bool IsEmpty() const noexcept { return GetLength() == 0; }

    CUnicodeString operator+(const CUnicodeString& other) const;
    bool operator==(const CUnicodeString& other) const noexcept;
    bool operator!=(const CUnicodeString& other) const noexcept { return !(*this == other); }
    bool operator==(const wchar_t* other) const noexcept;
    bool operator!=(const wchar_t* other) const noexcept { return !(*this == other); }

    // Whether two strings share one body (for tests of sharing).
    bool SharesBodyWith(const CUnicodeString& other) const noexcept;

private:
    struct Body;
    Body* body = nullptr;
};

// Text of an integer in the given radix (2 to 36), with a minus sign when negative.
CUnicodeString UnicodeStr(int64_t value, int radix);

}  // namespace Qrn
