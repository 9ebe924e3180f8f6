// CWriteImageStream: the push stream of rows that every writing stream derives from.
#pragma once
#include <cstdint>
#include "quarn/object.h"

namespace Image {

// Push stream that takes an image's rows one at a time.
// Virtual operations, in order: destructor, WriteRow, BeginImage, EndImage.
class CWriteImageStream : public Qrn::CFastObject {
public:
    virtual void WriteRow(const void* data, int32_t size) = 0;
    virtual void BeginImage() = 0;
    virtual void EndImage() = 0;
};

}  // namespace Image
