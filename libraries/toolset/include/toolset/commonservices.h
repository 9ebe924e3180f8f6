// Guarded file access, the module's standard check failures, the root metadata of
// a page, and building host images from pull streams.
#pragma once
#include <cstdint>
#include "image/image.h"
#include "image/imageinfo.h"
#include "image/metadata.h"
#include "quarn/file.h"
#include "quarn/object.h"
#include "quarn/string.h"
#include "toolset/commonstreams.h"

namespace Image {

// The largest width and height read through the pixel path of a file.
const int32_t MaxImageSide = 32512;

// Whether a seek from `origin` (0 start, 1 current, 2 end) by `offset` lands inside
// the file: 0 <= target < length. The very end of a file is not a valid target.
bool IsValidSeekTarget(Qrn::CBaseFile& file, int origin, int64_t offset);
// Seeks, or raises "ERR_IMAGE_INVALID_IMAGE_FILE" (file name) when the target is not valid.
void CheckedSeek(Qrn::CBaseFile& file, int origin, int64_t offset);
// Reads exactly `size` bytes or raises "ERR_IMAGE_INVALID_IMAGE_FILE".
void CheckedRead(Qrn::CBaseFile& file, void* buffer, uint32_t size);
// Little-endian values; short data raises "ERR_IMAGE_INVALID_IMAGE_FILE".
uint16_t ReadWord(Qrn::CBaseFile& file);
uint32_t ReadDword(Qrn::CBaseFile& file);

[[noreturn]] void ThrowStreamDataError(CReadImageStream& stream);
[[noreturn]] void ThrowImageTooBig(const Qrn::CUnicodeString& name);
[[noreturn]] void ThrowBadParamCall(const wchar_t* interfaceName, const wchar_t* methodName,
                                    int32_t index);

// Whether the file starts with "BM". Never raises for short data.
bool HasBmpSignature(Qrn::CBaseFile& file);
bool HasBmpSignature(const Qrn::CUnicodeString& name);

// A new "Image.RootMetadata" holding "img/sourceFileFormat" = 1 (MET_SLong),
// created under the default memory manager.
Qrn::CPtr<IMetadata> CreateRootMetadata();

// Host images whose rows a fetcher pulls from `stream` (the caller keeps its own
// reference): RGB rows of width * 3 bytes, gray rows of width bytes, black-and-white
// rows of width bytes (0 black, anything else white).
Qrn::CPtr<IImage> CreateRGBImageFromStream(IImageInfo* info, CReadImageStream* stream);
Qrn::CPtr<IImage> CreateGrayImageFromStream(IImageInfo* info, CReadImageStream* stream);
Qrn::CPtr<IImage> CreateRLEImageFromStream(IImageInfo* info, CReadImageStream* stream);
// Black-and-white rows of packed bits, (width + 7) / 8 bytes, leftmost pixel in the
// high bit; a bit of 1 is black when `blackIsOne`, else a bit of 0.
Qrn::CPtr<IImage> CreateRLEImageFromBits(IImageInfo* info, CReadImageStream* stream, bool blackIsOne);

}  // namespace Image
