// The signature test by which the format object recognises a BMP file.
#pragma once
#include "quarn/file.h"
#include "quarn/string.h"

namespace Image {

// Whether the file starts with "BM". Never raises for short data; leaves the file
// where the test read it.
bool HasBmpSignature(Qrn::CBaseFile& file);
// The same for a named file, opened for reading and closed again on every path.
bool HasBmpSignature(const Qrn::CUnicodeString& name);

}  // namespace Image
