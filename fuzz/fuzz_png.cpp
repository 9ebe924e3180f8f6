// Fuzz target: bmptool's PNG reading path (libpng through the tool's callbacks and
// transformations, the check of the compressed data against the declared size) on
// a file in memory, alpha and transparency kept as RGBA images as for an output
// that holds them, the image written back as PNG and read again.
//
// Input: the file's bytes. Every chunk's CRC is recomputed before the file is
// read: libpng refuses a critical chunk whose CRC is wrong, which nearly every
// mutation makes, and the fuzzer would then seldom get past the header.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>
#include "png.h"
#include "toolreaderrun.h"

namespace {

uint32_t BigEndian(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Rewrites the CRC of each whole chunk after the 8-byte signature.
void FixChunkCrcs(std::vector<uint8_t>& file)
{
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint64_t length = BigEndian(&file[at]);
        if (length > file.size() - at - 12) break;
        const uLong crc = crc32(0, &file[at + 4], uInt(length + 4));
        uint8_t* stored = &file[at + 8 + size_t(length)];
        for (int i = 0; i < 4; ++i) stored[i] = uint8_t(crc >> (24 - 8 * i));
        at += 12 + size_t(length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    FixChunkCrcs(file);
    FuzzSupport::RunToolReader(
        file.data(), file.size(),
        [](std::FILE* in, const std::string& path, int32_t dpi) {
            return BmpTool::ReadPng(in, path, dpi, nullptr, nullptr, nullptr, true);
        },
        [](Image::IImage* image, std::FILE* out) {
            // An RGB image of few colours goes back as a palette PNG, as convert writes it.
            Image::CColorIndex index;
            bool indexed = false;
            if (image->GetImageType() == Image::IT_RGB) {
                Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
                Qrn::CPtr<Image::IRGBImageReader> reader =
                    Qrn::CheckedCast<Image::IRGBImageReader>(image->GetImageReader());
                indexed = Image::IndexImageColors(*reader, info->GetWidth(), info->GetHeight(), nullptr,
                                                  0, index);
            }
            BmpTool::WritePng(image, out, BmpTool::DefaultPngLevel, indexed ? &index : nullptr);
        });
    return 0;
}
