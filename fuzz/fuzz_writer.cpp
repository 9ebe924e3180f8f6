// Fuzz target: host images built from the fuzz bytes, written by the loaded
// module's writer into a memory file, read back through the module and compared
// pixel for pixel.
//
// Input: kind, width - 1, height - 1, flags, horizontal dpi (2 bytes, little
// endian), vertical dpi (2 bytes), pixel format for the save parameters, then the
// pixel bytes (repeated when short, zero when absent).
//   kind % 3: 0 black-and-white (bit 0 of each byte, 1 black), 1 gray, 2 RGB
//   flags bit 0: read back under the host's lazy loading policy
//   flags bits 1-2: save parameters: 0 none; 1 made and set to the image's own
//                   pixel format; 2 set to the input's pixel format byte (then any
//                   format but the image's own must fail); 3 made but left unset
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
    const size_t rowBytes = size_t(width) * (type == Image::IT_RGB ? 3 : 1);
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

void Run(const uint8_t* data, size_t size)
{
    const Image::TImageType type = Image::TImageType(data[0] % 3);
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
    if (length != Layout::WrittenFileBytes(form, width, height) ||
        Layout::LittleEndian32(written + Layout::FileSizeOffset) != uint64_t(length)) {
        FuzzSupport::Fail("file size field does not match the bytes written");
    }

    Image::SetImageLoadingPolicy(flags & 1 ? Image::ILP_Lazy : Image::ILP_Eager);
    Qrn::CPtr<Image::IFileSource> source(
        new FuzzSupport::CMemoryFileSource(written, size_t(length), L"fuzz-out.bmp"));
    Qrn::CPtr<Image::IImageFile> file = format->OpenImageFile(source.Get());
    Qrn::CPtr<Image::IImage> back = file->OpenImagePage(0);
    Qrn::CPtr<Image::IImageInfo> info = back->GetImageInfo();
    if (back->GetImageType() != type) FuzzSupport::Fail("image type changed");
    if (info->GetWidth() != width || info->GetHeight() != height) FuzzSupport::Fail("size changed");
    // A resolution is kept only when both directions have one.
    const bool hasResolution = hdpi > 0 && vdpi > 0;
    if (info->GetHorizontalResolution() != (hasResolution ? hdpi : 0) ||
        info->GetVerticalResolution() != (hasResolution ? vdpi : 0)) {
        FuzzSupport::Fail("resolution changed");
    }
    FuzzSupport::ReadEveryRow(back.Get(), false);
    if (TestSupport::ReadPixels(back.Get()) != pixels) FuzzSupport::Fail("pixels changed");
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
