// The toolkit's check messages, constructed with the static objects of whatever
// links the toolkit.
#include "toolset/checkmessages.h"

#include "toolset/staticobject.h"

namespace Image {

namespace {

__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> errInvalidImageFile(
    "ERR_IMAGE_INVALID_IMAGE_FILE");
__attribute__((init_priority(200))) CStaticObject<Qrn::CMessage> errBadParamCall(
    "ERR_IMAGE_BAD_PARAM_CALL");

}  // namespace

const Qrn::CMessage& MsgInvalidImageFile()
{
    return errInvalidImageFile.Get();
}

const Qrn::CMessage& MsgBadParamCall()
{
    return errBadParamCall.Get();
}

}  // namespace Image
