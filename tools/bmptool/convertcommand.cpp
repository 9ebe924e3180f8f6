// bmptool convert: BMP, DIB, PNM and PNG files into BMP, PNM or PNG files.
#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "outputfile.h"
#include "png.h"
#include "pnm.h"
#include "quarn/errors.h"
#include "toolerror.h"
#include "toolfiles.h"

namespace BmpTool {
namespace {

// The module reads no BMP file wider or taller than this (other programs do).
const int32_t ReadableSide = 32512;

std::string Extension(const std::string& path)
{
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool IsPnm(const std::string& ext) { return ext == "pbm" || ext == "pgm" || ext == "ppm" || ext == "pnm"; }
bool IsBmp(const std::string& ext) { return ext == "bmp" || ext == "dib" || ext == "rle"; }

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

bool IsConvertibleInput(const std::string& path)
{
    return IsBmp(Extension(path)) || IsPnm(Extension(path)) || Extension(path) == "png";
}
bool IsConvertibleOutput(const std::string& path)
{
    return Extension(path) == "bmp" || IsPnm(Extension(path)) || Extension(path) == "png";
}

int RunConvert(CModuleAccess& module, const COptions& options, const std::string& in, const std::string& out)
{
    std::string current = in;
    try {
        Qrn::CPtr<Image::IImage> image;
        if (IsPngFile(in)) {
            image = ReadPng(in, options.dpi);
        } else if (IsPnm(Extension(in))) {
            image = ReadPnm(in, options.dpi);
        } else if (options.dib) {
            image = module.OpenDib(in, options.dpi);
        } else {
            image = module.OpenFile(in)->OpenImagePage(0);
            if (options.dpi != 0) image = Qrn::CPtr<Image::IImage>(new CResolvedImage(image.Get(), options.dpi));
        }
        current = out;
        // Until the commit, a file already at `out` (the input too) stays as it was.
        COutputFile output(out);
        const Qrn::CUnicodeString temporary = Qrn::CUnicodeString::FromFileName(output.TemporaryPath());
        try {
            if (IsPnm(Extension(out)) || Extension(out) == "png") {
                COutputStream file(output.TemporaryPath());
                if (Extension(out) == "png") {
                    WritePng(image.Get(), file.Get());
                } else {
                    WritePnm(image.Get(), file.Get());
                }
                file.Close();
            } else {
                Qrn::CPtr<Image::IImageFileWriter> writer = module.Format().CreateWriterByName(temporary);
                writer->AddImagePage(image.Get(), nullptr);
                writer.Reset();  // closes the file
            }
        } catch (const Qrn::CCheckException& error) {
            // The user knows the output by its own name, not by its temporary one;
            // the PNM writer's stream knows no name at all.
            if (error.GetParam(1) != temporary && !error.GetParam(1).IsEmpty()) throw;
            throw Qrn::CCheckException(error.GetKey(), Qrn::CUnicodeString::FromFileName(out), error.GetParam(2),
                                       error.GetParam(3));
        }
        output.Commit();
        Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
        if (Extension(out) == "bmp" && (info->GetWidth() > ReadableSide || info->GetHeight() > ReadableSide)) {
            std::fprintf(stderr,
                         "bmptool: %s: warning: the image is %dx%d; this BMP module reads no file wider or "
                         "taller than %d, though other programs may [WARN_BMPTOOL_UNREADABLE_SIZE]\n",
                         out.c_str(), info->GetWidth(), info->GetHeight(), ReadableSide);
        }
    } catch (const std::exception& error) {
        ReportError(current, error);
        return 1;
    }
    return 0;
}

}  // namespace BmpTool
