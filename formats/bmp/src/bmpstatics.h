// The module's static objects: messages, extension strings, resolution constants
// and the instance handle.
#pragma once
#include "quarn/message.h"
#include "quarn/rational.h"
#include "quarn/string.h"
#include "toolset/checkmessages.h"

namespace Image {

const Qrn::CMessage& MsgFormatDescription();  // "MSG_IMAGE_BMP_FORMAT_DESCRIPTION"
// The check messages that only the module raises; the toolkit's own two are in
// toolset/checkmessages.h.
const Qrn::CMessage& MsgUnsupportedImageFileFormat();  // "ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT"
const Qrn::CMessage& MsgSizeOfImageTooBig();           // "ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG"
const Qrn::CUnicodeString& ExtensionBmp();             // "bmp"
const Qrn::CUnicodeString& ExtensionDib();             // "dib"
const Qrn::CUnicodeString& ExtensionRle();             // "rle"

// 3937/100 inches per metre, for reading headers and for writing them.
extern const Qrn::rational InchesPerMetre;

// The module's instance handle: the one the early entry remembered, else (code
// linked into a program) the main program's handle, looked up once.
void* GetModuleInstance();
// Called by the early entry: remembers the instance (a different one already
// remembered is internal error "quarnobjects/src/quarnstatic" 25).
void SetModuleInstance(void* instance);

}  // namespace Image
