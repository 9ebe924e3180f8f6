// CUnicodeString::Format: printf-like formatting with the wide conventions of the
// host (%s and %c take wide text, %hs and %hc narrow UTF-8 text). Numbers go through
// the C library one conversion at a time; texts are placed here, so no locale
// decides whether a narrow text can be widened.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include "quarn/string.h"

namespace Qrn {

namespace {

// Turns a wide pattern and its arguments into text. Format copies plain characters and hands each
// '%' to ParseConversion, which fills a TConversion; the letter then picks the helper that appends
// the result. Numbers get a narrow pattern rebuilt for snprintf, while texts and characters are
// padded by Pad. All share one va_list, so arguments are taken strictly from left to right and
// each fetched type must match what the caller passed.
enum TLength { LenNone, LenHH, LenH, LenL, LenLL, LenJ, LenZ, LenT, LenBigL };

// A width or precision of -1 means none was given, which differs from a precision of 0.
struct TConversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    TLength length = LenNone;
    char letter = 0;
};

// Fills with spaces on the left, or on the right with the '-' flag; a '0' flag has no effect here.
// Width is a minimum: longer text is kept whole.
void Pad(std::wstring& out, const std::wstring& piece, const TConversion& conv)
{
    size_t width = conv.width > 0 ? size_t(conv.width) : 0;
    bool left = conv.flags.find('-') != std::string::npos;
    if (!left && piece.size() < width) out.append(width - piece.size(), L' ');
    out += piece;
    if (left && piece.size() < width) out.append(width - piece.size(), L' ');
}

// The narrow printf form of a numeric conversion, with '*' already resolved.
std::string NarrowPattern(const TConversion& conv, const char* length)
{
    // Flags "-", width 8, precision 3, length "ll" and letter 'd' give "%-8.3lld".
    std::string pattern = "%" + conv.flags;
    if (conv.width >= 0) pattern += std::to_string(conv.width);
    if (conv.precision >= 0) pattern += "." + std::to_string(conv.precision);
    pattern += length;
    pattern += conv.letter;
    return pattern;
}

// The type of value must agree with length and letter, since snprintf reads it by the pattern
// alone.
template <class T>
void AppendNumber(std::wstring& out, const TConversion& conv, const char* length, T value)
{
    std::string pattern = NarrowPattern(conv, length);
    char small[128];
    int n = std::snprintf(small, sizeof(small), pattern.c_str(), value);
    if (n < 0) return;
    std::string text;
    // snprintf returns the length needed without the terminator. "%.200f" of 1.0 needs 202, so the
    // text is sized to 203, formatted again and cut back to 202.
    if (size_t(n) < sizeof(small)) {
        text.assign(small, size_t(n));
    } else {
        text.resize(size_t(n) + 1);
        std::snprintf(&text[0], text.size(), pattern.c_str(), value);
        text.resize(size_t(n));
    }
    // Numbers are ASCII, so each byte is one character.
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
}

// The list comes by reference because a by-value va_list would leave the caller's own unusable
// after va_arg here.
void AppendInteger(std::wstring& out, const TConversion& conv, va_list& args)
{
    bool isSigned = conv.letter == 'd' || conv.letter == 'i';
    switch (conv.length) {
    case LenL:
        if (isSigned) AppendNumber(out, conv, "l", va_arg(args, long));
        else AppendNumber(out, conv, "l", va_arg(args, unsigned long));
        break;
    case LenLL:
        if (isSigned) AppendNumber(out, conv, "ll", va_arg(args, long long));
        else AppendNumber(out, conv, "ll", va_arg(args, unsigned long long));
        break;
    case LenJ:
        if (isSigned) AppendNumber(out, conv, "j", va_arg(args, intmax_t));
        else AppendNumber(out, conv, "j", va_arg(args, uintmax_t));
        break;
    case LenZ:
        if (isSigned) AppendNumber(out, conv, "z", va_arg(args, ptrdiff_t));
        else AppendNumber(out, conv, "z", va_arg(args, size_t));
        break;
    case LenT:
        if (isSigned) AppendNumber(out, conv, "t", va_arg(args, ptrdiff_t));
        else AppendNumber(out, conv, "t", va_arg(args, size_t));
        break;
    // A variadic call promotes char and short to int, so they are fetched that way; snprintf
    // narrows them again: 300 with %hhd prints 44.
    case LenHH:
        if (isSigned) AppendNumber(out, conv, "hh", va_arg(args, int));
        else AppendNumber(out, conv, "hh", va_arg(args, unsigned));
        break;
    case LenH:
        if (isSigned) AppendNumber(out, conv, "h", va_arg(args, int));
        else AppendNumber(out, conv, "h", va_arg(args, unsigned));
        break;
    default:
        if (isSigned) AppendNumber(out, conv, "", va_arg(args, int));
        else AppendNumber(out, conv, "", va_arg(args, unsigned));
        break;
    }
}

// Only a single 'h' selects narrow text; %s and %ls both take wide text.
void AppendText(std::wstring& out, const TConversion& conv, va_list& args)
{
    std::wstring piece;
    if (conv.length == LenH) {
        const char* text = va_arg(args, const char*);
        CUnicodeString wide = CUnicodeString::FromUtf8(text ? text : "(null)");
        piece.assign(wide.c_str(), wide.GetLength());
    } else {
        const wchar_t* text = va_arg(args, const wchar_t*);
        piece = text ? text : L"(null)";
    }
    // Cut after widening, so precision counts wide characters, not UTF-8 bytes. The source text
    // must still end in a zero, as it was read whole.
    if (conv.precision >= 0 && piece.size() > size_t(conv.precision))
        piece.resize(size_t(conv.precision));
    Pad(out, piece, conv);
}

void AppendCharacter(std::wstring& out, const TConversion& conv, va_list& args)
{
    int value = va_arg(args, int);
    // With 'h' the byte becomes the character of the same number; the unsigned cast keeps 0xE9
    // from turning negative when char is signed.
    wchar_t c = conv.length == LenH ? wchar_t(static_cast<unsigned char>(value)) : wchar_t(value);
    Pad(out, std::wstring(1, c), conv);
}

// Reads one conversion after its '%'; returns false for a pattern it does not know,
// which is then copied as it stands.
bool ParseConversion(const wchar_t*& p, TConversion& conv, va_list& args)
{
    while (*p && std::wcschr(L"-+ #0", *p)) conv.flags.push_back(char(*p++));
    // A '*' takes its argument before the value itself. Width -8 becomes the '-' flag and width 8,
    // as in C.
    if (*p == L'*') {
        conv.width = va_arg(args, int);
        if (conv.width < 0) {
            conv.flags.push_back('-');
            conv.width = -conv.width;
        }
        ++p;
    } else {
        while (*p >= L'0' && *p <= L'9')
            conv.width = (conv.width < 0 ? 0 : conv.width) * 10 + (*p++ - L'0');
    }
    if (*p == L'.') {
        ++p;
        // A lone '.' means precision 0.
        conv.precision = 0;
        if (*p == L'*') {
            conv.precision = va_arg(args, int);
            // A negative precision counts as none given.
            if (conv.precision < 0) conv.precision = -1;
            ++p;
        } else {
            while (*p >= L'0' && *p <= L'9') conv.precision = conv.precision * 10 + (*p++ - L'0');
        }
    }
    switch (*p) {
    case L'h':
        ++p;
        conv.length = LenH;
        if (*p == L'h') {
            ++p;
            conv.length = LenHH;
        }
        break;
    case L'l':
        ++p;
        conv.length = LenL;
        if (*p == L'l') {
            ++p;
            conv.length = LenLL;
        }
        break;
    case L'j':
        ++p;
        conv.length = LenJ;
        break;
    case L'z':
        ++p;
        conv.length = LenZ;
        break;
    case L't':
        ++p;
        conv.length = LenT;
        break;
    case L'L':
        ++p;
        conv.length = LenBigL;
        break;
    default: break;
    }
    // The end is tested first, because wcschr also finds the terminating zero. 'n' is not in the
    // list, so %n is copied as text.
    if (!*p || !std::wcschr(L"diouxXeEfFgGaAcsp%", *p)) return false;
    conv.letter = char(*p++);
    return true;
}

}  // namespace

