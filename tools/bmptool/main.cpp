// bmptool: describes, checks and converts BMP files through the BMP module, as a
// host program would.
#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp/bmpresolution.h"
#include "commands.h"
#include "filelist.h"
#include "orderedjobs.h"
#include "outputfile.h"
#include "toolerror.h"

namespace {

// --help prints this text as it stands. Its limits and defaults (54546193 dpi, PNG levels 0 to 9,
// 134217728 pixels) are plain words here, so a change to the constants or defaults behind them
// must be repeated by hand.
const char* const Usage =
    "usage:\n"
    "  bmptool info    [--dib] [--json] FILE...\n"
    "  bmptool check   [--dib] [--strict] [--time] [-j N] [-r] FILE...\n"
    "  bmptool convert [--dib] [--dpi N] [--strict] [--fsync] [--truecolor] [--no-alpha] [--png-level "
    "N]\n"
    "                  [--to FORMAT] IN OUT\n"
    "  bmptool convert [--dib] [--dpi N] [--strict] [--fsync] [--truecolor] [--no-alpha] [--png-level "
    "N]\n"
    "                  [-j N] --out-dir DIR --to FORMAT FILE...\n"
    "  bmptool --help | --version\n"
    "\n"
    "IN:  a BMP or DIB (through the module), PNM (P1-P6), PAM (P7) or PNG file, known by\n"
    "     its content\n"
    "OUT: .bmp (through the module's writer), .pbm .pgm .ppm .pnm, .pam or .png; - is\n"
    "     standard output and needs --to. FILE and IN may be - (standard input).\n"
    "\n"
    "options:\n"
    "  --dib            the files hold a DIB after a 14-byte file header; build the image in memory\n"
    "                   (a PNG or PNM input is bad usage)\n"
    "  --dpi N          resolution of the output, 0 to 54546193 dpi (0 keeps the input's)\n"
    "  --png-level N    zlib level of PNG output, 0 (stored, fastest) to 9 (smallest, slowest);\n"
    "                   default 3\n"
    "  --to FORMAT      the output's format: bmp, png, pam, pbm, pgm, ppm or pnm (the image's\n"
    "                   kind),\n"
    "                   in any case\n"
    "  --out-dir DIR    convert each FILE into DIR (made with its parents), keeping its name,\n"
    "                   with FORMAT's extension\n"
    "  -j, --jobs N     check or convert on N threads (default: the number of processors);\n"
    "                   lines keep the order of the files\n"
    "  -r, --recursive  check walks the folders given; files that are no BMP are skipped\n"
    "  --files-from F   also take the files named in F, one per line (- is standard input)\n"
    "  --json           info prints one JSON object per file, one per line\n"
    "  --time           check adds each file's decode time and rate, and the totals\n"
    "  --max-pixels N   refuse images of more than N pixels (width x height) before\n"
    "                   taking their memory; default 134217728 (2^27, 16384 x 8192),\n"
    "                   0: no limit\n"
    "  --strict         an incomplete or damaged file fails: check counts it as failed,\n"
    "                   convert writes nothing for it\n"
    "  --fsync          convert flushes each output, then its folder, to the disk, so that\n"
    "                   it survives a power failure once bmptool has exited\n"
    "  --truecolor      convert writes colour images as 24-bit BMP and RGB PNG, never with\n"
    "                   a palette\n"
    "  --no-alpha       convert lays any alpha over white, whatever the output holds\n"
    "  --module PATH    the BMP module to load; a bare name is a file in the current folder\n"
    "                   (default: bmpformat.so beside bmptool, or in ../lib when installed)\n"
    "  --               ends the options: later words are files, even if they begin with -\n"
    "\n"
    "A .pbm output of a gray or RGB image is thresholded as the host converts, a .pgm\n"
    "of an RGB image is its luminance; .ppm and .pgm of fewer colours are exact.\n"
    "A colour image of at most 256 colours is written as a palette BMP (1, 4 or 8 bits)\n"
    "or PNG (1, 2, 4 or 8 bits), the fewest bits that hold its colours, keeping the\n"
    "input's palette and its order where it had one; more colours, or --truecolor,\n"
    "give a 24-bit BMP or an RGB PNG. Gray and black-and-white images keep their forms.\n"
    "An image with alpha (a PNG with alpha or tRNS, a PAM with alpha, a BMP page read\n"
    "with it) keeps it in PNG and PAM outputs (gray with alpha where every colour is\n"
    "gray, never a palette) and in BMP where the module writes it; .pbm .pgm .ppm .pnm,\n"
    "and every output with --no-alpha, get it over white.\n"
    "\n"
    "A run-length file whose data ends early, or whose codes run past the image's\n"
    "edge, decodes with the missing pixels as palette entry 0. Such a page carries the\n"
    "metadata entry bmp/incomplete (data ended early | clipped at the image's edge):\n"
    "info shows it, check prints \"PATH: ok KIND WxH (incomplete: REASON)\" and, with\n"
    "--strict, counts the file as failed. convert warns of it and writes the output\n"
    "[WARN_BMPTOOL_INCOMPLETE]; with --strict it fails and writes nothing. So for a\n"
    "PNG whose damage libpng reads past [WARN_BMPTOOL_PNG_DAMAGED], and for bytes\n"
    "after a PNG's IEND chunk or a PNM image [WARN_BMPTOOL_TRAILING_DATA].\n"
    "\n"
    "check prints one line per file on standard output, in the order given:\n"
    "\"PATH: ok KIND WxH\" or, for a file that fails, \"PATH: error: TEXT [KEY]\"; it\n"
    "ends with \"N files: N ok, N failed\" (and \", N skipped\" after -r).\n"
    "\n"
    "convert writes OUT to a temporary file beside it and renames it into place when\n"
    "complete: an error or an interruption leaves an existing OUT as it was. Without\n"
    "--fsync a power failure soon after may leave OUT empty, old or missing.\n"
    "\n"
    "exit status: 0 success, 1 a file failed, 2 bad usage\n";

// The largest resolution whose pixels per metre, rounded as the writer rounds them,
// still fit the header's signed 32-bit field.
const long long MaxDpi = Image::BmpLayout::MaxHeaderDpi;

// One line saying what is wrong, and where to learn more.
int BadUsage(const std::string& why)
{
    // The status is returned rather than passed to exit, so that main can write `return
    // BadUsage(...)` wherever it finds a mistake.
    std::fprintf(stderr, "bmptool: %s\ntry `bmptool --help`\n", why.c_str());
    return 2;
}

// Options with a short form use its letter as their code, so -j and --jobs reach the same case.
// Those with only a long form start at 256, above any character, which is how OptionName tells the
// two groups apart.
enum : int {
    OptionHelp = 'h',
    OptionJobs = 'j',
    OptionRecursive = 'r',
    OptionVersion = 256,
    OptionDib,
    OptionStrict,
    OptionFsync,
    OptionTrueColor,
    OptionNoAlpha,
    OptionDpi,
    OptionPngLevel,
    OptionModule,
    OptionMaxPixels,
    OptionTo,
    OptionOutDir,
    OptionFilesFrom,
    OptionJson,
    OptionTime,
};

// With a null flag pointer getopt_long returns the last field, the code the switch in main
// handles. The entry of zeros ends the table for getopt_long and must stay last.
const option LongOptions[] = {
    {"help", no_argument, nullptr, OptionHelp},
    {"version", no_argument, nullptr, OptionVersion},
    {"dib", no_argument, nullptr, OptionDib},
    {"strict", no_argument, nullptr, OptionStrict},
    {"fsync", no_argument, nullptr, OptionFsync},
    {"truecolor", no_argument, nullptr, OptionTrueColor},
    {"no-alpha", no_argument, nullptr, OptionNoAlpha},
    {"dpi", required_argument, nullptr, OptionDpi},
    {"png-level", required_argument, nullptr, OptionPngLevel},
    {"module", required_argument, nullptr, OptionModule},
    {"max-pixels", required_argument, nullptr, OptionMaxPixels},
    {"to", required_argument, nullptr, OptionTo},
    {"out-dir", required_argument, nullptr, OptionOutDir},
    {"jobs", required_argument, nullptr, OptionJobs},
    {"recursive", no_argument, nullptr, OptionRecursive},
    {"files-from", required_argument, nullptr, OptionFilesFrom},
    {"json", no_argument, nullptr, OptionJson},
    {"time", no_argument, nullptr, OptionTime},
    {nullptr, 0, nullptr, 0},
};

// The option as the user wrote it, for messages.
std::string OptionName(int code, char** argv, int index)
{
    // Codes from 256 up are looked up in the table, so a --dpi without its value is named
    // \"--dpi\". Smaller codes are named by their letter, so --jobs without a value is reported as
    // \"-j\". The closing entry has no name and is skipped.
    for (const option& o : LongOptions) {
        if (o.name && o.val == code && code >= 256) return std::string("--") + o.name;
    }
    if (code > 0 && code < 256) return std::string("-") + char(code);
    return index > 0 ? argv[index - 1] : "?";
}

// Reads a whole decimal number into `out`, which is written even when the result is false; callers
// must test the result before they use it.
bool ParseCount(const std::string& value, unsigned long long& out)
{
    char* end = nullptr;
    // strtoull reports overflow only through errno and does not clear it on success, so an old
    // ERANGE would otherwise refuse a good number.
    errno = 0;
    out = std::strtoull(value.c_str(), &end, 10);
    // A leading minus is refused because strtoull would accept -1 and wrap it to the largest
    // value. `*end` catches what follows the digits, as in 12x, and the test for emptiness is
    // needed because an empty string leaves `end` at its terminator.
    return !value.empty() && value[0] != '-' && value[0] != '+' && !*end && errno != ERANGE;
}

}  // namespace

