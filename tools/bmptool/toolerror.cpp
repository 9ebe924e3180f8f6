// Describing host, module and tool errors for people.
#include "toolerror.h"

#include <cstdio>

#include "quarn/errors.h"

namespace BmpTool {

std::string DescribeError(const std::exception& error)
{
    if (auto* check = dynamic_cast<const Qrn::CCheckException*>(&error)) {
        // The host refuses the image; only the tool knows how its user raises the budget.
        std::string hint =
            check->GetKey() == "ERR_IMAGE_PIXEL_BUDGET"
                ? " Use --max-pixels N to raise the budget, or --max-pixels 0 for no limit."
                : "";
        return std::string(check->what()) + hint + " [" + check->GetKey() + "]";
    }
    if (auto* internal = dynamic_cast<const Qrn::CInternalError*>(&error))
        return std::string(internal->what()) + " [internal " + internal->GetFile() + ":" +
               std::to_string(internal->GetLine()) + "]";
    if (dynamic_cast<const Qrn::CMemoryException*>(&error))
        return std::string(error.what()) + " [out of memory]";
    if (auto* tool = dynamic_cast<const CToolError*>(&error))
        return std::string(tool->what()) + " [" + tool->GetKey() + "]";
    return error.what();
}

void ReportError(const std::string& path, const std::exception& error)
{
    std::fprintf(stderr, "bmptool: %s: %s\n", path.c_str(), DescribeError(error).c_str());
}

}  // namespace BmpTool
