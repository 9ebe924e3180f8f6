// The commands of bmptool.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "moduleaccess.h"

namespace BmpTool {

struct COptions {
    bool dib = false;      // files hold a DIB after a 14-byte file header
    int32_t dpi = 0;       // resolution of the output image; 0 keeps the input's
    bool strict = false;   // check counts an incomplete file as failed
    uint64_t maxPixels = uint64_t(1) << 28;  // the host's pixel budget; 0 is no limit
    std::string modulePath;
};

// Each returns the exit code: 0 success, 1 when a file failed.
int RunInfo(CModuleAccess& module, const COptions& options, const std::vector<std::string>& files);
int RunCheck(CModuleAccess& module, const COptions& options, const std::vector<std::string>& files);
int RunConvert(CModuleAccess& module, const COptions& options, const std::string& in,
               const std::string& out);

// Whether convert takes the file by its extension (.bmp .dib .rle .pbm .pgm .ppm
// .pnm in, .bmp .pbm .pgm .ppm .pnm out).
bool IsConvertibleInput(const std::string& path);
bool IsConvertibleOutput(const std::string& path);

// Prints "bmptool: PATH: TEXT [KEY]" on standard error.
void ReportError(const std::string& path, const std::exception& error);

}  // namespace BmpTool
