// bmptool check: decodes every page in full and says how each file fared.
#include <unistd.h>

#include <cstdio>

#include "commands.h"
#include "toolerror.h"

namespace BmpTool {
namespace {

const char* KindName(Image::TImageType type)
{
    switch (type) {
    case Image::IT_BlackWhite: return "black-and-white";
    case Image::IT_Gray: return "gray";
    default: return "rgb";
    }
}

// Asks for every row, so that an image the host fills lazily is decoded too.
void ReadEveryRow(Image::IImage& image)
{
    int32_t height = image.GetImageInfo()->GetHeight();
    Qrn::CPtr<Qrn::IObject> reader = image.GetImageReader();
    if (auto* rgb = dynamic_cast<Image::IRGBImageReader*>(reader.Get())) {
        for (int32_t y = 0; y < height; ++y) { rgb->GetRow(y); rgb->ReleaseRow(y); }
    } else if (auto* gray = dynamic_cast<Image::IGrayImageReader*>(reader.Get())) {
        for (int32_t y = 0; y < height; ++y) { gray->GetRow(y); gray->ReleaseRow(y); }
    } else if (auto* rle = dynamic_cast<Image::IRLEImageReader*>(reader.Get())) {
        for (int32_t y = 0; y < height; ++y) { rle->GetRow(y); rle->ReleaseRow(y); }
    }
}

// Why the module says the page's data did not describe the whole image (its
// "bmp/incomplete" entry), or "" when it says nothing.
std::string IncompleteReason(Image::IImageInfo& info)
{
    Qrn::CPtr<Image::IMetadata> metadata = info.GetMetadata();
    if (!metadata) return "";
    Qrn::CPtr<Image::IMetadataEntry> entry = metadata->GetEntry(L"bmp/incomplete");
    Qrn::CUnicodeString reason;
    if (!entry || !entry->GetString(reason)) return "";
    return reason.ToUtf8();
}

}  // namespace

int RunCheck(CModuleAccess& module, const COptions& options, const std::vector<std::string>& files)
{
    bool progress = files.size() > 1 && isatty(STDERR_FILENO);
    size_t ok = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        if (progress) std::fprintf(stderr, "\rchecking %zu/%zu", i + 1, files.size());
        std::string line;
        try {
            Qrn::CPtr<Image::IImage> image =
                options.dib ? module.OpenDib(path, options.dpi) : module.OpenFile(path)->OpenImagePage(0);
            ReadEveryRow(*image);
            Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
            line = path + ": ok " + KindName(image->GetImageType()) + " " +
                   std::to_string(info->GetWidth()) + "x" + std::to_string(info->GetHeight());
            std::string reason = IncompleteReason(*info);
            if (!reason.empty()) line += " (incomplete: " + reason + ")";
            if (reason.empty() || !options.strict) ++ok;
        } catch (const std::exception& error) {
            line = path + ": error: " + DescribeError(error);
        }
        module.ReleaseDibs();
        if (progress) std::fprintf(stderr, "\r\033[K");
        std::printf("%s\n", line.c_str());
    }
    std::printf("%zu files: %zu ok, %zu failed\n", files.size(), ok, files.size() - ok);
    return ok == files.size() ? 0 : 1;
}

}  // namespace BmpTool
