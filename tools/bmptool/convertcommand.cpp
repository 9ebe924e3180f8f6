// bmptool convert: BMP, DIB, PNM and PNG files into BMP, PNM or PNG files.
#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "toolfiles.h"
#include "png.h"
#include "pnm.h"
#include "toolerror.h"

namespace BmpTool {
namespace {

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
        if (IsPngFile(in))
            image = ReadPng(in, options.dpi);
        else if (IsPnm(Extension(in)))
            image = ReadPnm(in, options.dpi);
        else if (options.dib)
            image = module.OpenDib(in, options.dpi);
        else
            image = module.OpenFile(in)->OpenImagePage(0);
        current = out;
        if (IsPnm(Extension(out)) || Extension(out) == "png") {
            COutputFile file(out);
            Extension(out) == "png" ? WritePng(image.Get(), file.Get()) : WritePnm(image.Get(), file.Get());
            file.Close();
        } else {
            Qrn::CPtr<Image::IImageFileWriter> writer =
                module.Format().CreateWriterByName(Qrn::CUnicodeString::FromUtf8(out));
            writer->AddImagePage(image.Get(), nullptr);
        }
    } catch (const std::exception& error) {
        ReportError(current, error);
        return 1;
    }
    return 0;
}

}  // namespace BmpTool
