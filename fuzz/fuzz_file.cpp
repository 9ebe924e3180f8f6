// Fuzz target: a BMP file opened through the loaded module from a file source in
// memory, described, opened as a page and read row by row.
//
// Input: one flag byte, then the file's bytes.
//   bit 0: the host's lazy loading policy (rows are decoded when first read)
//   bit 1: read the rows bottom to top (under the lazy policy, out of order)
//   bit 2: ask TestFile first, as the host does when it looks for a format
//   bit 3: decode the page a second time under the other policy, top to bottom:
//          both decodes must fail alike or give the same pixels
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include "fuzzsupport.h"
#include "image/host.h"
#include "quarn/errors.h"
#include "quarn/memory.h"
#include "support/writingsupport.h"

namespace {

void Describe(Image::IImageInfo* info)
{
    info->GetHorizontalResolution();
    info->GetVerticalResolution();
    if (!info->GetMetadata()) FuzzSupport::Fail("info without metadata");
    Qrn::CPtr<Image::IBmpImageInfo> bmpInfo = Qrn::DynamicCast<Image::IBmpImageInfo>(info);
    if (!bmpInfo) FuzzSupport::Fail("info is not a BMP info");
    bmpInfo->GetPixelFormat();
    Qrn::CPtr<Image::IRGBColorMap> map = bmpInfo->GetColorMap();
    for (int32_t i = 0; i < map->GetColorCount(); ++i) map->GetColor(i);
    bmpInfo->GetColorMask()->GetMaskKind();
}

// What decoding a page gave: its pixels, or the check failure that stopped it. An
// internal error passes through to fail the input.
struct Outcome {
    std::string error;  // empty when the page decoded
    TestSupport::Pixels pixels;
};

Outcome Decode(Image::IImageFile* file, Image::TImageLoadingPolicy policy, bool bottomUp)
{
    Image::SetImageLoadingPolicy(policy);
    Outcome outcome;
    try {
        Qrn::CPtr<Image::IImage> image = file->OpenImagePage(0);
        FuzzSupport::ReadEveryRow(image.Get(), bottomUp);
        outcome.pixels = TestSupport::ReadPixels(image.Get());
    } catch (const Qrn::CCheckException& e) {
        outcome.error = e.GetKey();
    } catch (const Qrn::CMemoryException&) {
        outcome.error = "out of memory";
    }
    return outcome;
}

void Run(const uint8_t* data, size_t size)
{
    const uint8_t flags = data[0];
    const Image::TImageLoadingPolicy policy = flags & 1 ? Image::ILP_Lazy : Image::ILP_Eager;
    Image::SetImageLoadingPolicy(policy);
    Qrn::CPtr<Image::IBmpImageFileFormat> format = FuzzSupport::LoadedFormat();
    Qrn::CPtr<Image::IFileSource> source(
        new FuzzSupport::CMemoryFileSource(data + 1, size - 1, L"fuzz.bmp"));
    if (flags & 4) format->TestFile(source.Get());
    Qrn::CPtr<Image::IImageFile> file = format->OpenImageFile(source.Get());
    Qrn::CPtr<Image::IImageInfo> info = file->GetImageInfo(0);
    Describe(info.Get());
    int64_t pixels = int64_t(info->GetWidth()) * int64_t(info->GetHeight());
    if (pixels > FuzzSupport::MaxDecodedPixels) return;
    if (!(flags & 8)) {
        Qrn::CPtr<Image::IImage> image = file->OpenImagePage(0);
        FuzzSupport::ReadEveryRow(image.Get(), (flags & 2) != 0);
        return;
    }
    Outcome first = Decode(file.Get(), policy, (flags & 2) != 0);
    Outcome second =
        Decode(file.Get(), policy == Image::ILP_Lazy ? Image::ILP_Eager : Image::ILP_Lazy, false);
    if (first.error != second.error) {
        std::fprintf(stderr, "\"%s\" against \"%s\"\n", first.error.c_str(), second.error.c_str());
        FuzzSupport::Fail("the loading policies end differently");
    }
    if (first.pixels != second.pixels) FuzzSupport::Fail("the loading policies give different pixels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // Bad data raises a check failure; what matters is that it raises cleanly. No
    // internal error may be reached from a file.
    FuzzSupport::RunModuleInput("a file", [&] { Run(data, size); });
    return 0;
}
