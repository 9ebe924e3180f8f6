// Fuzz target: host images built from the fuzz bytes, written by the loaded
// module's writer into a memory file, read back through the module and compared
// pixel for pixel.
//
// Input: kind, width - 1, height - 1, flags, horizontal dpi (2 bytes, little
// endian), vertical dpi (2 bytes), pixel format for the save parameters, then the
// pixel bytes (repeated when short, zero when absent).
//   kind % 4: 0 black-and-white (bit 0 of each byte, 1 black), 1 gray, 2 RGB,
//             3 RGBA (an image whose alpha is 0 everywhere reads back as RGB, opaque)
//   flags bit 0: read back under the host's lazy loading policy
//   flags bits 1-2: save parameters: 0 none; 1 made and set to the image's own
//                   pixel format; 2 set to the input's pixel format byte (then any
//                   format but the image's own must fail); 3 made but left unset
//   flags bit 3:    with parameters of mode 1, the palette output of fewest bits
//                   (RGB images of at most 256 colours become palette BMPs, which
//                   may read back as gray or black-and-white images of the same look)
//   flags bit 4:    with it, the pixel format byte (unsigned) of the image's first
//                   colours given as the palette to keep, perhaps not all of them
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "bmp/bmplayout.h"
#include "fuzzsupport.h"
#include "image/host.h"
#include "quarn/errors.h"
#include "quarn/file.h"
#include "quarn/memory.h"
#include "support/writingsupport.h"

