// Stored forms of the benchmarks and the layouts of their files.
#include "benchformats.h"

#include <cstring>
#include <memory>

namespace Bench {

const std::vector<CStoredForm>& StoredForms()
{
    static const std::vector<CStoredForm> forms = {
        {"rgb24", Image::IT_RGB, "photo-like, 24 bits"},
        {"rgb32", Image::IT_RGB, "photo-like, 32 bits, no masks"},
        {"bitfields32", Image::IT_RGB, "photo-like, 32 bits, 8-8-8 bit fields"},
        {"rgb555", Image::IT_RGB, "photo-like, 16 bits, 5-5-5 without masks"},
        {"bitfields565", Image::IT_RGB, "photo-like, 16 bits, 5-6-5 bit fields"},
        {"palette8-color", Image::IT_RGB, "8-bit indices, 256 colours, smooth: few neighbouring pairs"},
        {"palette8-random", Image::IT_RGB, "8-bit indices, 256 colours, random: every pair occurs"},
        {"palette8-gray", Image::IT_Gray, "8-bit indices, 256 grays"},
        {"palette4-color", Image::IT_RGB, "4-bit indices, 16 colours"},
        {"palette1-bw", Image::IT_BlackWhite, "1 bit, scanned text page"},
        {"rle8-doc", Image::IT_Gray, "RLE8, 256 grays, scanned text page"},
        {"rle4-doc", Image::IT_Gray, "RLE4, 16 grays, scanned text page"},
    };
    return forms;
}

const CStoredForm* FindStoredForm(const std::string& name)
{
    for (const CStoredForm& form : StoredForms()) {
        if (name == form.name) return &form;
    }
    return nullptr;
}

BmpLayout MakeLayout(const CStoredForm& form, int32_t width, int32_t height)
{
    std::string name = form.name;
    BmpLayout d;
    d.width = width;
    d.height = height;
    if (name == "rgb24") {
        d.bitCount = 24;
        d.rows = [width](int32_t row, uint8_t* out) { PhotoRow24(width, row, out); };
    } else if (name == "rgb32") {
        d.bitCount = 32;
        d.rows = [width](int32_t row, uint8_t* out) { PhotoRow32(width, row, out); };
    } else if (name == "bitfields32") {
        d.bitCount = 32;
        d.compression = 3;
        d.redMask = 0x00FF0000;
        d.greenMask = 0x0000FF00;
        d.blueMask = 0x000000FF;
        d.rows = [width](int32_t row, uint8_t* out) { PhotoRow32(width, row, out); };
    } else if (name == "rgb555") {
        d.bitCount = 16;
        d.rows = [width](int32_t row, uint8_t* out) {
            PhotoRow565(width, row, out);
            for (int32_t x = 0; x < width; ++x) {
                uint32_t v = uint32_t(out[2 * x]) | uint32_t(out[2 * x + 1]) << 8;
                v = (v >> 11) << 10 | ((v >> 6) & 31) << 5 | (v & 31);
                out[2 * x] = uint8_t(v);
                out[2 * x + 1] = uint8_t(v >> 8);
            }
        };
    } else if (name == "bitfields565") {
        d.bitCount = 16;
        d.compression = 3;
        d.redMask = 0xF800;
        d.greenMask = 0x07E0;
        d.blueMask = 0x001F;
        d.rows = [width](int32_t row, uint8_t* out) { PhotoRow565(width, row, out); };
    } else if (name == "palette8-color" || name == "palette8-random" || name == "palette8-gray" ||
               name == "palette4-color") {
        int bits = name == "palette4-color" ? 4 : 8;
        d.bitCount = uint16_t(bits);
        d.palette = name == "palette8-gray" ? GrayPalette(256) : ColorPalette(1 << bits);
        std::shared_ptr<Bytes> values = std::make_shared<Bytes>(size_t(width));
        d.rows = [width, bits, values, name](int32_t row, uint8_t* out) {
            if (name == "palette8-gray") {
                PhotoRowGray(width, row, values->data());
            } else if (name == "palette8-random") {
                RandomRowIndex(width, row, values->data());
            } else {
                PhotoRowIndex(width, row, bits, values->data());
            }
            PackRow(values->data(), width, bits, out);
        };
    } else if (name == "palette1-bw") {
        d.bitCount = 1;
        d.palette = BlackWhitePalette();
        std::shared_ptr<Bytes> values = std::make_shared<Bytes>(size_t(width));
        CDocumentModel page(width, height);
        d.rows = [width, values, page](int32_t row, uint8_t* out) {
            page.Row(row, values->data());
            for (uint8_t& v : *values) v = v >= 128 ? 1 : 0;  // index 1 is white
            PackRow(values->data(), width, 1, out);
        };
    } else if (name == "rle8-doc" || name == "rle4-doc") {
        int bits = name == "rle4-doc" ? 4 : 8;
        d.bitCount = uint16_t(bits);
        d.compression = bits == 8 ? 1 : 2;
        d.palette = GrayPalette(1 << bits);
        CDocumentModel page(width, height);
        d.encoded = EncodeRle(width, height, bits, [&](int32_t row, uint8_t* indices) {
            page.Row(row, indices);
            if (bits == 4) {
                for (int32_t x = 0; x < width; ++x) indices[x] = uint8_t(indices[x] >> 4);
            }
        });
    }
    return d;
}

}  // namespace Bench
