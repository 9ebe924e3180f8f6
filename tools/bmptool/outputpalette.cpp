// Palette outputs of RGB images: the input's palette, and the module's save
// parameters and the PNG palette made of it.
#include "outputpalette.h"

#include "quarn/errors.h"

namespace BmpTool {

std::vector<Image::CRGBColor> PagePalette(Image::IImage* image)
{
    // The early returns all give this empty list, which PaletteSaveParams and PngPalette accept as
    // "no palette to keep".
    std::vector<Image::CRGBColor> colors;
    if (image->GetImageType() != Image::IT_RGB) return colors;
    Qrn::CPtr<Image::IBmpImageInfo> info = Qrn::DynamicCast<Image::IBmpImageInfo>(image->GetImageInfo());
    if (!info) return colors;
    Qrn::CPtr<Image::IRGBColorMap> map = info->GetColorMap();
    // An absent colour map counts as zero colours, so the loop below adds nothing.
    const int32_t count = map ? map->GetColorCount() : 0;
    // A larger map is dropped whole, not cut to its first MaxColors entries.
    if (count > Image::CColorIndex::MaxColors) return colors;
    for (int32_t i = 0; i < count; ++i) colors.push_back(map->GetColor(i));
    return colors;
}

Qrn::CPtr<Image::IBmpImageSaveParams> PaletteSaveParams(Image::IBmpImageFileFormat& format,
                                                        Image::IImage* image,
                                                        const std::vector<Image::CRGBColor>& kept,
                                                        bool truecolor)
{
    // Callers must expect null here: `format` is asked for parameters only once the image is known
    // to be RGB.
    if (truecolor || image->GetImageType() != Image::IT_RGB) return nullptr;
    Qrn::CPtr<Image::IBmpImageSaveParams> params = format.CreateSaveParams();
    params->SetPixelFormat(Image::BPF_Rgb24);
    params->SetPaletteOutput(Image::BPO_FewestBits);
    // An empty `kept` passes a count of 0, and its pointer must then not be read.
    params->SetPaletteColors(kept.data(), int32_t(kept.size()));
    return params;
}

bool PngPalette(Image::IImage* image, const std::vector<Image::CRGBColor>& kept, bool truecolor,
                Image::CColorIndex& index)
{
    // The type is tested before the checked cast below, which therefore only meets RGB images; on
    // this return `index` is left untouched.
    if (truecolor || image->GetImageType() != Image::IT_RGB) return false;
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    Qrn::CPtr<Image::IRGBImageReader> reader =
        Qrn::CheckedCast<Image::IRGBImageReader>(image->GetImageReader());
    // An image without pixels has no palette to write.
    return Image::IndexImageColors(*reader, info->GetWidth(), info->GetHeight(), kept.data(),
                                   int32_t(kept.size()), index) &&
           index.Count() > 0;
}

}  // namespace BmpTool
