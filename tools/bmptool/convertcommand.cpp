// bmptool convert: BMP, DIB, PNM and PNG files into BMP, PNM or PNG files.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <condition_variable>
#include <map>
#include <mutex>

#include "bmp/bmplayout.h"
#include "commands.h"
#include "countedimage.h"
#include "incompletepage.h"
#include "inputsource.h"
#include "orderedjobs.h"
#include "outputfile.h"
#include "outputpalette.h"
#include "pixelspan.h"
#include "png.h"
#include "pnm.h"
#include "quarn/errors.h"
#include "quarn/file.h"
#include "quarn/message.h"
#include "readdamage.h"
#include "kindconversion.h"
#include "toolerror.h"
#include "toolfiles.h"
#include "truncation.h"

namespace BmpTool {
namespace {

// The module reads no BMP file wider or taller than this (other programs do).
const int32_t ReadableSide = Image::BmpLayout::MaxImageSide;

std::string Extension(const std::string& path)
{
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool IsPnm(const std::string& ext)
{
    return ext == "pbm" || ext == "pgm" || ext == "ppm" || ext == "pnm";
}

// The output's format: --to when given, else the output's extension.
std::string OutputFormat(const COptions& options, const std::string& out)
{
    return options.to.empty() ? Extension(out) : options.to;
}

// The name under `folder` for the converted `in`: its own name, with the format's
// extension in place of its own.
std::string OutputInFolder(const std::string& folder, const std::string& in, const std::string& format)
{
    size_t slash = in.rfind('/');
    std::string name = slash == std::string::npos ? in : in.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name + "." + format;
}

// An image as it is, but with another resolution: the writer takes the resolution
// from the image's information, which a page read from a file fixes.
class CResolvedImage : public Image::IImage {
public:
    CResolvedImage(Image::IImage* image, int32_t dpi) : image(image)
    {
        Qrn::CPtr<Image::IImageInfo> original = image->GetImageInfo();
        info = Image::CreateImageInfo(original->GetWidth(), original->GetHeight(), dpi, dpi,
                                      original->GetMetadata().Get());
    }
    Qrn::CPtr<Image::IImageInfo> GetImageInfo() override { return info; }
    Image::TImageType GetImageType() override { return image->GetImageType(); }
    Qrn::CPtr<Qrn::IObject> GetImageReader() override { return image->GetImageReader(); }
    Qrn::CPtr<Qrn::IObject> GetImageWriter() override { return image->GetImageWriter(); }

private:
    Qrn::CPtr<Image::IImage> image;
    Qrn::CPtr<Image::IImageInfo> info;
};

}  // namespace

bool IsOutputFormat(const std::string& name)
{
    return name == "bmp" || name == "png" || name == "pam" || IsPnm(name);
}
bool IsConvertibleOutput(const std::string& path)
{
    return IsOutputFormat(Extension(path));
}

namespace {

// Whether the format holds alpha: PNG and PAM, and BMP where the module's layout
// writes RGBA images in a form of their own.
bool HoldsAlpha(const std::string& format)
{
    return format == "png" || format == "pam" ||
           (format == "bmp" && Image::BmpLayout::WrittenFormOf(Image::IT_RGBA) != Image::BPF_None);
}

// --dib given for an input that holds no DIB: bad usage, not a failed file.
class CDibUsageError : public std::runtime_error {
public:
    explicit CDibUsageError(const std::string& why) : std::runtime_error(why) {}
};

// The image of the input, known by its content, whatever its name; `moreImages`
// says whether the input holds more images than the one read, `damage` gets what
// a PNM or PNG reader read past. `rows`, when given,
// is begun as Reading and counts the rows read where they can be counted: a BMP
// read where it lies by its uncompressed rows' bytes, which the module reads a
// block at a time, each block decoded before the next is read (the count then
// lives in `byteCount`, which must outlive the image). `palette` receives the
// palette the image was read with, in its order, where it had one (PagePalette,
// ReadPng). With `keepAlpha` a PNG or PAM with alpha is read as an RGBA image
// where the host has them; a BMP page is whatever the module makes of it.
Qrn::CPtr<Image::IImage> ReadImage(CModuleAccess& module, const COptions& options, CInput& input,
                                   std::vector<uint8_t>& dib, bool& moreImages, CReadDamages& damage,
                                   CRowProgress* rows, std::unique_ptr<CPixelBytesCount>& byteCount,
                                   std::vector<Image::CRGBColor>& palette, bool keepAlpha)
{
    palette.clear();
    // Until the rows can be counted (or when they cannot), the step alone.
    if (rows) rows->Begin(CRowProgress::Reading, 0);
    const TContent content = input.Content();
    if (options.dib && (content == TContent::Png || content == TContent::Pnm))
        throw CDibUsageError("--dib is for DIB files: " + input.Name() + " is a " +
                             (content == TContent::Png ? "PNG" : "PNM") + " file");
    if (content == TContent::Png) {
        // The PNG reader weighs the compressed data against the declared size before
        // the image takes memory, so it reads ahead and comes back.
        CInputFile file = input.OpenSeekableStream();
        return ReadPng(file.get(), input.Name(), options.dpi, rows, &damage, &palette, keepAlpha);
    }
    if (content == TContent::Pnm) {
        CInputFile file = input.OpenStream();
        return ReadPnm(file.get(), input.Name(), options.dpi, &moreImages, rows, &damage, keepAlpha);
    }
    if (options.dib) {
        Qrn::CPtr<Image::IImage> image = input.OpenDib(module, options.dpi, dib);
        palette = PagePalette(image.Get());
        return image;
    }
    if (content == TContent::Unknown)
        throw CToolError("ERR_BMPTOOL_UNKNOWN_TYPE", input.Name(),
                         "neither a BMP, a PNG nor a PNM file");
    // A BMP, or an input that cannot be read, whose opening then says why.
    TPixelSpan span;
    if (rows && content == TContent::Bmp && input.IsSeekable() &&
        UncompressedRows(input.Head(PixelSpanHeadBytes), span)) {
        rows->Begin(CRowProgress::Reading, span.rows);
        byteCount.reset(new CPixelBytesCount(*rows, span.offset, span.stride));
    }
    Qrn::CPtr<Image::IImage> image = input.OpenBmp(module, byteCount.get())->OpenImagePage(0);
    palette = PagePalette(image.Get());
    if (options.dpi != 0) image = Qrn::CPtr<Image::IImage>(new CResolvedImage(image.Get(), options.dpi));
    return image;
}

// The kind that a PNM format asks for: .pbm black-and-white, .pgm gray, .ppm RGB;
// .pnm the image's own.
Image::TImageType PnmKind(Image::IImage* image, const std::string& format)
{
    if (format == "pbm") return Image::IT_BlackWhite;
    if (format == "pgm") return Image::IT_Gray;
    if (format == "ppm") return Image::IT_RGB;
    return image->GetImageType();
}

// Whether `error` is about the file `path`: a host error naming it, or the tool's.
bool AboutFile(const std::exception& error, const std::string& path)
{
    if (auto* check = dynamic_cast<const Qrn::CCheckException*>(&error))
        return check->GetParam(1) == Qrn::CUnicodeString::FromFileName(path);
    auto* tool = dynamic_cast<const CToolError*>(&error);
    return tool && tool->GetSubject() == path;
}

// What the output keeps of the input: the palette it was read with, and whether
// --truecolor turns palette outputs off.
struct COutputPalette {
    std::vector<Image::CRGBColor> kept;
    bool truecolor = false;
};

// Writes a PNM or PNG image to an open stream.
void WriteStream(Image::IImage* image, const COptions& options, const std::string& format,
                 std::FILE* file, const COutputPalette& palette)
{
    if (format == "png") {
        Image::CColorIndex index;
        const bool indexed = PngPalette(image, palette.kept, palette.truecolor, index);
        WritePng(image, file, options.pngLevel, indexed ? &index : nullptr);
    } else if (format == "pam") {
        WritePam(image, file);
    } else {
        WritePnm(image, file, PnmKind(image, format));
    }
}

// The BMP of the image through the module's writer on `file`.
void WriteBmp(CModuleAccess& module, Image::IImage* image, Qrn::CBaseFile& file,
              const COutputPalette& palette)
{
    Qrn::CPtr<Image::IBmpImageSaveParams> params =
        PaletteSaveParams(module.Format(), image, palette.kept, palette.truecolor);
    Qrn::CPtr<Image::IImageFileWriter> writer = module.Format().CreateWriter(&file);
    writer->AddImagePage(image, params.Get());
}

// The size of the BMP file that the module's writer makes of the image, at most
// 2 GiB: a step size for a memory file to hold it.
uint32_t BmpFileBytes(Image::IImage* image)
{
    namespace Layout = Image::BmpLayout;
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    const int64_t width = info->GetWidth() > 0 ? info->GetWidth() : 0;
    const int64_t height = info->GetHeight() > 0 ? info->GetHeight() : 0;
    const Layout::TStoredForm& form = Layout::StoredFormOf(Layout::WrittenFormOf(image->GetImageType()));
    const uint64_t bytes = uint64_t(Layout::WrittenFileBytes(form, width, height));
    return uint32_t(std::min<uint64_t>(std::max<uint64_t>(bytes, 1024), uint64_t(1) << 31));
}

// Standard output: a PNM or PNG goes out as it is made; a BMP is built in memory
// first, since the writer seeks back to fill in its headers.
void WriteToStandardOutput(CModuleAccess& module, const COptions& options, Image::IImage* image,
                           const std::string& format, const COutputPalette& palette)
{
    try {
        if (format == "bmp") {
            // The memory file grows in steps of this size: one step holds the whole
            // file, which is written in one block instead of copied at every step.
            Qrn::CMemoryFile memory(BmpFileBytes(image));
            memory.SetName(L"-");
            WriteBmp(module, image, memory, palette);
            WriteBytes(stdout, memory.GetBuffer(), size_t(memory.GetLength()));
        } else {
            WriteStream(image, options, format, stdout, palette);
        }
    } catch (const Qrn::CCheckException& error) {
        // The writers' stream knows no name; standard output is "-".
        if (!error.GetParam(1).IsEmpty()) throw;
        throw Qrn::CCheckException(error.GetKey(), L"-", error.GetParam(2), error.GetParam(3));
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Qrn::GenerateCheck(Qrn::CMessage("ERR_FILE_WRITE"), L"-",
                           Qrn::CUnicodeString::FromUtf8(std::strerror(errno)), Qrn::CUnicodeString());
    }
}

void WriteToFile(CModuleAccess& module, const COptions& options, Image::IImage* image,
                 const std::string& format, const std::string& out, const COutputPalette& palette)
{
    // Until the commit, a file already at `out` (the input too) stays as it was.
    COutputFile output(out, options.fsync);
    const Qrn::CUnicodeString temporary = Qrn::CUnicodeString::FromFileName(output.TemporaryPath());
    try {
        // The writers get the descriptor that created the file: opening it by its
        // name again could create it after the signal cleanup has removed it.
        if (format != "bmp") {
            COutputStream file(output.DuplicateDescriptor(), output.TemporaryPath());
            WriteStream(image, options, format, file.Get(), palette);
            file.Close();
        } else {
            Qrn::CFile file(output.DuplicateDescriptor(), temporary);
            WriteBmp(module, image, file, palette);
            file.Close();
        }
    } catch (const Qrn::CCheckException& error) {
        // The user knows the output by its own name, not by its temporary one;
        // the PNM writer's stream knows no name at all.
        if (error.GetParam(1) != temporary && !error.GetParam(1).IsEmpty()) throw;
        throw Qrn::CCheckException(error.GetKey(), Qrn::CUnicodeString::FromFileName(out),
                                   error.GetParam(2), error.GetParam(3));
    }
    output.Commit();
}

// Converts `in` to `out` in `format`; the text to print on standard error: the
// error, or warnings. `usage` is set when the failure is bad usage. `rows`, when
// given, is kept at the step and the rows done.
CJobResult ConvertOne(CModuleAccess& module, const COptions& options, const std::string& in,
                      const std::string& out, const std::string& format, bool& usage,
                      CRowProgress* rows = nullptr)
{
    CJobResult result;
    std::string current = in;
    CInput input(in);
    try {
        std::vector<uint8_t> dib;
        bool moreImages = false;
        CReadDamages damage;
        std::unique_ptr<CPixelBytesCount> byteCount;
        COutputPalette palette;
        palette.truecolor = options.truecolor;
        // Alpha is kept where the output holds it, unless --no-alpha; an RGBA image
        // for any other output (a BMP page the module read with alpha) goes over
        // white.
        const bool keepAlpha = !options.noAlpha && HoldsAlpha(format);
        Qrn::CPtr<Image::IImage> image = ReadImage(module, options, input, dib, moreImages, damage, rows,
                                                   byteCount, palette.kept, keepAlpha);
        if (!keepAlpha) image = ComposedOverWhite(image.Get());
        // Pages are decoded in full when they are opened (the host's eager policy),
        // so the module has recorded by now whether the data held the whole page.
        const std::string incomplete = IncompleteReason(*image->GetImageInfo());
        if (!incomplete.empty())
            damage.push_back(
                {"BMPTOOL_INCOMPLETE", "the run-length data is incomplete (" + incomplete + ")"});
        // Damage read past is a warning, or with --strict a failure: the first one.
        for (const CReadDamage& found : damage) {
            if (options.strict)
                throw CToolError("ERR_" + found.key, found.text + "; with --strict nothing is written");
            result.err += "bmptool: " + in + ": warning: " + found.text +
                          "; converted as decoded [WARN_" + found.key + "]\n";
        }
        if (moreImages) {
            result.err += "bmptool: " + in +
                          ": warning: the file holds more than one image; only the first was read "
                          "[WARN_BMPTOOL_MORE_IMAGES]\n";
        }
        current = out;
        // Whatever writes the output takes the rows through the counted image.
        Qrn::CPtr<Image::IImage> written = image;
        if (rows) {
            rows->Begin(CRowProgress::Writing, image->GetImageInfo()->GetHeight());
            written = NewCountedImage(image.Get(), *rows);
        }
        if (out == "-") WriteToStandardOutput(module, options, written.Get(), format, palette);
        else WriteToFile(module, options, written.Get(), format, out, palette);
        Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
        if (format == "bmp" &&
            !Image::BmpLayout::WithinFileSizeLimit(info->GetWidth(), info->GetHeight())) {
            result.err += "bmptool: " + out + ": warning: the image is " +
                          std::to_string(info->GetWidth()) + "x" + std::to_string(info->GetHeight()) +
                          "; this BMP module reads no file wider or taller than " +
                          std::to_string(ReadableSide) +
                          ", though other programs may [WARN_BMPTOOL_UNREADABLE_SIZE]\n";
        }
        result.ok = true;
    } catch (const CDibUsageError& error) {
        result.err = "bmptool: " + std::string(error.what()) + "\ntry `bmptool --help`\n";
        usage = true;
    } catch (const std::exception& error) {
        // A failure that names the input is the input's, also while the output is
        // written: a host image may fetch its rows only when the writer asks.
        if (AboutFile(error, in)) current = in;
        const std::string text =
            current == in ? DescribeReadError(error, input, options.dib) : DescribeError(error, current);
        result.err += "bmptool: " + current + ": " + text + "\n";
    }
    return result;
}

// Makes `folder` and any of its parents that are missing, as mkdir -p does; the
// system's error, or 0.
int MakeFolders(const std::string& folder)
{
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            // A folder that exists may still refuse a new one in its own place.
            const int error = errno;
            struct stat info;
            if (::stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return error;
        }
        if (end == std::string::npos) break;
    }
    // Something that is no folder may stand at the name.
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

int RunConvert(CModuleAccess& module, const COptions& options, const std::vector<CFileEntry>& files)
{
    if (options.outDir.empty()) {
        const std::string& out = files[1].path;
        CRowProgress rows;
        CProgress progress("converting", files[0].path, rows);
        bool usage = false;
        CJobResult result =
            ConvertOne(module, options, files[0].path, out, OutputFormat(options, out), usage, &rows);
        progress.Print(stderr, result.err);
        return usage ? 2 : result.ok ? 0 : 1;
    }
    if (int error = MakeFolders(options.outDir)) {
        std::fprintf(stderr, "bmptool: %s: the folder cannot be made: %s [ERR_BMPTOOL_OUT_DIR]\n",
                     options.outDir.c_str(), std::strerror(error));
        return 1;
    }
    // Two inputs of the same name (from different folders) would overwrite each
    // other's output: once one of them is written, the later ones are refused. An
    // input that fails writes nothing and claims no name, so each input waits for
    // the one before it of the same name to end (that one started earlier, so the
    // wait always ends) before it knows whether its name is free.
    const size_t none = files.size();
    std::vector<std::string> outputs;
    std::vector<size_t> previous(files.size(), none);  // the input before of the same name
    std::map<std::string, size_t> lastOf;
    for (size_t i = 0; i < files.size(); ++i) {
        outputs.push_back(OutputInFolder(options.outDir, files[i].path, options.to));
        auto found = lastOf.find(outputs.back());
        if (found != lastOf.end()) previous[i] = found->second;
        lastOf[outputs.back()] = i;
    }
    std::mutex claims;
    std::condition_variable claimEnded;
    std::vector<char> ended(files.size(), 0);
    std::vector<char> taken(files.size(), 0);  // once input i has ended: its name is written
    size_t failed = 0;
    // One flag per input, each set by the thread converting it alone.
    std::vector<char> usage(files.size(), 0);
    CProgress progress("converting", files.size(), false);
    RunInOrder(
        files.size(), options.jobs,
        [&](size_t i) {
            bool claimed = false;
            if (previous[i] != none) {
                std::unique_lock<std::mutex> guard(claims);
                claimEnded.wait(guard, [&] { return ended[previous[i]] != 0; });
                claimed = taken[previous[i]] != 0;
            }
            CJobResult result;
            if (claimed) {
                result.err = "bmptool: " + files[i].path + ": another input is written to " +
                             outputs[i] + " already [ERR_BMPTOOL_SAME_OUTPUT]\n";
            } else {
                bool misused = false;
                result = ConvertOne(module, options, files[i].path, outputs[i], options.to, misused);
                usage[i] = misused;
            }
            {
                std::lock_guard<std::mutex> guard(claims);
                ended[i] = 1;
                taken[i] = claimed || result.ok;
            }
            claimEnded.notify_all();
            progress.FileDone();
            return result;
        },
        [&](size_t, CJobResult& result) {
            failed += !result.ok;
            if (!result.err.empty()) progress.Print(stderr, result.err);
        });
    if (std::find(usage.begin(), usage.end(), 1) != usage.end()) return 2;
    return failed == 0 ? 0 : 1;
}

}  // namespace BmpTool
