// End-to-end tests of what bmptool prints for people and programs: info's header
// fields for every header form, info --json read back by a JSON reader written
// here, and the shape of check --time.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/bmpbuilder.h"
#include "support/toolrun.h"

using namespace TestSupport;

namespace {

// The tests run bmptool through here, so each tag starts with "info-" and stays apart from tags
// with other prefixes.
ToolRun Tool(const std::string& args, const std::string& tag)
{
    return RunBmpTool(args, "info-" + tag);
}

// A JSON value as read back: enough of JSON for the tool's output.
struct Json {
    // Bool records only that a true or false was read, not which one. A default-built Json is
    // Null, and the reader relies on that when it meets null.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;  // strings, as bytes
    std::vector<Json> items;
    // A vector rather than a map, so members keep the order they had in the text. The metadata
    // comparison in JsonCarriesTheTextFields joins them in that order.
    std::vector<std::pair<std::string, Json>> members;

    // Returns null when the key is absent, and also for a value that is no object, since its
    // members are empty. With a repeated key the first one wins. The pointer goes into this Json,
    // so it lasts only as long as the Json is alive and its members are unchanged.
    const Json* Find(const std::string& key) const
    {
        for (const auto& m : members)
            if (m.first == key) return &m.second;
        return nullptr;
    }
};

// A strict reader: the whole text must be one value. Escaped lone surrogates
// \udc80-\udcff stand for the bytes 0x80-0xFF of names that are not UTF-8.
class JsonReader {
public:
    // Keeps a reference to the text, not a copy, so the string must outlive the reader. The tests
    // build a reader and call Read in one expression.
    explicit JsonReader(const std::string& text) : s(text) {}
    // Expects a fresh Json, because Value fills in what it finds and resets nothing. On false, the
    // value may be partly filled.
    bool Read(Json& value)
    {
        if (!Value(value)) return false;
        // Tool output may end in a newline, so trailing white space is skipped before the test
        // that nothing else follows the value.
        Space();
        return at == s.size();
    }

private:
    void Space()
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r')) ++at;
    }
    // Moves on only when the whole word matches, so after a failure the caller can try another
    // word at the same place. Near the end of the text, compare sees a shorter piece, which is
    // simply unequal.
    bool Literal(const char* word)
    {
        std::string w = word;
        if (s.compare(at, w.size(), w) != 0) return false;
        at += w.size();
        return true;
    }
    // Appends one code point as one to four bytes: the lead byte holds the top bits and each later
    // byte holds six more. For U+00E9, c >> 6 is 3 and c & 63 is 0x29, which gives 0xC3 0xA9. The
    // shifts bind tighter than & and |, so the unbracketed forms group as needed.
    static void Utf8(uint32_t c, std::string& out)
    {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 63));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 63));
            out += char(0x80 | (c & 63));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 63));
            out += char(0x80 | (c >> 6 & 63));
            out += char(0x80 | (c & 63));
        }
    }
    bool Hex4(uint32_t& v)
    {
        if (at + 4 > s.size()) return false;
        v = uint32_t(std::stoul(s.substr(at, 4), nullptr, 16));
        at += 4;
        return true;
    }
    // Reads a quoted string from its opening quote to just past its closing one, and appends the
    // decoded bytes to out. Callers check first that the text has not ended.
    bool Str(std::string& out)
    {
        if (s[at] != '"') return false;
        ++at;
        while (at < s.size() && s[at] != '"') {
            unsigned char c = static_cast<unsigned char>(s[at]);
            // JSON wants control characters escaped, so a raw newline or tab inside a string fails
            // the read.
            if (c < 0x20) return false;
            if (c != '\\') {
                // Bytes from 0x80 up are copied as they stand, without a check that they form
                // UTF-8.
                out += char(c);
                ++at;
                continue;
            }
            if (++at >= s.size()) return false;
            char e = s[at++];
            // Two parallel strings: the letter after the backslash is looked up in the first, and
            // the character at the same index in the second is what it means. For \n the letter n
            // is at index 5, where meaning holds the newline. A change to one string needs the
            // same change in the other.
            const char* simple = "\"\\/bfnrt";
            const char* meaning = "\"\\/\b\f\n\r\t";
            if (const char* p = strchr(simple, e)) {
                out += meaning[p - simple];
            } else if (e == 'u') {
                uint32_t v = 0;
                if (!Hex4(v)) return false;
                // A high surrogate followed by another escape must form a pair, and this is tested
                // before the lone surrogates below. Hex4 has left `at` no further than the end of
                // the text, so the compare is within range even there.
                if (v >= 0xD800 && v < 0xDC00 && s.compare(at, 2, "\\u") == 0) {
                    at += 2;
                    uint32_t low = 0;
                    if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    Utf8(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00), out);
                } else if (v >= 0xDC80 && v <= 0xDCFF) {
                    out += char(v - 0xDC00);
                } else if (v >= 0xD800 && v <= 0xDFFF) {
                    // What is left of the surrogate range has no partner and stands for no byte,
                    // so it is an error.
                    return false;
                } else {
                    Utf8(v, out);
                }
            } else {
                return false;
            }
        }
        // The loop also ends when the text runs out, so a string with no closing quote is caught
        // here.
        if (at >= s.size()) return false;
        ++at;
        return true;
    }
    // Recursive descent: the first character after white space picks the kind, and objects and
    // arrays call back into Value for their contents. On success `at` is just past the value.
    bool Value(Json& v)
    {
        Space();
        if (at >= s.size()) return false;
        char c = s[at];
        if (c == '{') {
            v.kind = Json::Object;
            ++at;
            Space();
            if (at < s.size() && s[at] == '}') return ++at, true;
            // A comma leads back to the top, where a key must follow, so a trailing comma before
            // the brace fails in Str. The empty object had to be dealt with earlier for the same
            // reason.
            for (;;) {
                Space();
                std::string key;
                if (at >= s.size() || !Str(key)) return false;
                Space();
                if (at >= s.size() || s[at++] != ':') return false;
                Json member;
                if (!Value(member)) return false;
                // Repeated keys are all kept; nothing is overwritten.
                v.members.emplace_back(key, member);
                Space();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                return at < s.size() && s[at++] == '}';
            }
        }
        if (c == '[') {
            v.kind = Json::Array;
            ++at;
            Space();
            if (at < s.size() && s[at] == ']') return ++at, true;
            // After a comma another item must follow. In "[1,]" the bracket reaches Value, which
            // can make no number of it and returns false.
            for (;;) {
                Json item;
                if (!Value(item)) return false;
                v.items.push_back(item);
                Space();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                return at < s.size() && s[at++] == ']';
            }
        }
        if (c == '"') {
            v.kind = Json::String;
            return Str(v.text);
        }
        if (Literal("true") || Literal("false")) {
            v.kind = Json::Bool;
            return true;
        }
        // The kind is left at its default, which is Null.
        if (Literal("null")) return true;
        size_t used = 0;
        try {
            // Converts the longest number at the start of the rest and reports its length in used.
            // From "300,96]" it takes 300 and leaves `at` on the comma for the array loop. It
            // throws when there is no number or when it is out of range, and both count as a
            // failed read.
            v.number = std::stod(s.substr(at), &used);
        } catch (...) {
            return false;
        }
        v.kind = Json::Number;
        at += used;
        return used > 0;
    }

    const std::string& s;
    // Next character to read; it only moves forward and does not pass the end of the text.
    size_t at = 0;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The "key: value" lines of each file's text description.
