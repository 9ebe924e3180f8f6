// One input through a reader of bmptool and back through its writer.
#include "toolreaderrun.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>
#include "fuzzsupport.h"
#include "image/imageservices.h"
#include "quarn/memory.h"
#include "support/writingsupport.h"
#include "toolerror.h"

namespace FuzzSupport {
namespace {

// Pages of more pixels are refused by the host: an RGB page is held whole, and an
// 8 KiB PNG may inflate to about 8 MiB.
const uint64_t PixelBudget = uint64_t(1) << 20;

struct CFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
typedef std::unique_ptr<std::FILE, CFileCloser> CFile;

struct CBufferFree {
    void operator()(char* buffer) const { std::free(buffer); }
};

// The image of `size` bytes at `bytes`, which must stay while the reader runs.
Qrn::CPtr<Image::IImage> ReadBytes(char* bytes, size_t size, ToolReader read)
{
    CFile file(fmemopen(bytes, size, "rb"));
    if (!file) Fail("fmemopen failed");
    return read(file.get(), "fuzz", 0);
}

// Writes the image and reads it again; aborts unless it is the same image.
void WriteBack(Image::IImage* image, ToolReader read, ToolWriter write)
{
    char* buffer = nullptr;
    size_t length = 0;
    std::unique_ptr<char, CBufferFree> owned;
    Qrn::CPtr<Image::IImage> again;
    try {
        {
            CFile out(open_memstream(&buffer, &length));
            if (!out) Fail("open_memstream failed");
            write(image, out.get());
            if (std::fflush(out.get()) != 0) Fail("the written image could not be flushed");
        }
        owned.reset(buffer);
        if (length == 0) Fail("the image was written as nothing");
        again = ReadBytes(owned.get(), length, read);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", BmpTool::DescribeError(e, "").c_str());
        Fail("an image read could not be written back and read again");
    }
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    Qrn::CPtr<Image::IImageInfo> back = again->GetImageInfo();
    if (again->GetImageType() != image->GetImageType()) Fail("the image read back is of another kind");
    if (back->GetWidth() != info->GetWidth() || back->GetHeight() != info->GetHeight())
        Fail("the image read back is of another size");
    if (back->GetHorizontalResolution() != info->GetHorizontalResolution() ||
        back->GetVerticalResolution() != info->GetVerticalResolution())
        Fail("the image read back has another resolution");
    if (TestSupport::ReadPixels(again.Get()) != TestSupport::ReadPixels(image))
        Fail("the image read back has other pixels");
}

}  // namespace

void RunToolReader(const uint8_t* data, size_t size, ToolReader read, ToolWriter write)
{
    // fmemopen refuses an empty buffer; an empty file says nothing more than one byte.
    if (size == 0) return;
    Image::SetPixelBudget(PixelBudget);
    const int64_t baseline = Qrn::GetLiveBlockCount();
    {
        std::vector<char> bytes(data, data + size);
        Qrn::CPtr<Image::IImage> image;
        try {
            image = ReadBytes(bytes.data(), bytes.size(), read);
        } catch (const BmpTool::CToolError&) {
        } catch (const Qrn::CCheckException&) {
        } catch (const Qrn::CMemoryException&) {
        } catch (const Qrn::CInternalError& e) {
            FailOnInternalError(e);
        }
        if (image) {
            ReadEveryRow(image.Get(), false);
            WriteBack(image.Get(), read, write);
        }
    }
    CheckNoLiveBlocks(baseline, "a tool reader's input");
}

}  // namespace FuzzSupport
