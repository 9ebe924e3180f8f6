// The commands of bmptool.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "filelist.h"
#include "moduleaccess.h"
#include "png.h"

namespace BmpTool {

struct COptions {
    bool dib = false;                        // files hold a DIB after a 14-byte file header
    int32_t dpi = 0;                         // resolution of the output image; 0 keeps the input's
    bool strict = false;                     // an incomplete page fails check and convert
    bool fsync = false;                      // convert flushes each output to the disk
    int pngLevel = DefaultPngLevel;          // zlib level of PNG outputs, 0 to 9
    bool truecolor = false;                  // convert writes RGB images in true colour, never a palette
    bool noAlpha = false;                    // convert lays alpha over white for every output
    uint64_t maxPixels = uint64_t(1) << 27;  // the host's pixel budget; 0 is no limit
    std::string modulePath;
    std::string to;      // convert's output format (bmp png pbm pgm ppm pnm); "" by extension
    std::string outDir;  // convert writes each FILE there, under its own name
    unsigned jobs = 1;   // threads for check and convert
    bool json = false;   // info prints one JSON object per file
    bool time = false;   // check times each decode
};

// Each returns the exit code: 0 success, 1 when a file failed.
int RunInfo(CModuleAccess& module, const COptions& options, const std::vector<CFileEntry>& files);
int RunCheck(CModuleAccess& module, const COptions& options, const std::vector<CFileEntry>& files);
// Without an output folder `files` is IN and OUT; with one, the inputs.
int RunConvert(CModuleAccess& module, const COptions& options, const std::vector<CFileEntry>& files);

// Whether convert can write the format named (bmp png pbm pgm ppm pnm), or the
// file by its extension.
bool IsOutputFormat(const std::string& name);
bool IsConvertibleOutput(const std::string& path);

}  // namespace BmpTool