std::vector<std::map<std::string, std::string>> TextFields(const std::string& out)
{
    // Starts with one empty map for the first file, and each blank line opens the next. A blank
    // line at the end therefore leaves an empty map, which is dropped after the loop so that the
    // count equals the number of files described.
    std::vector<std::map<std::string, std::string>> files(1);
    for (const std::string& line : Lines(out)) {
        if (line.empty()) {
            files.emplace_back();
            continue;
        }
        // Splits at the first ": " only, so a value that itself contains ": ", as an error message
        // may, stays whole. Each line that is not blank is expected to have the separator.
        size_t colon = line.find(": ");
        files.back()[line.substr(0, colon)] = line.substr(colon + 2);
    }
    if (files.back().empty()) files.pop_back();
    return files;
}

// Reads "D+.D{decimals}" at `at` in `text`; false unless it is there.
bool Decimal(const std::string& text, size_t& at, int decimals, double& value)
{
    size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    // At least one digit must come before the point: "0.125" is accepted and ".125" is not.
    if (at == start || at >= text.size() || text[at] != '.') return false;
    ++at;
    // Takes exactly `decimals` digits and does not look at what follows. Callers compare the next
    // characters, so "1.2345 ms" read with 3 decimals fails there, on the 5.
    for (int i = 0; i < decimals; ++i, ++at)
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    value = std::stod(text.substr(start, at - start));
    return true;
}

