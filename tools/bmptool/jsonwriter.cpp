// Writing JSON strings, arrays and objects.
#include "jsonwriter.h"

namespace BmpTool {
namespace {

// The length of the valid UTF-8 sequence at `p` (n bytes left), or 0 when none
// starts there: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t Utf8Length(const unsigned char* p, size_t n)
{
    // The bound is tested before the byte is read, so a sequence cut off by the end of the string
    // counts as invalid and nothing past `n` is touched.
    auto continuation = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
    if (p[0] < 0x80) return 1;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; like a stray
    // continuation byte, they fall through to the final 0.
    if (p[0] >= 0xC2 && p[0] <= 0xDF) return continuation(1) ? 2 : 0;
    if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (p[0] == 0xE0 && p[1] < 0xA0) return 0;   // overlong
        if (p[0] == 0xED && p[1] >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (p[0] == 0xF0 && p[1] < 0x90) return 0;   // overlong
        if (p[0] == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

std::string JsonString(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        size_t length = Utf8Length(p + i, n - i);
        if (length == 0) {
            out += "\\udc";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\t') {
            out += "\\t";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
        } else {
            // Whole sequences are copied at once; the escapes above apply to ASCII bytes only,
            // whose length is 1.
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out + "\"";
}

std::string JsonArray(const std::vector<std::string>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
    return out + "]";
}

CJsonObject& CJsonObject::Raw(const std::string& key, const std::string& json)
{
    // The comma goes before every member but the first, so `members` is ready to be wrapped in
    // braces at any time. Keys are not compared: one added twice is written twice.
    if (!members.empty()) members += ",";
    members += JsonString(key) + ":" + json;
    return *this;
}

}  // namespace BmpTool
