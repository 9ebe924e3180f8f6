// CUnicodeString: wide text in a shared body from doAlloc, UTF-8 conversion and
// integer text.
#include "quarn/string.h"
#include <atomic>
#include <cwchar>
#include <new>
#include "quarn/errors.h"
#include "quarn/errorsources.h"
#include "quarn/memory.h"

namespace Qrn {

// The text follows the body in the same block, terminated by a 0.
struct CUnicodeString::Body {
    std::atomic<int32_t> count;
    size_t length;
    wchar_t* Text() { return reinterpret_cast<wchar_t*>(this + 1); }
};

CUnicodeString::CUnicodeString(const wchar_t* text) : CUnicodeString(text, text ? std::wcslen(text) : 0)
{
}

CUnicodeString::CUnicodeString(const wchar_t* text, size_t length)
{
    if (length == 0) return;
    if (length > (SIZE_MAX - sizeof(Body)) / sizeof(wchar_t) - 1) ThrowMemoryException();
    void* block = doAlloc(sizeof(Body) + (length + 1) * sizeof(wchar_t));
    if (!block) ThrowMemoryException();
    body = new (block) Body{{1}, length};
    wchar_t* target = body->Text();
    std::wmemcpy(target, text, length);
    target[length] = 0;
}

CUnicodeString::CUnicodeString(const CUnicodeString& other) noexcept : body(other.body)
{
    if (body) body->count.fetch_add(1, std::memory_order_relaxed);
}

CUnicodeString::CUnicodeString(CUnicodeString&& other) noexcept : body(other.body)
{
    other.body = nullptr;
}

CUnicodeString& CUnicodeString::operator=(const CUnicodeString& other) noexcept
{
    CUnicodeString copy(other);
    Body* t = body;
    body = copy.body;
    copy.body = t;
    return *this;
}

CUnicodeString& CUnicodeString::operator=(CUnicodeString&& other) noexcept
{
    CUnicodeString moved(static_cast<CUnicodeString&&>(other));
    Body* t = body;
    body = moved.body;
    moved.body = t;
    return *this;
}

CUnicodeString::~CUnicodeString()
{
    if (body && body->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        body->~Body();
        doFree(body);
    }
}

const wchar_t* CUnicodeString::c_str() const noexcept
{
    return body ? body->Text() : L"";
}

size_t CUnicodeString::GetLength() const noexcept
{
    return body ? body->length : 0;
}

CUnicodeString CUnicodeString::operator+(const CUnicodeString& other) const
{
    if (other.IsEmpty()) return *this;
    if (IsEmpty()) return other;
    std::wstring joined(c_str(), GetLength());
    joined.append(other.c_str(), other.GetLength());
    return CUnicodeString(joined.data(), joined.size());
}

bool CUnicodeString::operator==(const CUnicodeString& other) const noexcept
{
    if (body == other.body) return true;
    return GetLength() == other.GetLength() && std::wmemcmp(c_str(), other.c_str(), GetLength()) == 0;
}

bool CUnicodeString::operator==(const wchar_t* other) const noexcept
{
    if (!other) return IsEmpty();
    return std::wcscmp(c_str(), other) == 0;
}

bool CUnicodeString::SharesBodyWith(const CUnicodeString& other) const noexcept
{
    return body != nullptr && body == other.body;
}

namespace {

// File names are bytes: a byte that is no part of a valid UTF-8 sequence is kept
// as the code U+DC80 + (byte - 0x80), a lone surrogate that no valid UTF-8 text
// yields, and turned back into the byte when the name goes to the system.
const uint32_t EscapedByteFirst = 0xDC80;
const uint32_t EscapedByteLast = 0xDCFF;

// UTF-8 to wide text. Broken sequences become one U+FFFD each, or with
// `escapeBytes` each of their bytes its escape code.
CUnicodeString DecodeUtf8(const std::string& text, bool escapeBytes)
{
    const wchar_t Replacement = 0xFFFD;
    std::wstring wide;
    wide.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            wide.push_back(lead);
            ++i;
            continue;
        }
        // The lead byte alone is escaped; the bytes after it are looked at anew.
        const wchar_t escaped = static_cast<wchar_t>(EscapedByteFirst + (lead - 0x80));
        int extra;
        uint32_t code;
        uint32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07, minimum = 0x10000;
        } else {
            wide.push_back(escapeBytes ? escaped : Replacement);
            ++i;
            continue;
        }
        int taken = 0;
        while (taken < extra && i + 1 + taken < n &&
               (static_cast<unsigned char>(text[i + 1 + taken]) & 0xC0) == 0x80) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + 1 + taken]) & 0x3F);
            ++taken;
        }
        if (taken < extra) {
            // A truncated sequence: one replacement, then resume at the byte that
            // broke it (escaped, each of its bytes on its own).
            wide.push_back(escapeBytes ? escaped : Replacement);
            i += escapeBytes ? 1 : 1 + taken;
            continue;
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            wide.push_back(escapeBytes ? escaped : Replacement);
            i += escapeBytes ? 1 : 1 + extra;
        } else {
            wide.push_back(static_cast<wchar_t>(code));
            i += 1 + extra;
        }
    }
    return CUnicodeString(wide.data(), wide.size());
}

// Wide text to UTF-8. Codes that are no characters become U+FFFD, except that
// with `unescapeBytes` the escape codes become their bytes again.
std::string EncodeUtf8(const wchar_t* text, size_t n, bool unescapeBytes)
{
    std::string narrow;
    narrow.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t code = static_cast<uint32_t>(text[i]);
        if (unescapeBytes && code >= EscapedByteFirst && code <= EscapedByteLast) {
            narrow.push_back(static_cast<char>(0x80 + (code - EscapedByteFirst)));
            continue;
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        if (code < 0x80) {
            narrow.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            narrow.push_back(static_cast<char>(0xC0 | (code >> 6)));
            narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            narrow.push_back(static_cast<char>(0xE0 | (code >> 12)));
            narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            narrow.push_back(static_cast<char>(0xF0 | (code >> 18)));
            narrow.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return narrow;
}

}  // namespace

CUnicodeString CUnicodeString::FromUtf8(const std::string& text)
{
    return DecodeUtf8(text, false);
}

std::string CUnicodeString::ToUtf8() const
{
    return EncodeUtf8(c_str(), GetLength(), false);
}

CUnicodeString CUnicodeString::FromFileName(const std::string& bytes)
{
    return DecodeUtf8(bytes, true);
}

std::string CUnicodeString::ToFileName() const
{
    return EncodeUtf8(c_str(), GetLength(), true);
}

CUnicodeString UnicodeStr(int64_t value, int radix)
{
    if (radix < 2 || radix > 36) InternalError(QuarnErrorSource::UnicodeStr, 52);
    // The magnitude in unsigned arithmetic, so that INT64_MIN has one too.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    wchar_t digits[66];
    size_t at = sizeof(digits) / sizeof(digits[0]);
    do {
        digits[--at] = L"0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % unsigned(radix)];
        magnitude /= unsigned(radix);
    } while (magnitude != 0);
    if (value < 0) digits[--at] = L'-';
    return CUnicodeString(digits + at, sizeof(digits) / sizeof(digits[0]) - at);
}

}  // namespace Qrn
