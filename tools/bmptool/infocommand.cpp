// bmptool info: describes the page of each file.
#include <cstdio>
#include <utility>
#include <vector>

#include "commands.h"
#include "bmp/bmplayout.h"
#include "inputsource.h"
#include "jsonwriter.h"
#include "toolerror.h"
#include "truncation.h"

namespace BmpTool {
namespace {

namespace Layout = Image::BmpLayout;

// What the file's own headers say, beyond what the module's information object
// reports: the header's size, the signed height (its sign gives the row order; the
// information object reports only a magnitude, which -2^31 does not have in 32
// bits), the compression and where the pixels begin.
struct CStoredHeader {
    Layout::TInfoHeader header;
    int64_t pixelDataOffset = 0;
};

CStoredHeader ReadStoredHeader(CInput& input, bool dib)
{
    const std::string head = input.Head(size_t(Layout::FileHeaderBytes) + Layout::InfoHeaderBytes);
    const Layout::TPageHead page =
        Layout::ReadPageHead(reinterpret_cast<const uint8_t*>(head.data()), head.size(), true);
    CStoredHeader stored;
    if (page.reading == Layout::HR_SizeFieldShort) return stored;
    stored.header = page.header;
    if (dib) {
        // A DIB's pixels follow its header and table, whatever the file header says.
        stored.pixelDataOffset =
            Layout::FileHeaderBytes + Layout::LayoutOf(stored.header, false, 0).dibPixelsOffset;
    } else {
        // Unsigned on disk, though the module reads no pixels at 2^31 or beyond.
        stored.pixelDataOffset = page.pixelDataOffsetField;
    }
    return stored;
}

std::string EntryText(Image::IMetadataEntry& entry)
{
    std::string text;
    auto add = [&](const std::string& v) { text += (text.empty() ? "" : ",") + v; };
    Qrn::CArray<int64_t> integers;
    Qrn::CArray<double> reals;
    Qrn::CArray<Qrn::rational> rationals;
    Qrn::CArray<Qrn::CUnicodeString> strings;
    Qrn::CArray<uint8_t> bytes;
    if (entry.GetIntegerArray(integers)) {
        for (uint32_t i = 0; i < integers.GetCount(); ++i) add(std::to_string(integers[i]));
    } else if (entry.GetDoubleArray(reals)) {
        for (uint32_t i = 0; i < reals.GetCount(); ++i) add(std::to_string(reals[i]));
    } else if (entry.GetRationalArray(rationals)) {
        for (uint32_t i = 0; i < rationals.GetCount(); ++i)
            add(std::to_string(rationals[i].numerator) + "/" + std::to_string(rationals[i].denominator));
    } else if (entry.GetStringArray(strings)) {
        for (uint32_t i = 0; i < strings.GetCount(); ++i) add(strings[i].ToUtf8());
    } else if (entry.GetBytes(bytes)) {
        static const char hex[] = "0123456789abcdef";
        for (uint32_t i = 0; i < bytes.GetCount(); ++i) {
            text += hex[bytes[i] >> 4];
            text += hex[bytes[i] & 15];
        }
    }
    return text;
}

// The description of one page, as text lines or as one JSON object.
struct CDescription {
    std::string path;
    CStoredHeader stored;
    int32_t width = 0;
    int32_t xDpi = 0, yDpi = 0;
    int32_t format = 0;
    int32_t colors = 0;
    std::string palette;
    bool masks = false;
    uint32_t red = 0, green = 0, blue = 0;
    bool storesAlphaMask = false;  // the page's form and header hold an alpha mask
    uint32_t alphaMask = 0;
    std::string alpha;  // "yes", "no", "zero everywhere" or "unknown"
    std::vector<std::pair<std::string, std::string>> metadata;
    std::string failure;  // why the page did not open; "" when it did
};

// Whether the page is read with alpha: an RGBA image ("yes"); a page of a non-zero
// alpha mask read as RGB has alpha 0 everywhere, and is read as opaque; one that
// did not open cannot say. `opened` is the page's image type, or -1 when it did not
// open.
std::string AlphaOf(uint32_t alphaMask, int32_t opened)
{
    if (opened == Image::IT_RGBA) return "yes";
    if (alphaMask == 0) return "no";
    return opened < 0 ? "unknown" : "zero everywhere";
}

// `metadata` is the opened page's when it opened (decoding may add entries), else
// the description's; `opened` is its image type, -1 when it did not open.
CDescription Describe(const std::string& path, Image::IBmpImageInfo& info, const CStoredHeader& stored,
                      Qrn::CPtr<Image::IMetadata> metadata, const std::string& failure, int32_t opened)
{
    CDescription d;
    d.path = path;
    d.stored = stored;
    d.width = info.GetWidth();
    d.xDpi = info.GetHorizontalResolution();
    d.yDpi = info.GetVerticalResolution();
    d.format = info.GetPixelFormat();
    Qrn::CPtr<Image::IRGBColorMap> map = info.GetColorMap();
    d.colors = map->GetColorCount();
    d.palette = d.colors == 0                ? "none"
                : map->IsBlackWhitePalette() ? "black-and-white"
                : map->IsGrayPalette()       ? "gray"
                                             : "color";
    d.masks = Layout::HasColorMask(Image::TBmpPixelFormat(d.format));
    if (d.masks) info.GetColorMask()->GetMasks(d.red, d.green, d.blue);
    d.storesAlphaMask = Layout::HasAlphaMask(Image::TBmpPixelFormat(d.format), stored.header.headerSize);
    d.alphaMask = info.GetAlphaMask();
    d.alpha = AlphaOf(d.alphaMask, opened);
    if (metadata) {
        Qrn::CArray<Qrn::CUnicodeString> keys;
        metadata->GetKeys(keys);
        for (uint32_t i = 0; i < keys.GetCount(); ++i) {
            Qrn::CPtr<Image::IMetadataEntry> entry = metadata->GetEntry(keys[i]);
            if (entry) d.metadata.emplace_back(keys[i].ToUtf8(), EntryText(*entry));
        }
    }
    d.failure = failure;
    return d;
}

std::string Hex32(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

void PrintText(const CDescription& d)
{
    const Layout::TInfoHeader& h = d.stored.header;
    const bool known = Layout::IsStoredForm(d.format);
    std::printf("file: %s\n", d.path.c_str());
    std::printf("header: %s (%u bytes)\n", Layout::HeaderVersionName(h.headerSize), h.headerSize);
    std::printf("width: %d\n", d.width);
    std::printf("height: %lld\n", static_cast<long long>(Layout::HeightOf(h.height)));
    std::printf("orientation: %s\n", h.height < 0 ? "top-down" : "bottom-up");
    std::printf("resolution: %dx%d dpi\n", d.xDpi, d.yDpi);
    std::printf("pixel-format: %s\n", known ? Layout::StoredFormOf(d.format).name : "unknown");
    std::printf("bits-per-pixel: %d\n", known ? Layout::StoredFormOf(d.format).bitsPerPixel : -1);
    std::printf("compression: %s (%u)\n", Layout::CompressionName(h.compression), h.compression);
    std::printf("colors: %d\n", d.colors);
    std::printf("palette: %s\n", d.palette.c_str());
    if (d.masks)
        std::printf("masks: %s %s %s\n", Hex32(d.red).c_str(), Hex32(d.green).c_str(),
                    Hex32(d.blue).c_str());
    if (d.storesAlphaMask) std::printf("alpha-mask: %s\n", Hex32(d.alphaMask).c_str());
    std::printf("alpha: %s\n", d.alpha.c_str());
    std::printf("pixel-data-offset: %lld\n", static_cast<long long>(d.stored.pixelDataOffset));
    std::string entries;
    for (const auto& entry : d.metadata)
        entries += (entries.empty() ? "" : " ") + entry.first + "=" + entry.second;
    std::printf("metadata: %s\n", entries.c_str());
    if (!d.failure.empty()) std::printf("error: %s\n", d.failure.c_str());
    std::printf("\n");
}

void PrintJson(const CDescription& d)
{
    const Layout::TInfoHeader& h = d.stored.header;
    const bool known = Layout::IsStoredForm(d.format);
    CJsonObject json;
    json.String("file", d.path)
        .String("header", Layout::HeaderVersionName(h.headerSize))
        .Integer("header-bytes", h.headerSize)
        .Integer("width", d.width)
        .Integer("height", static_cast<long long>(Layout::HeightOf(h.height)))
        .String("orientation", h.height < 0 ? "top-down" : "bottom-up")
        .Raw("resolution", JsonArray({std::to_string(d.xDpi), std::to_string(d.yDpi)}))
        .String("pixel-format", known ? Layout::StoredFormOf(d.format).name : "unknown")
        .Integer("bits-per-pixel", known ? Layout::StoredFormOf(d.format).bitsPerPixel : -1)
        .String("compression", Layout::CompressionName(h.compression))
        .Integer("compression-code", h.compression)
        .Integer("colors", d.colors)
        .String("palette", d.palette);
    if (d.masks)
        json.Raw("masks", JsonArray({JsonString(Hex32(d.red)), JsonString(Hex32(d.green)),
                                     JsonString(Hex32(d.blue))}));
    if (d.storesAlphaMask) json.String("alpha-mask", Hex32(d.alphaMask));
    json.String("alpha", d.alpha);
    json.Integer("pixel-data-offset", d.stored.pixelDataOffset);
    CJsonObject metadata;
    for (const auto& entry : d.metadata) metadata.String(entry.first, entry.second);
    json.Raw("metadata", metadata.Text());
    if (!d.failure.empty()) json.String("error", d.failure);
    std::printf("%s\n", json.Text().c_str());
}

}  // namespace

int RunInfo(CModuleAccess& module, const COptions& options, const std::vector<CFileEntry>& files)
{
    // Opening a page is enough to know whether it opens; the rows of a pixel page
    // need not be decoded for that (run-length pages are decoded all the same).
    Image::SetImageLoadingPolicy(Image::ILP_Lazy);
    int status = 0;
    for (const CFileEntry& file : files) {
        const std::string& path = file.path;
        CInput input(path);
        try {
            CDescription description;
            if (options.dib) {
                std::vector<uint8_t> dib;
                Qrn::CPtr<Image::IImage> image = input.OpenDib(module, options.dpi, dib);
                Qrn::CPtr<Image::IBmpImageInfo> info =
                    Qrn::CheckedCast<Image::IBmpImageInfo>(image->GetImageInfo());
                description = Describe(path, *info, ReadStoredHeader(input, true), info->GetMetadata(),
                                       "", image->GetImageType());
            } else {
                Qrn::CPtr<Image::IImageFile> opened = input.OpenBmp(module);
                Qrn::CPtr<Image::IBmpImageInfo> info =
                    Qrn::CheckedCast<Image::IBmpImageInfo>(opened->GetImageInfo(0));
                Qrn::CPtr<Image::IMetadata> metadata = info->GetMetadata();
                std::string failure;
                int32_t type = -1;
                try {
                    Qrn::CPtr<Image::IImage> page = opened->OpenImagePage(0);
                    metadata = page->GetImageInfo()->GetMetadata();
                    type = page->GetImageType();
                } catch (const Qrn::CMemoryException&) {
                    throw;
                } catch (const std::exception& error) {
                    failure = DescribeReadError(error, input, false);
                    status = 1;
                }
                description =
                    Describe(path, *info, ReadStoredHeader(input, false), metadata, failure, type);
            }
            if (options.json) PrintJson(description);
            else PrintText(description);
        } catch (const std::exception& error) {
            const std::string text = DescribeReadError(error, input, options.dib);
            if (options.json) {
                CJsonObject json;
                json.String("file", path).String("error", text);
                std::printf("%s\n", json.Text().c_str());
            }
            std::fflush(stdout);
            ReportError(path, text);
            status = 1;
        }
    }
    return status;
}

}  // namespace BmpTool
