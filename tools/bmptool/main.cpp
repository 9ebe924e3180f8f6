// bmptool: describes, checks and converts BMP files through the BMP module, as a
// host program would.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "toolerror.h"

namespace {

const char* const Usage =
    "usage:\n"
    "  bmptool info    [--dib] FILE...\n"
    "  bmptool check   [--dib] [--strict] FILE...\n"
    "  bmptool convert [--dib] [--dpi N] IN OUT\n"
    "  bmptool --help | --version\n"
    "\n"
    "IN:  .bmp .dib .rle (through the module), .pbm .pgm .ppm .pnm (P1-P6) or .png\n"
    "OUT: .bmp (through the module's writer), .pbm .pgm .ppm .pnm or .png\n"
    "\n"
    "options:\n"
    "  --dib          the files hold a DIB after a 14-byte file header; build the image in memory\n"
    "  --dpi N        resolution of the output, 0 to 545461 dpi (0 keeps the input's)\n"
    "  --max-pixels N refuse images of more than N pixels (width x height) before\n"
    "                 taking their memory; default 268435456 (16384 x 16384), 0: no limit\n"
    "  --strict       check counts an incomplete file as failed\n"
    "  --module PATH  the BMP module to load; a bare name is a file in the current folder\n"
    "                 (default: bmpformat.so beside bmptool, or in ../lib when installed)\n"
    "\n"
    "A run-length file whose data ends early, or whose codes run past the image's\n"
    "edge, decodes with the missing pixels as palette entry 0. Such a page carries the\n"
    "metadata entry bmp/incomplete (data ended early | clipped at the image's edge):\n"
    "info shows it, check prints \"PATH: ok KIND WxH (incomplete: REASON)\" and, with\n"
    "--strict, counts the file as failed.\n"
    "\n"
    "convert writes OUT to a temporary file beside it and renames it into place when\n"
    "complete: an error or an interruption leaves an existing OUT as it was.\n"
    "\n"
    "exit status: 0 success, 1 a file failed, 2 bad usage\n";

const long long MaxDpi = 0x7FFFFFFF / 3937;

int BadUsage(const std::string& why)
{
    std::fprintf(stderr, "bmptool: %s\n%s", why.c_str(), Usage);
    return 2;
}

}  // namespace

namespace BmpTool {

void ReportError(const std::string& path, const std::exception& error)
{
    std::fprintf(stderr, "bmptool: %s: %s\n", path.c_str(), DescribeError(error).c_str());
}

}  // namespace BmpTool

int main(int argc, char** argv)
{
    BmpTool::COptions options;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::puts("bmptool 1.0.0");
            return 0;
        } else if (arg == "--dib") {
            options.dib = true;
        } else if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--dpi" || arg == "--module" || arg == "--max-pixels") {
            if (i + 1 >= argc) return BadUsage(arg + " needs a value");
            std::string value = argv[++i];
            if (arg == "--module") {
                options.modulePath = value;
                continue;
            }
            char* end = nullptr;
            errno = 0;
            if (arg == "--max-pixels") {
                unsigned long long pixels = std::strtoull(value.c_str(), &end, 10);
                if (value.empty() || value[0] == '-' || *end || errno == ERANGE)
                    return BadUsage("bad --max-pixels value: " + value);
                options.maxPixels = uint64_t(pixels);
                continue;
            }
            long long dpi = std::strtoll(value.c_str(), &end, 10);
            // The writer works out pixels per metre as the rational dpi x 3937 / 100
            // with a 32-bit numerator; past this the product does not fit and the
            // header's resolution comes out wrong.
            if (value.empty() || *end || errno == ERANGE || dpi < 0 || dpi > MaxDpi)
                return BadUsage("bad --dpi value: " + value + " (0 to " + std::to_string(MaxDpi) + ")");
            options.dpi = int32_t(dpi);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return BadUsage("unknown option " + arg);
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) return BadUsage("no command");
    std::string command = words[0];
    std::vector<std::string> files(words.begin() + 1, words.end());
    if (command != "info" && command != "check" && command != "convert")
        return BadUsage("unknown command " + command);
    if (files.empty()) return BadUsage(command + " needs files");
    if (command == "convert") {
        if (files.size() != 2) return BadUsage("convert takes IN and OUT");
        if (!BmpTool::IsConvertibleInput(files[0])) return BadUsage("cannot read " + files[0] + ": unknown file type");
        if (!BmpTool::IsConvertibleOutput(files[1])) return BadUsage("cannot write " + files[1] + ": unknown file type");
    }

    Image::SetPixelBudget(options.maxPixels);
    try {
        BmpTool::CModuleAccess module(options.modulePath);
        if (command == "info") return BmpTool::RunInfo(module, options, files);
        if (command == "check") return BmpTool::RunCheck(module, options, files);
        return BmpTool::RunConvert(module, options, files[0], files[1]);
    } catch (const std::exception& error) {
        BmpTool::ReportError(BmpTool::ModulePath(options.modulePath), error);
        return 1;
    }
}
