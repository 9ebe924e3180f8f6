// Guarded file access: seeks that stay inside the file and reads of exactly the
// bytes asked for. Every short or misplaced read raises
// "ERR_IMAGE_INVALID_IMAGE_FILE" with the file's name, so callers never test
// read results themselves.
#pragma once
#include <cstdint>
#include "quarn/file.h"

namespace Image {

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

}  // namespace Image
