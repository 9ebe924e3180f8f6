// A file source over a descriptor the tool has already opened, so that the module
// reads an input through the one open that learnt its type.
#pragma once
#include "image/filesource.h"
#include "quarn/object.h"
#include "rowprogress.h"

namespace BmpTool {

// The source of a seekable file open for reading at `fd`. Every file it hands out
// reads the descriptor with pread at its own position, so any number may be open at
// once; none of them closes it. The descriptor belongs to the caller, who keeps it
// open while the source and whatever the module opened from it live. Each read
// is told to `count`, when given, which must outlive the source's files, and which
// they then must be read from one thread at a time.
Qrn::CPtr<Image::IFileSource> NewDescriptorSource(int fd, const Qrn::CUnicodeString& name,
                                                  CPixelBytesCount* count = nullptr);

}  // namespace BmpTool