int main(int argc, char** argv)
{
    BmpTool::COptions options;
    bool recursive = false;
    bool jobsGiven = false;
    bool pngLevelGiven = false;
    std::vector<std::string> lists;
    // This silences getopt's own messages; mistakes are reported through BadUsage instead, in one
    // form.
    opterr = 0;
    for (;;) {
        int index = 0;
        // The leading colon makes a missing value come back as ':' instead of '?', so it gets a
        // message of its own below. The colon after j says that -j takes a value.
        int code = getopt_long(argc, argv, ":hj:r", LongOptions, &index);
        if (code == -1) break;
        // optarg is null for an option without a value, and a std::string must not be built from
        // null.
        std::string value = optarg ? optarg : "";
        switch (code) {
        // Help and version act as soon as they are met: later words are not looked at, while a
        // mistake in an earlier option has already ended the run.
        case OptionHelp: std::fputs(Usage, stdout); return 0;
        case OptionVersion: std::puts("bmptool 1.0.0"); return 0;
        case OptionDib: options.dib = true; break;
        case OptionStrict: options.strict = true; break;
        case OptionFsync: options.fsync = true; break;
        case OptionTrueColor: options.truecolor = true; break;
        case OptionNoAlpha: options.noAlpha = true; break;
        case OptionModule: options.modulePath = value; break;
        case OptionTo: {
            // Format names are case-blind, as extensions are; a batch's outputs get
            // the name in lower case.
            std::string format = value;
            // The cast matters: tolower is undefined for negative values other than EOF, which a
            // plain char may hold for bytes above 0x7F.
            for (char& c : format) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (!BmpTool::IsOutputFormat(format))
                return BadUsage("unknown --to format " + value +
                                " (bmp, png, pam, pbm, pgm, ppm or pnm)");
            options.to = format;
            break;
        }
        case OptionOutDir: options.outDir = value; break;
        case OptionRecursive: recursive = true; break;
        // Lists add up when the option is repeated, whereas for the other options that take a
        // value the last one wins.
        case OptionFilesFrom: lists.push_back(value); break;
        case OptionJson: options.json = true; break;
        case OptionTime: options.time = true; break;
        case OptionMaxPixels: {
            unsigned long long pixels = 0;
            if (!ParseCount(value, pixels)) return BadUsage("bad --max-pixels value: " + value);
            options.maxPixels = uint64_t(pixels);
            break;
        }
        case OptionJobs: {
            unsigned long long jobs = 0;
            // The range is checked on the wide type, before the cast to unsigned below could cut a
            // huge value down to one that looks valid.
            if (!ParseCount(value, jobs) || jobs > BmpTool::MaxOutputsInFlight)
                return BadUsage("bad -j value: " + value + " (0 to " +
                                std::to_string(BmpTool::MaxOutputsInFlight) + ", 0: one per processor)");
            options.jobs = jobs == 0 ? BmpTool::DefaultJobs() : unsigned(jobs);
            // Remembers that the user chose a number, even 0, which `options.jobs` alone cannot
            // show. It decides whether info refuses -j and whether the default is filled in later.
            jobsGiven = true;
            break;
        }
        case OptionDpi: {
            char* end = nullptr;
            errno = 0;
            // The number is read as signed so that -1 stays negative and fails the range test.
            // Units are refused too: 300dpi leaves `end` at the d. A value of 0 passes.
            long long dpi = std::strtoll(value.c_str(), &end, 10);
            // Past MaxDpi the pixels per metre do not fit the header's 32-bit field.
            if (value.empty() || *end || errno == ERANGE || dpi < 0 || dpi > MaxDpi)
                return BadUsage("bad --dpi value: " + value + " (0 to " + std::to_string(MaxDpi) + ")");
            options.dpi = int32_t(dpi);
            break;
        }
        case OptionPngLevel: {
            unsigned long long level = 0;
            if (!ParseCount(value, level) || level > unsigned(BmpTool::MaxPngLevel))
                return BadUsage("bad --png-level value: " + value + " (0 to " +
                                std::to_string(BmpTool::MaxPngLevel) + ")");
            options.pngLevel = int(level);
            // Kept apart from the level because a level equal to the default must still be refused
            // for a command other than convert.
            pngLevelGiven = true;
            break;
        }
        // For a missing value getopt_long leaves the option's code in optopt, for long options as
        // well, and OptionName turns it back into what to show.
        case ':': return BadUsage(OptionName(optopt, argv, optind) + " needs a value");
        default: {
            // For an unknown letter optopt holds that letter, which matters in a cluster: -rx is
            // reported as -x. For an unknown long option optopt is 0, and the word just passed is
            // shown instead.
            std::string given =
                optopt && optopt < 256 ? std::string("-") + char(optopt) : argv[optind - 1];
            return BadUsage("unknown option " + given);
        }
        }
    }
    // By now getopt_long has gathered the words that are not options at the end of argv, starting
    // at optind. Options may therefore stand after the command and between files.
    std::vector<std::string> words(argv + optind, argv + argc);
    if (words.empty()) return BadUsage("no command (info, check or convert)");
    const std::string command = words[0];
    std::vector<std::string> operands(words.begin() + 1, words.end());
    if (command != "info" && command != "check" && command != "convert")
        return BadUsage("unknown command " + command);
    // Gives 0 when the option was not misused and BadUsage's 2 when it was, so each `if (int
    // status = ...)` below returns only on a mistake. These checks wait until here because the
    // command may follow its options.
    auto notFor = [&](bool used, const char* option, const char* commands) {
        return used ? BadUsage(std::string(option) + " is for " + commands + " only") : 0;
    };
    if (int status = notFor(options.json && command != "info", "--json", "info")) return status;
    if (int status = notFor(options.time && command != "check", "--time", "check")) return status;
    if (int status = notFor(recursive && command != "check", "-r", "check")) return status;
    if (int status = notFor(options.fsync && command != "convert", "--fsync", "convert")) return status;
    if (int status = notFor(options.truecolor && command != "convert", "--truecolor", "convert"))
        return status;
    if (int status = notFor(pngLevelGiven && command != "convert", "--png-level", "convert"))
        return status;
    if (int status = notFor(options.noAlpha && command != "convert", "--no-alpha", "convert"))
        return status;
    if (int status = notFor(jobsGiven && command == "info", "-j", "check and convert")) return status;
    if (int status = notFor((!options.to.empty() || !options.outDir.empty()) && command != "convert",
                            "--to and --out-dir", "convert"))
        return status;
    // This waits until after the check on -j, though only `jobsGiven` matters there; a number from
    // the user, or the processor count that -j 0 stood for, is left alone.
    if (!jobsGiven) options.jobs = BmpTool::DefaultJobs();

    size_t standardInputs = 0;
    // Each comparison adds 1 or 0. Lists count together with operands because they would drain the
    // same stream: `check --files-from - -` makes 2 and is refused before either is read.
    for (const std::string& list : lists) standardInputs += list == "-";
    // convert's OUT may be - too: standard output.
    const bool lastIsOutput = command == "convert" && options.outDir.empty();
    // With convert and no --out-dir the last operand is OUT, so a - there is not an input:
    // `convert --to png - -` counts 1 and passes, reading standard input and writing standard
    // output.
    for (size_t i = 0; i < operands.size(); ++i)
        standardInputs += operands[i] == "-" && !(lastIsOutput && i + 1 == operands.size());
    if (standardInputs > 1) return BadUsage("standard input (-) can be read only once");

    std::vector<BmpTool::CFileEntry> files;
    for (const std::string& operand : operands) {
        // A - is never walked as a folder, even with -r; it stays standard input.
        if (recursive && operand != "-") BmpTool::WalkFolder(operand, files);
        else files.push_back({operand, false});
    }
    // Declared outside the try block so that the handler can still name the list that failed.
    std::string reading;  // the list being read, which a failure names
    try {
        // Names from lists are added after the operands, in the order the lists were given, and
        // this is the order the command receives. A list that cannot be read ends the run with
        // status 1, before the module is loaded.
        for (const std::string& list : lists) {
            reading = list;
            for (const std::string& name : BmpTool::ReadFileList(list)) {
                if (recursive) BmpTool::WalkFolder(name, files);
                else files.push_back({name, false});
            }
        }
    } catch (const std::exception& error) {
        BmpTool::ReportError(reading, error);
        return 1;
    }

    if (command == "convert") {
        if (options.outDir.empty()) {
            if (!lists.empty()) return BadUsage("--files-from needs --out-dir with convert");
            // Lists and -r have been refused for this form, so `files` holds just the operands:
            // files[0] is IN and files[1] is OUT. One operand or three are both bad usage.
            if (files.size() != 2)
                return BadUsage("convert takes IN and OUT, or --out-dir DIR and files");
            const std::string& out = files[1].path;
            // Standard output has no extension to tell the format from, so this case is caught
            // first and gets a clearer message than the one below.
            if (options.to.empty() && out == "-")
                return BadUsage("writing to standard output (-) needs --to FORMAT");
            if (options.to.empty() && !BmpTool::IsConvertibleOutput(out))
                return BadUsage("cannot write " + out + ": unknown file type (use --to FORMAT)");
        } else {
            if (options.to.empty()) return BadUsage("--out-dir needs --to FORMAT");
            // `files` holds operands and list entries alike, so a - written inside a list is
            // refused here too. Each output is named after its input, and standard input has no
            // name to give.
            for (const BmpTool::CFileEntry& file : files) {
                if (file.path == "-")
                    return BadUsage("standard input (-) has no name to keep in --out-dir");
            }
        }
    }
    // No files at all is bad usage only when no list was given. A list that turns out empty is
    // accepted, and the command runs with no files.
    if (files.empty() && lists.empty()) return BadUsage(command + " needs files");

    // Before any thread starts, so that every thread leaves the signals to the cleanup.
    if (command == "convert") BmpTool::InstallOutputCleanup();
    // The limit is set before the module is made and the command runs, so it is in force before
    // the first image is opened.
    Image::SetPixelBudget(options.maxPixels);
    try {
        // The module object lives in this block and is handed to the command, which must be done
        // with it when it returns. The command's result becomes the exit status.
        BmpTool::CModuleAccess module(options.modulePath);
        if (command == "info") return BmpTool::RunInfo(module, options, files);
        if (command == "check") return BmpTool::RunCheck(module, options, files);
        return BmpTool::RunConvert(module, options, files);
    } catch (const std::exception& error) {
        // Whatever exception gets this far is reported against the module's path, whether loading
        // the module or the command itself threw it.
        BmpTool::ReportError(BmpTool::ModulePath(options.modulePath), error);
        return 1;
    }
}
