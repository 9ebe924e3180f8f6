// The check messages that the toolkit raises. They are static objects of the
// module that links the toolkit: the module's static part constructs them, in its
// fixed order, when it loads, and each program linking the toolkit links the
// module's code that defines them. Nothing else of the module is reached from here.
#pragma once
#include "quarn/message.h"

namespace Image {

const Qrn::CMessage& MsgInvalidImageFile();  // "ERR_IMAGE_INVALID_IMAGE_FILE"
const Qrn::CMessage& MsgBadParamCall();      // "ERR_IMAGE_BAD_PARAM_CALL"

}  // namespace Image
