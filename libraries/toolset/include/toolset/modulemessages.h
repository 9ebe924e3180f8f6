// The check messages of the module that links this toolkit. The module defines
// them among its static objects; the toolkit raises them.
#pragma once
#include "quarn/message.h"

namespace Image {

const Qrn::CMessage& MsgUnsupportedImageFileFormat();  // "ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT"
const Qrn::CMessage& MsgInvalidImageFile();            // "ERR_IMAGE_INVALID_IMAGE_FILE"
const Qrn::CMessage& MsgBadParamCall();                // "ERR_IMAGE_BAD_PARAM_CALL"
const Qrn::CMessage& MsgSizeOfImageTooBig();           // "ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG"

}  // namespace Image
