// The check failures that the toolkit and the module raise for bad data and bad
// calls, with their parameters in the one order every caller uses.
#pragma once
#include <cstdint>
#include "quarn/string.h"
#include "toolset/readimagestream.h"

namespace Image {

// "ERR_IMAGE_INVALID_IMAGE_FILE" with the file's name (empty for data in memory).
[[noreturn]] void ThrowInvalidFile(const Qrn::CUnicodeString& name);
// The same, naming the file the stream reads.
[[noreturn]] void ThrowStreamDataError(CReadImageStream& stream);
// "ERR_IMAGE_BAD_PARAM_CALL": interface, method and the argument's 0-based index in decimal.
[[noreturn]] void ThrowBadParamCall(const wchar_t* interfaceName, const wchar_t* methodName,
                                    int32_t index);

}  // namespace Image
