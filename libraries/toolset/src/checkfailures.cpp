// The check failures for bad data and bad calls.
#include "toolset/checkfailures.h"

#include "quarn/errors.h"
#include "toolset/checkmessages.h"

namespace Image {

void ThrowInvalidFile(const Qrn::CUnicodeString& name)
{
    Qrn::GenerateCheck(MsgInvalidImageFile(), name, Qrn::CUnicodeString(), Qrn::CUnicodeString());
}

// The name comes from the stream itself; a wrapping stream such as CColorMapToBW asks its source,
// so the check names the file at the bottom of the chain.
void ThrowStreamDataError(CReadImageStream& stream)
{
    ThrowInvalidFile(stream.GetFileName());
}

void ThrowBadParamCall(const wchar_t* interfaceName, const wchar_t* methodName, int32_t index)
{
    // The parameter's index goes in as decimal text.
    Qrn::GenerateCheck(MsgBadParamCall(), Qrn::CUnicodeString(interfaceName),
                       Qrn::CUnicodeString(methodName), Qrn::UnicodeStr(index, 10));
}

}  // namespace Image
