// Host files over descriptors the tool has already opened: a source, so that the
// module reads an input through the one open that learnt its type, and a file the
// module's writer writes an output through the one open that created it.
#pragma once
#include <memory>

#include "image/filesource.h"
#include "quarn/object.h"

namespace BmpTool {

// The source of a seekable file open for reading at `fd`. Every file it hands out
// reads the descriptor with pread at its own position, so any number may be open at
// once; none of them closes it. The descriptor belongs to the caller, who keeps it
// open while the source and whatever the module opened from it live.
Qrn::CPtr<Image::IFileSource> NewDescriptorSource(int fd, const Qrn::CUnicodeString& name);

// A file that reads and writes `fd` (open for reading and writing, seekable) with
// pread and pwrite from position 0, so that nothing reopens the file by its name.
// It never closes the descriptor, which stays the caller's and must outlive it.
std::unique_ptr<Qrn::CBaseFile> NewDescriptorWriteFile(int fd, const Qrn::CUnicodeString& name);

}  // namespace BmpTool
