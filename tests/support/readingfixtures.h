// Fixtures for reading tests: a BMP description of every uncompressed pixel form,
// host images as plain bytes, and the image that the module must make of a
// description, computed from the description alone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "image/image.h"
#include "support/bmpbuilder.h"

namespace TestSupport {

struct NamedFixture {
    std::string name;
    BmpDescription description;
};

// Every uncompressed form: 1, 4 and 8 bits with black-and-white, gray and colour
// palettes (some shorter than their indices reach), 16 bits 5-5-5 and bit fields,
// 24 bits, 32 bits plain and bit fields, with masks inside and after the header.
std::vector<NamedFixture> UncompressedFixtures(int32_t width, int32_t height, bool topDown);

// The one of those fixtures named `name`; std::out_of_range for a name not among them.
BmpDescription UncompressedFixture(const std::string& name, int32_t width, int32_t height, bool topDown);

// Rows top first. RGBA pixels as blue, green, red, alpha; RGB pixels as blue, green, red; gray as darkness (0 white);
// black-and-white as 1 for a black pixel, 0 for a white one.
struct DecodedImage {
    Image::TImageType type = Image::IT_RGB;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Bytes> rows;
};

// Reads every row through the image's reader, in the order given (top first when
// empty); the rows land at their own index whatever the order.
DecodedImage DecodeImage(Image::IImage* image, const std::vector<int32_t>& order = {});

// The expected result of reading an uncompressed BMP described by `d`: the palette
// the header selects (colours used), its kind (black-and-white, gray, colour),
// indices beyond the stored colours as black, and bit fields scaled to 0..255 with
// rounding, (v * 255 + max / 2) / max.
DecodedImage ExpectedImage(const BmpDescription& d);

// Expects the same kind, size and pixels, row by row.
void ExpectSameImage(const DecodedImage& got, const DecodedImage& expected);

}  // namespace TestSupport
