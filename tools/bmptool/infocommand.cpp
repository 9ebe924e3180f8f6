// bmptool info: describes the page of each file.
#include <cstdio>

#include "commands.h"
#include "quarn/ptrowner.h"
#include "toolerror.h"

namespace BmpTool {
namespace {

const char* const PixelFormatNames[] = {
    "BPF_None",   "BPF_Palette1", "BPF_Palette4",    "BPF_Palette8", "BPF_Rgb555",
    "BPF_Bitfields16", "BPF_Rgb24", "BPF_Rgb32", "BPF_Bitfields32", "BPF_Rle4",
    "BPF_Rle8",   "BPF_Jpeg",     "BPF_Png",
};
const int BitsPerPixel[] = {-1, 1, 4, 8, 16, 16, 24, 32, 32, 4, 8, -1, -1};

// The signed height field of the info header, which follows the 14-byte file
// header in a BMP and in a DIB file alike: its sign tells the row order, which the
// information object reports only as an absolute height.
int32_t StoredHeight(const std::string& path)
{
    Qrn::CPtrOwner<Qrn::CFile> file(new Qrn::CFile(Qrn::CUnicodeString::FromFileName(path), Qrn::CFile::modeRead));
    uint8_t p[4] = {0, 0, 0, 0};
    file->Seek(14 + 8, Qrn::CBaseFile::begin);
    if (file->Read(p, 4) != 4) return 0;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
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

// `metadata` is the opened page's when it opened (decoding may add entries), else
// the description's; `failure` says why the page did not open ("" when it did).
void PrintInfo(const std::string& path, Image::IBmpImageInfo& info, int32_t storedHeight,
               Qrn::CPtr<Image::IMetadata> metadata, const std::string& failure)
{
    int32_t format = info.GetPixelFormat();
    bool known = format >= 0 && format <= 12;
    std::printf("file: %s\n", path.c_str());
    std::printf("width: %d\n", info.GetWidth());
    std::printf("height: %d\n", info.GetHeight());
    std::printf("orientation: %s\n", storedHeight < 0 ? "top-down" : "bottom-up");
    std::printf("resolution: %dx%d dpi\n", info.GetHorizontalResolution(), info.GetVerticalResolution());
    std::printf("pixel-format: %s\n", known ? PixelFormatNames[format] : "unknown");
    std::printf("bits-per-pixel: %d\n", known ? BitsPerPixel[format] : -1);
    Qrn::CPtr<Image::IRGBColorMap> map = info.GetColorMap();
    int32_t colors = map->GetColorCount();
    std::printf("colors: %d\n", colors);
    std::printf("palette: %s\n", colors == 0                  ? "none"
                                 : map->IsBlackWhitePalette() ? "black-and-white"
                                 : map->IsGrayPalette()       ? "gray"
                                                              : "color");
    if (format == Image::BPF_Rgb555 || format == Image::BPF_Bitfields16 ||
        format == Image::BPF_Rgb32 || format == Image::BPF_Bitfields32) {
        uint32_t r = 0, g = 0, b = 0;
        info.GetColorMask()->GetMasks(r, g, b);
        std::printf("masks: 0x%08X 0x%08X 0x%08X\n", r, g, b);
    }
    std::string entries;
    if (metadata) {
        Qrn::CArray<Qrn::CUnicodeString> keys;
        metadata->GetKeys(keys);
        for (uint32_t i = 0; i < keys.GetCount(); ++i) {
            Qrn::CPtr<Image::IMetadataEntry> entry = metadata->GetEntry(keys[i]);
            if (!entry) continue;
            entries += (entries.empty() ? "" : " ") + keys[i].ToUtf8() + "=" + EntryText(*entry);
        }
    }
    std::printf("metadata: %s\n", entries.c_str());
    if (!failure.empty()) std::printf("error: %s\n", failure.c_str());
    std::printf("\n");
}

}  // namespace

int RunInfo(CModuleAccess& module, const COptions& options, const std::vector<std::string>& files)
{
    // Opening a page is enough to know whether it opens; the rows of a pixel page
    // need not be decoded for that (run-length pages are decoded all the same).
    Image::SetImageLoadingPolicy(Image::ILP_Lazy);
    int status = 0;
    for (const std::string& path : files) {
        try {
            if (options.dib) {
                Qrn::CPtr<Image::IImage> image = module.OpenDib(path, options.dpi);
                Qrn::CPtr<Image::IBmpImageInfo> info =
                    Qrn::CheckedCast<Image::IBmpImageInfo>(image->GetImageInfo());
                PrintInfo(path, *info, StoredHeight(path), info->GetMetadata(), "");
            } else {
                Qrn::CPtr<Image::IImageFile> file = module.OpenFile(path);
                Qrn::CPtr<Image::IBmpImageInfo> info =
                    Qrn::CheckedCast<Image::IBmpImageInfo>(file->GetImageInfo(0));
                Qrn::CPtr<Image::IMetadata> metadata = info->GetMetadata();
                std::string failure;
                try {
                    metadata = file->OpenImagePage(0)->GetImageInfo()->GetMetadata();
                } catch (const Qrn::CMemoryException&) {
                    throw;
                } catch (const std::exception& error) {
                    failure = DescribeError(error);
                    status = 1;
                }
                PrintInfo(path, *info, StoredHeight(path), metadata, failure);
            }
        } catch (const std::exception& error) {
            std::fflush(stdout);
            ReportError(path, error);
            status = 1;
        }
        module.ReleaseDibs();
    }
    return status;
}

}  // namespace BmpTool