namespace {

const size_t HeaderBytes = 9;

TestSupport::Pixels MakePixels(Image::TImageType type, int32_t width, int32_t height,
                               const uint8_t* bytes, size_t count)
{
    const size_t rowBytes = size_t(width) * (type == Image::IT_RGBA ? 4 : type == Image::IT_RGB ? 3 : 1);
    TestSupport::Pixels rows(size_t(height), TestSupport::Pixels::value_type(rowBytes, 0));
    size_t next = 0;
    for (auto& row : rows) {
        for (auto& value : row) {
            uint8_t b = count ? bytes[next++ % count] : 0;
            value = type == Image::IT_BlackWhite ? (b & 1) : b;
        }
    }
    return rows;
}

namespace Layout = Image::BmpLayout;

// The pixels of an image read back, as RGB rows: gray is darkness, black-and-white 1 black.
TestSupport::Pixels AsRgb(Image::IImage* image)
{
    const TestSupport::Pixels rows = TestSupport::ReadPixels(image);
    if (image->GetImageType() == Image::IT_RGB) return rows;
    TestSupport::Pixels rgb;
    for (const auto& row : rows) {
        TestSupport::PixelRow out;
        for (uint8_t v : row) {
            const uint8_t level = image->GetImageType() == Image::IT_Gray ? uint8_t(255 - v)
                                  : v                                     ? uint8_t(0)
                                                                          : uint8_t(255);
            out.insert(out.end(), {level, level, level});
        }
        rgb.push_back(out);
    }
    return rgb;
}

void Run(const uint8_t* data, size_t size)
{
    const Image::TImageType type = Image::TImageType(data[0] % 4);
    const int32_t width = int32_t(data[1]) + 1;
    const int32_t height = int32_t(data[2]) + 1;
    const uint8_t flags = data[3];
    const int32_t hdpi = int32_t(data[4] | data[5] << 8);
    const int32_t vdpi = int32_t(data[6] | data[7] << 8);
    const int32_t requested = int32_t(int8_t(data[8]));
    const int paramsMode = (flags >> 1) & 3;

    TestSupport::Pixels pixels = MakePixels(type, width, height, data + HeaderBytes, size - HeaderBytes);
    Qrn::CPtr<Image::IImage> image = TestSupport::MakeImage(type, pixels, width, hdpi, vdpi);
    Qrn::CPtr<Image::IBmpImageFileFormat> format = FuzzSupport::LoadedFormat();

    Qrn::CPtr<Image::IBmpImageSaveParams> params;
    bool mustSucceed = true;
    if (paramsMode != 0) {
        params = format->CreateSaveParams();
        if (paramsMode == 1) params->SetPixelFormat(Layout::WrittenFormOf(type));
        if (paramsMode == 2) {
            params->SetPixelFormat(requested);
            mustSucceed = requested == Layout::WrittenFormOf(type);
        }
        if (paramsMode == 3) mustSucceed = false;
    }
    const bool palette = paramsMode == 1 && (flags & 8) && type == Image::IT_RGB;
    if (palette) {
        params->SetPaletteOutput(Image::BPO_FewestBits);
        if (flags & 16) {
            std::vector<Image::CRGBColor> kept;
            for (const auto& row : pixels)
                for (size_t x = 0; x + 2 < row.size() && kept.size() < uint8_t(data[8]); x += 3)
                    kept.push_back({row[x], row[x + 1], row[x + 2]});
            params->SetPaletteColors(kept.data(), int32_t(kept.size()));
        }
    }

    Qrn::CMemoryFile output;
    output.SetName(L"fuzz-out.bmp");
    {
        Qrn::CPtr<Image::IImageFileWriter> writer = format->CreateWriter(&output);
        try {
            writer->AddImagePage(image.Get(), params.Get());
        } catch (const Qrn::CException&) {
            if (mustSucceed) throw;
            return;
        }
        if (!mustSucceed) FuzzSupport::Fail("a pixel format that does not fit the image was written");
        if (writer->GetPageCount() != 1) FuzzSupport::Fail("page count after writing");
    }
    const uint8_t* written = output.GetBuffer();
    const int64_t length = output.GetLength();
    const Layout::TStoredForm& form = Layout::StoredFormOf(Layout::WrittenFormOf(type));
    // A palette page may leave zeros past a 24-bit page that a kept palette began.
    const uint64_t sizeField = Layout::LittleEndian32(written + Layout::FileSizeOffset);
    if (palette ? sizeField > uint64_t(length)
                : (length != Layout::WrittenFileBytes(form, width, height) ||
                   sizeField != uint64_t(length))) {
        FuzzSupport::Fail("file size field does not match the bytes written");
    }

    Image::SetImageLoadingPolicy(flags & 1 ? Image::ILP_Lazy : Image::ILP_Eager);
    Qrn::CPtr<Image::IFileSource> source(
        new FuzzSupport::CMemoryFileSource(written, size_t(length), L"fuzz-out.bmp"));
    Qrn::CPtr<Image::IImageFile> file = format->OpenImageFile(source.Get());
    Qrn::CPtr<Image::IImage> back = file->OpenImagePage(0);
    Qrn::CPtr<Image::IImageInfo> info = back->GetImageInfo();
    bool transparent = type == Image::IT_RGBA;
    for (const auto& row : pixels)
        for (size_t x = 3; transparent && x < row.size(); x += 4) transparent = row[x] == 0;
    const Image::TImageType readAs = transparent ? Image::IT_RGB : type;
    if (back->GetImageType() != readAs && !palette) FuzzSupport::Fail("image type changed");
    if (info->GetWidth() != width || info->GetHeight() != height) FuzzSupport::Fail("size changed");
    // A resolution is kept only when both directions have one.
    const bool hasResolution = hdpi > 0 && vdpi > 0;
    if (info->GetHorizontalResolution() != (hasResolution ? hdpi : 0) ||
        info->GetVerticalResolution() != (hasResolution ? vdpi : 0)) {
        FuzzSupport::Fail("resolution changed");
    }
    FuzzSupport::ReadEveryRow(back.Get(), false);
    TestSupport::Pixels expected = pixels;
    if (transparent) {
        // Alpha 0 everywhere: the colours alone.
        for (auto& row : expected) {
            TestSupport::PixelRow colours;
            for (size_t x = 0; x < row.size(); x += 4)
                colours.insert(colours.end(), {row[x], row[x + 1], row[x + 2]});
            row = colours;
        }
    }
    if ((palette ? AsRgb(back.Get()) : TestSupport::ReadPixels(back.Get())) != expected)
        FuzzSupport::Fail("pixels changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < HeaderBytes) return 0;
    FuzzSupport::LoadedFormat();
    const int64_t baseline = Qrn::GetLiveBlockCount();
    try {
        Run(data, size);
    } catch (const Qrn::CException& e) {
        // Every image built here is valid, so writing and reading it back must work.
        FuzzSupport::Fail(e.what());
    }
    FuzzSupport::CheckNoLiveBlocks(baseline, "writing an image");
    Image::SetImageLoadingPolicy(Image::ILP_Eager);
    return 0;
}