// Whether `line` is `prefix` and then "T ms R MB/s" (T with 3 decimals, R with 1),
// then `suffix`, exactly; the figures go to `ms` and `rate`.
bool TimedLine(const std::string& line, const std::string& prefix, const std::string& suffix, double& ms, double& rate)
{
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    size_t at = prefix.size();
    if (!Decimal(line, at, 3, ms) || line.compare(at, 4, " ms ") != 0) return false;
    at += 4;
    if (!Decimal(line, at, 1, rate) || line.compare(at, 5, " MB/s") != 0) return false;
    return line.substr(at + 5) == suffix;
}

// A page whose row y is filled with the byte 40 * y, cut to eight bits: rows 0, 1 and 2 hold 0, 40
// and 80, and row 7 wraps from 280 to 24. The fields not set here keep the defaults of
// BmpDescription, and the other builders start from that.
BmpDescription Rgb(int32_t width, int32_t height)
{
    BmpDescription d;
    d.width = width;
    d.height = height;
    for (int32_t y = 0; y < height; ++y) d.rows.push_back(Bytes(size_t(width) * 3, uint8_t(40 * y)));
    return d;
}

// A 16-bit page with 5-6-5 masks, stored inside the header or after it. The two pixels are
// little-endian: 00 F8 is 0xF800, all red, and 1F 00 is 0x001F, all blue.
BmpDescription Masked(uint32_t headerSize, bool inHeader)
{
    BmpDescription d = Rgb(2, 1);
    d.headerSize = headerSize;
    d.bitCount = 16;
    d.compression = 3;
    d.hasMasks = true;
    d.masksInHeader = inHeader;
    d.redMask = 0xF800;
    d.greenMask = 0x07E0;
    d.blueMask = 0x001F;
    d.rows = {{0x00, 0xF8, 0x1F, 0x00}};
    return d;
}

BmpDescription Rle8()
{
    BmpDescription d;
    d.width = 4;
    d.height = 2;
    d.bitCount = 8;
    d.compression = 1;
    d.palette = GrayPalette(16);
    d.colorsUsed = 16;
    // Count and value pairs: four pixels of index 1, end of line (0, 0), four pixels of index 2,
    // end of bitmap (0, 1). The first four bytes alone make one whole row, which
    // JsonCarriesTheTextFields uses for a page that is cut short.
    d.pixelData = {4, 1, 0, 0, 4, 2, 0, 1};
    return d;
}

}  // namespace

// The header's version by name, the compression and the pixel data offset, from
// the file's own headers, for every form of header.
TEST(BmpToolInfo, HeaderFieldsOfEveryForm)
{
    BmpDescription core = Rgb(3, 2);
    core.headerSize = 12;
    BmpDescription shortOs2 = Rgb(3, 2);
    shortOs2.headerSize = 16;
    BmpDescription os2 = Rgb(3, 2);
    os2.headerSize = 64;
    BmpDescription v4 = Rgb(3, 2);
    v4.headerSize = 108;
    v4.topDown = true;
    BmpDescription v5 = Rgb(3, 2);
    v5.headerSize = 124;
    BmpDescription odd = Rgb(3, 2);
    odd.headerSize = 80;
    // The expected offset is the 14-byte file header plus the info header, plus what lies between
    // them and the pixels. "v3-after" adds three 4-byte masks, 14 + 40 + 12 = 66, the same as
    // "v3-rgb" with its masks inside 52 bytes. "rle8" adds 16 palette entries of 4 bytes: 14 + 40
    // + 64 = 118.
    struct Case {
        const char* name;
        BmpDescription d;
        const char* header;
        const char* compression;
        const char* orientation;
        int64_t offset;
    } cases[] = {
        {"core", core, "core (12 bytes)", "none (0)", "bottom-up", 26},
        {"os2-16", shortOs2, "OS/2 2.x (16 bytes)", "none (0)", "bottom-up", 30},
        {"v3", Rgb(3, 2), "v3 (40 bytes)", "none (0)", "bottom-up", 54},
        {"v3-rgb", Masked(52, true), "v3 + RGB masks (52 bytes)", "bit fields (3)", "bottom-up", 66},
        {"v3-rgba", Masked(56, true), "v3 + RGBA masks (56 bytes)", "bit fields (3)", "bottom-up", 70},
        {"v3-after", Masked(40, false), "v3 (40 bytes)", "bit fields (3)", "bottom-up", 66},
        {"os2-64", os2, "OS/2 2.x (64 bytes)", "none (0)", "bottom-up", 78},
        {"v4", v4, "v4 (108 bytes)", "none (0)", "top-down", 122},
        {"v5", v5, "v5 (124 bytes)", "none (0)", "bottom-up", 138},
        {"other", odd, "unknown (80 bytes)", "none (0)", "bottom-up", 94},
        {"rle8", Rle8(), "v3 (40 bytes)", "RLE8 (1)", "bottom-up", 118},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = WriteTempFile(std::string("info-form-") + c.name + ".bmp", BuildBmpFile(c.d));
        ToolRun r = Tool("info " + path, std::string("form-") + c.name);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        std::vector<std::map<std::string, std::string>> fields = TextFields(r.out);
        ASSERT_EQ(fields.size(), 1u) << r.out;
        std::map<std::string, std::string>& f = fields[0];
        // Indexing a missing key yields an empty string, so a field that is not printed fails as a
        // mismatch with the expected text.
        EXPECT_EQ(f["header"], c.header);
        EXPECT_EQ(f["compression"], c.compression);
        EXPECT_EQ(f["orientation"], c.orientation);
        EXPECT_EQ(f["pixel-data-offset"], std::to_string(c.offset));
        EXPECT_EQ(f["width"], std::to_string(c.d.width));
        // The height is expected as a positive number for the top-down page too; only the
        // orientation field tells the direction.
        EXPECT_EQ(f["height"], std::to_string(c.d.height));
    }
}

