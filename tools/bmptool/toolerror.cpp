// Describing host, module and tool errors for people.
#include "toolerror.h"

#include "quarn/errors.h"

namespace BmpTool {

std::string DescribeError(const std::exception& error)
{
    if (auto* check = dynamic_cast<const Qrn::CCheckException*>(&error))
        return std::string(check->what()) + " [" + check->GetKey() + "]";
    if (auto* internal = dynamic_cast<const Qrn::CInternalError*>(&error))
        return std::string(internal->what()) + " [internal " + internal->GetFile() + ":" +
               std::to_string(internal->GetLine()) + "]";
    if (dynamic_cast<const Qrn::CMemoryException*>(&error))
        return std::string(error.what()) + " [out of memory]";
    if (auto* tool = dynamic_cast<const CToolError*>(&error))
        return std::string(tool->what()) + " [" + tool->GetKey() + "]";
    return error.what();
}

}  // namespace BmpTool
