// Fuzz target: an image built by the loaded module from a packed DIB in memory.
//
// Input: a flag byte, a resolution byte, then the DIB's bytes.
//   flag bit 0: the host's lazy loading policy
//   flag bit 1: read the rows bottom to top
//   flag bit 2: pass the resolution to both directions through the one-value call;
//               otherwise it goes to the horizontal direction and, with bit 3, to
//               the vertical one as well (else the vertical one is 0)
// A DIB carries no length, so the target first checks, as bmptool --dib does,
// that the bytes hold all that the DIB's header says it spans; inputs that do not
// are skipped. The bytes are copied into a buffer of the span, at least as long as
// the view through which the module reads a DIB's header and palette.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "bmp/bmplayout.h"
#include "fuzzsupport.h"
#include "image/host.h"
#include "quarn/errors.h"
#include "quarn/memory.h"

namespace {

void Run(uint8_t flags, int32_t dpi, const uint8_t* dib, size_t size)
{
    namespace Layout = Image::BmpLayout;
    const uint64_t span = Layout::DibBytesNeeded(dib, size);
    if (span > size) return;
    // Width and height as the module reads them (16-bit in a core header). The DIB
    // path has no size limit, so large pages are left to the limit tests.
    const Layout::TPageHead page = Layout::ReadPageHead(dib, size, false);
    if (int64_t(page.header.width) * page.height > FuzzSupport::MaxDecodedPixels) return;

    std::vector<uint8_t> buffer(std::max<size_t>(size_t(span), Layout::DibHeaderWindow), 0);
    std::memcpy(buffer.data(), dib, size_t(span));

    Image::SetImageLoadingPolicy(flags & 1 ? Image::ILP_Lazy : Image::ILP_Eager);
    Qrn::CPtr<Image::IBmpImageFileFormat> format = FuzzSupport::LoadedFormat();
    Qrn::CPtr<Image::IImage> image;
    if (flags & 4) {
        image = format->CreateImageFromDIB(buffer.data(), dpi);
    } else {
        image = format->CreateImageFromDIB(buffer.data(), dpi, flags & 8 ? dpi : 0);
    }
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    if (dpi > 0 && ((flags & 4) || (flags & 8))) {
        if (info->GetHorizontalResolution() != dpi || info->GetVerticalResolution() != dpi) {
            FuzzSupport::Fail("the caller's resolution was not applied");
        }
    }
    FuzzSupport::ReadEveryRow(image.Get(), (flags & 2) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    FuzzSupport::RunModuleInput("a DIB", [&] { Run(data[0], data[1], data + 2, size - 2); });
    return 0;
}