CUnicodeString CUnicodeString::Format(const wchar_t* pattern, ...)
{
    std::wstring out;
    if (!pattern) return CUnicodeString();
    va_list args;
    va_start(args, pattern);
    const wchar_t* p = pattern;
    while (*p) {
        if (*p != L'%') {
            out.push_back(*p++);
            continue;
        }
        const wchar_t* start = p++;
        TConversion conv;
        if (!ParseConversion(p, conv, args)) {
            // p stands on the character that did not fit: "%5q" copies "%5" here and the loop then
            // copies "q". An argument taken by '*' stays taken.
            out.append(start, size_t(p - start));
            continue;
        }
        switch (conv.letter) {
        case '%': out.push_back(L'%'); break;
        case 's': AppendText(out, conv, args); break;
        case 'c': AppendCharacter(out, conv, args); break;
        case 'p': AppendNumber(out, conv, "", va_arg(args, void*)); break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // A float arrives as double, so no length but 'L' matters.
            if (conv.length == LenBigL) AppendNumber(out, conv, "L", va_arg(args, long double));
            else AppendNumber(out, conv, "", va_arg(args, double));
            break;
        default: AppendInteger(out, conv, args); break;
        }
    }
    va_end(args);
    // The length goes along, since %c may have put in a zero character.
    return CUnicodeString(out.data(), out.size());
}

}  // namespace Qrn
