// The check messages that the toolkit raises, and the module with it. They are
// static objects of the toolkit, constructed when the module or program linking it
// loads; one that fails to construct is recorded by the foundation, which then
// refuses the module's load.
#pragma once
#include "quarn/message.h"

namespace Image {

const Qrn::CMessage& MsgInvalidImageFile();  // "ERR_IMAGE_INVALID_IMAGE_FILE"
const Qrn::CMessage& MsgBadParamCall();      // "ERR_IMAGE_BAD_PARAM_CALL"

}  // namespace Image