// Whether a page is read with alpha, and its alpha mask where its form and header
// store one, in text and JSON, from a file and as a DIB; check names the kind.
TEST(BmpToolInfo, AlphaOfEachKindOfPage)
{
    // Builds a 2x1 page with four masks: 4 bits per channel for 16-bit pixels, 8 for 32-bit ones.
    // Masks count as part of the header from 52 bytes up; with a 40-byte header they are written
    // after it.
    auto page = [](uint16_t bits, uint32_t compression, uint32_t headerSize, uint32_t alphaMask, Bytes row) {
        BmpDescription d = Rgb(2, 1);
        d.bitCount = bits;
        d.compression = compression;
        d.headerSize = headerSize;
        d.hasMasks = true;
        d.masksInHeader = headerSize >= 52;
        d.redMask = bits == 16 ? 0x0F00 : 0x00FF0000;
        d.greenMask = bits == 16 ? 0x00F0 : 0x0000FF00;
        d.blueMask = bits == 16 ? 0x000F : 0x000000FF;
        d.hasAlphaMask = true;
        d.alphaMask = alphaMask;
        d.rows = {row};
        return d;
    };
    // In 32-bit rows every fourth byte is alpha. "v5-zero" has a mask but alpha 0 in both pixels,
    // so it counts as rgb. "v4-mask-0" has 0x80 and 0xFF there, but its zero mask selects none of
    // it. The 16-bit row holds 0x1000 and 0xFFFF, alpha 1 and 15. Masks print as eight hex digits
    // even for 16-bit pages.
    struct Case {
        const char* name;
        BmpDescription d;
        const char* format;
        const char* alpha;
        const char* alphaMask;  // null: no such field
        const char* kind;
    } cases[] = {
        {"v4-8888", page(32, 3, 108, 0xFF000000, {1, 2, 3, 0x80, 4, 5, 6, 0}), "BPF_Bitfields32", "yes", "0xFF000000",
         "rgba"},
        {"alpha-bitfields-4444", page(16, 6, 40, 0xF000, {0x00, 0x10, 0xFF, 0xFF}), "BPF_AlphaBitfields16", "yes",
         "0x0000F000", "rgba"},
        {"v5-zero", page(32, 3, 124, 0xFF000000, {1, 2, 3, 0, 4, 5, 6, 0}), "BPF_Bitfields32", "zero everywhere",
         "0xFF000000", "rgb"},
        {"v4-mask-0", page(32, 3, 108, 0, {1, 2, 3, 0x80, 4, 5, 6, 0xFF}), "BPF_Bitfields32", "no", "0x00000000",
         "rgb"},
        {"v3-24", Rgb(2, 1), "BPF_Rgb24", "no", nullptr, "rgb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteTempFile(std::string("info-alpha-") + c.name + ".bmp", BuildBmpFile(c.d));
        // The same path is read both ways, and the expected fields do not differ.
        for (const char* dib : {"", "--dib "}) {
            SCOPED_TRACE(dib);
            ToolRun r = Tool(std::string("info ") + dib + path, std::string("alpha-") + c.name);
            ASSERT_EQ(r.status, 0) << r.err << r.out;
            std::vector<std::map<std::string, std::string>> fields = TextFields(r.out);
            ASSERT_EQ(fields.size(), 1u) << r.out;
            std::map<std::string, std::string>& f = fields[0];
            EXPECT_EQ(f["pixel-format"], c.format);
            EXPECT_EQ(f["alpha"], c.alpha);
            // Counted before any f["alpha-mask"], because indexing would insert the key and make
            // an absent field look present.
            EXPECT_EQ(f.count("alpha-mask"), c.alphaMask ? 1u : 0u);
            EXPECT_EQ(f.count("alpha-mask") ? f["alpha-mask"] : "", c.alphaMask ? c.alphaMask : "");
            ToolRun json = Tool(std::string("info --json ") + dib + path, std::string("alpha-json-") + c.name);
            Json v;
            ASSERT_TRUE(JsonReader(json.out).Read(v)) << json.out;
            ASSERT_TRUE(v.Find("alpha"));
            EXPECT_EQ(v.Find("alpha")->text, c.alpha);
            EXPECT_EQ(v.Find("alpha-mask") ? v.Find("alpha-mask")->text : "", c.alphaMask ? c.alphaMask : "");
        }
        ToolRun check = Tool("check " + path, std::string("alpha-check-") + c.name);
        // Only the first line is compared, since check prints a summary after it.
        EXPECT_EQ(check.out.substr(0, check.out.find('\n')), path + ": ok " + c.kind + " 2x1");
    }
    // Index 1 is the page with compression 6, so this depends on the order of the table above.
    ToolRun six = Tool("info " + WriteTempFile("info-alpha-six.bmp", BuildBmpFile(cases[1].d)), "alpha-six");
    EXPECT_EQ(TextFields(six.out)[0]["compression"], "alpha bit fields (6)");
}

// A stored height of -2^31 has no 32-bit magnitude: info prints it from the
// header, says top-down, and gives the reason the page cannot be opened.
TEST(BmpToolInfo, LowestStoredHeight)
{
    Bytes file = BuildBmpFile(Rgb(2, 2));
    const uint32_t lowest = uint32_t(INT32_MIN);
    // The height is patched into the finished file because +2^31 does not fit the int32_t height
    // of the description. It lies at offset 22: 14 bytes of file header, then 4 of header size and
    // 4 of width. Low byte first, the value is 00 00 00 80.
    for (int i = 0; i < 4; ++i) file[22 + size_t(i)] = uint8_t(lowest >> (8 * i));
    std::string path = WriteTempFile("info-lowest.bmp", file);
    ToolRun r = Tool("info " + path, "lowest");
    // The status reports failure, yet the header fields must still be printed, as the checks below
    // require.
    EXPECT_EQ(r.status, 1);
    std::vector<std::map<std::string, std::string>> fields = TextFields(r.out);
    ASSERT_EQ(fields.size(), 1u) << r.out;
    EXPECT_EQ(fields[0]["height"], "2147483648");
    EXPECT_EQ(fields[0]["orientation"], "top-down");
    EXPECT_NE(fields[0]["error"].find("[ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG]"), std::string::npos) << r.out;
    ToolRun json = Tool("info --json " + path, "lowest-json");
    Json v;
    ASSERT_TRUE(JsonReader(json.out).Read(v)) << json.out;
    ASSERT_NE(v.Find("height"), nullptr);
    // A double holds 2^31 exactly, so plain equality works.
    EXPECT_EQ(v.Find("height")->number, 2147483648.0);
}

// One JSON object per file, with the fields of the text form; read back, every
// value agrees with the text.
TEST(BmpToolInfo, JsonCarriesTheTextFields)
{
    BmpDescription gray;
    gray.width = 4;
    gray.height = 2;
    gray.topDown = true;
    gray.bitCount = 8;
    gray.palette = GrayPalette(256);
    // Pixels per metre times 0.0254 gives dots per inch: 11811 gives 299.9994 and 3780 gives
    // 96.012, which must come out as 300x96. Two different values also show up swapped axes.
    gray.xPelsPerMeter = 11811;
    gray.yPelsPerMeter = 3780;
    gray.rows = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    BmpDescription cut = Rle8();
    cut.pixelData = {4, 1, 0, 0};  // ends before the second row
    BmpDescription twoBit = Rgb(1, 1);
    twoBit.bitCount = 2;
    twoBit.rows = {{0}};
    // The order matters, as the checks after the loop refer to files by index. The last name has
    // double quotes, which JSON must escape, a space, and the byte 0xE9, which is not valid UTF-8
    // before a dot.
    std::vector<std::string> paths = {
        WriteTempFile("info-json-gray.bmp", BuildBmpFile(gray)),
        WriteTempFile("info-json-masks.bmp", BuildBmpFile(Masked(56, true))),
        WriteTempFile("info-json-cut.bmp", BuildBmpFile(cut)),
        WriteTempFile("info-json-2bit.bmp", BuildBmpFile(twoBit)),
        WriteTempFile("info-json-\"quoted\" caf\xe9.bmp", BuildBmpFile(Rgb(1, 1))),
    };
    std::string args;
    // Single quotes keep the name with a space and double quotes together as one argument.
    for (const std::string& p : paths) args += " '" + p + "'";
    ToolRun text = Tool("info" + args, "json-text");
    ToolRun json = Tool("info --json" + args, "json");
    // One page that fails sets the status for the whole run, while the other files are still
    // described.
    EXPECT_EQ(text.status, 1);  // the 2-bit page cannot be opened
    EXPECT_EQ(json.status, 1);
    std::vector<std::map<std::string, std::string>> fields = TextFields(text.out);
    std::vector<std::string> lines = Lines(json.out);
    ASSERT_EQ(fields.size(), paths.size()) << text.out;
    ASSERT_EQ(lines.size(), paths.size()) << json.out;
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        Json v;
        ASSERT_TRUE(JsonReader(lines[i]).Read(v)) << lines[i];
        ASSERT_EQ(v.kind, Json::Object);
        std::map<std::string, std::string>& f = fields[i];
        // A missing key gives a marker that names it, so the comparison fails with a readable
        // message instead of following a null pointer.
        auto string = [&](const char* key) {
            return v.Find(key) ? v.Find(key)->text : "<missing " + std::string(key) + ">";
        };
        // Also insists on the Number kind, so a number written as a JSON string fails. The cast to
        // int64_t drops the fraction, to match the whole numbers in the text.
        auto number = [&](const char* key) {
            return v.Find(key) && v.Find(key)->kind == Json::Number ? std::to_string(int64_t(v.Find(key)->number))
                                                                    : "<missing " + std::string(key) + ">";
        };
        EXPECT_EQ(string("file"), paths[i]);
        EXPECT_EQ(f["file"], paths[i]);
        // The text form packs two JSON members into one field: "v3" and 40 become "v3 (40 bytes)".
        // Compression is put together in the same way further down.
        EXPECT_EQ(string("header") + " (" + number("header-bytes") + " bytes)", f["header"]);
        for (const char* key : {"width", "height", "bits-per-pixel", "colors", "pixel-data-offset"})
            EXPECT_EQ(number(key), f[key]) << key;
        for (const char* key : {"orientation", "pixel-format", "palette", "alpha"})
            EXPECT_EQ(string(key), f[key]) << key;
        if (f.count("alpha-mask")) {
            EXPECT_EQ(string("alpha-mask"), f["alpha-mask"]);
        } else {
            // Optional fields must be absent from both forms or present in both.
            EXPECT_EQ(v.Find("alpha-mask"), nullptr);
        }
        EXPECT_EQ(string("compression") + " (" + number("compression-code") + ")", f["compression"]);
        const Json* resolution = v.Find("resolution");
        ASSERT_TRUE(resolution && resolution->items.size() == 2);
        EXPECT_EQ(std::to_string(int(resolution->items[0].number)) + "x" +
                      std::to_string(int(resolution->items[1].number)) + " dpi",
                  f["resolution"]);
        if (f.count("masks")) {
            const Json* masks = v.Find("masks");
            ASSERT_TRUE(masks && masks->items.size() == 3);
            EXPECT_EQ(masks->items[0].text + " " + masks->items[1].text + " " + masks->items[2].text, f["masks"]);
        } else {
            EXPECT_EQ(v.Find("masks"), nullptr);
        }
        const Json* metadata = v.Find("metadata");
        ASSERT_TRUE(metadata && metadata->kind == Json::Object);
        std::string entries;
        // Rebuilds the text form, key=value pairs with a space between them. With no entries it is
        // empty, which equals f["metadata"] whether that field is empty or missing.
        for (const auto& m : metadata->members) entries += (entries.empty() ? "" : " ") + m.first + "=" + m.second.text;
        EXPECT_EQ(entries, f["metadata"]);
        EXPECT_EQ(f.count("error") ? f["error"] : "", v.Find("error") ? v.Find("error")->text : "");
    }
    EXPECT_EQ(fields[0]["resolution"], "300x96 dpi");
    EXPECT_EQ(fields[0]["orientation"], "top-down");
    EXPECT_NE(fields[2]["metadata"].find("bmp/incomplete=data ended early"), std::string::npos);
    EXPECT_NE(fields[3]["error"].find("[ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT]"), std::string::npos);

    // A file that is no BMP at all: its object holds the name and the error.
    std::string notBmp = WriteTempFile("info-json-not.bmp", Bytes{'h', 'i'});
    ToolRun bad = Tool("info --json " + notBmp, "json-not");
    EXPECT_EQ(bad.status, 1);
    Json v;
    ASSERT_TRUE(JsonReader(bad.out).Read(v)) << bad.out;
    EXPECT_EQ(v.Find("file")->text, notBmp);
    EXPECT_NE(v.Find("error")->text.find("[ERR_BMPTOOL_NOT_BMP]"), std::string::npos);
    // The failure must also be reported on the error stream, even though the JSON already carries
    // it.
    EXPECT_NE(bad.err.find("bmptool: " + notBmp + ": "), std::string::npos);
}

