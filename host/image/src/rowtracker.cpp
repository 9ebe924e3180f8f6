// Row bookkeeping of the host's images.
#include "rowtracker.h"

#include <cstring>
#include "quarn/memory.h"

namespace Image {

CRowTracker::~CRowTracker()
{
    Qrn::doFree(filled);
}

void CRowTracker::StartFillTracking()
{
    if (!filled) {
        filled = static_cast<uint8_t*>(Qrn::doAlloc(size_t(height)));
        if (!filled) Qrn::ThrowMemoryException();
    }
    memset(filled, 0, size_t(height));
}

void CRowTracker::StopFillTracking()
{
    Qrn::doFree(filled);
    filled = nullptr;
}

void CRowTracker::ForgetFailedFetch(int32_t row)
{
    openRow = -1;
    if (filled && row >= 0 && row < height) filled[row] = 0;
}

}  // namespace Image