// check --time: each line ends in the decode time and rate, the summary in the
// totals and the time on the clock.
TEST(BmpToolInfo, CheckTimeShape)
{
    std::string a = WriteTempFile("info-time-a.bmp", BuildBmpFile(Rgb(64, 32)));
    std::string b = WriteTempFile("info-time-b.bmp", BuildBmpFile(Rle8()));
    ToolRun r = Tool("check --time -j 2 " + a + " " + b, "time");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    double ms = 0, rate = 0;
    // Lines are expected in the order of the arguments, with -j 2 as well.
    ASSERT_TRUE(TimedLine(lines[0], a + ": ok rgb 64x32 ", "", ms, rate)) << lines[0];
    // The rate is of the image's bytes, 64 x 32 x 3, over the time (which is
    // printed rounded to a microsecond, the rate to 0.1 MB/s).
    if (ms >= 0.01) {
        // The printed time is off by up to 0.0005 ms and the rate by up to 0.05, and the tolerance
        // is slightly wider than both. At 0.100 ms the expected rate is 61.44 and the tolerance
        // about 0.43. Below 0.01 ms rounding would dominate, and a printed 0.000 would divide by
        // zero.
        EXPECT_NEAR(rate, 6144 / (ms / 1000) / 1e6, rate * 0.0006 / ms + 0.06);
    }
    EXPECT_TRUE(TimedLine(lines[1], b + ": ok gray 4x2 ", "", ms, rate)) << lines[1];
    const std::string summary = "2 files: 2 ok, 0 failed, ";
    ASSERT_TRUE(lines[2].size() > summary.size()) << lines[2];
    size_t decodeEnd = lines[2].find(" decode, ");
    ASSERT_NE(decodeEnd, std::string::npos) << lines[2];
    // Cut before " decode, ", the summary has the same shape as a file's line, so TimedLine can
    // check it with the counts as its prefix.
    EXPECT_TRUE(TimedLine(lines[2].substr(0, decodeEnd), summary, "", ms, rate)) << lines[2];
    // 9 is the length of " decode, ", so `at` lands on the first digit of the wall time.
    size_t at = decodeEnd + 9;
    double wall = 0;
    EXPECT_TRUE(Decimal(lines[2], at, 3, wall) && lines[2].substr(at) == " ms wall") << lines[2];
    // Without --time, no figures.
    EXPECT_EQ(Tool("check " + b, "time-none").out, b + ": ok gray 4x2\n1 files: 1 ok, 0 failed\n");
}
