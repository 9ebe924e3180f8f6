// Writing RGBA images through the loaded module: a 32-bit bit-field BMP with a v4
// header and the masks 00FF0000, 0000FF00, 000000FF, FF000000, byte for byte; read
// back to the same pixels, alpha included; the save parameters' one form of them.
#include <gtest/gtest.h>

#include <vector>
#include "bmperrorsources.h"
#include "image/host.h"
#include "quarn/file.h"
#include "quarn/memory.h"
#include "support/bmpbuilder.h"
#include "support/imagekinds.h"
#include "support/loadedmodule.h"
#include "support/quarnerrors.h"
#include "support/readingfixtures.h"
#include "support/writingsupport.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::Bytes;

namespace {

// Two rows of three pixels, top row first, as blue, green, red, alpha.
const uint8_t Pixels[2][12] = {
    {10, 20, 30, 255, 0, 0, 0, 0, 255, 255, 255, 128},
    {1, 2, 3, 4, 200, 100, 50, 1, 7, 7, 7, 254},
};

CPtr<IImage> MakeRgbaImage(int32_t dpi)
{
    CPtr<IImageInfo> info = CreateImageInfo(3, 2, dpi, dpi);
    CPtr<IImage> image = TestSupport::AlphaServices()->CreateEmptyRGBAImage(info.Get(), IEO_Plain);
    CPtr<IRGBAImageWriter> writer = Qrn::CheckedCast<IRGBAImageWriter>(image->GetImageWriter());
    for (int32_t y = 0; y < 2; ++y) {
        std::memcpy(writer->BeginRow(y), Pixels[y], 12);
        writer->EndRow(y);
    }
    return image;
}

class BmpAlphaWritingTest : public ::testing::Test {
protected:
    void SetUp() override { format = TestSupport::LoadedBmpFormat(); }

    Bytes WriteToMemory(IImage* image, Qrn::IObject* params = nullptr)
    {
        return TestSupport::WriteToMemory(format.Get(), image, params);
    }

    CPtr<IBmpImageFileFormat> format;
};

TEST_F(BmpAlphaWritingTest, RgbaImageIsA32BitBitFieldPageWithAV4Header)
{
    CPtr<IImage> image = MakeRgbaImage(0);
    Bytes expected = {
        'B', 'M', 146, 0,   0,  0,   0, 0, 0,   0, 122, 0, 0, 0,           // file header: 14 + 108 + 2 rows of 12
        108, 0,   0,   0,   3,  0,   0, 0, 2,   0, 0,   0, 1, 0, 32, 0,    // v4, 3 x 2, bottom-up, 32 bits
        3,   0,   0,   0,   24, 0,   0, 0,                                 // bit fields, 24 bytes of pixels
        0,   0,   0,   0,   0,  0,   0, 0, 0,   0, 0,   0, 0, 0, 0,  0,    // no resolution, no colours
        0,   0,   255, 0,   0,  255, 0, 0, 255, 0, 0,   0, 0, 0, 0,  255,  // red, green, blue, alpha masks
        'B', 'G', 'R', 's',                                                // the sRGB colour space
    };
    expected.resize(14 + 108, 0);  // endpoints, gamma
    expected.insert(expected.end(), Pixels[1], Pixels[1] + 12);
    expected.insert(expected.end(), Pixels[0], Pixels[0] + 12);
    EXPECT_EQ(WriteToMemory(image.Get()), expected);

    // The save parameters' form of RGBA images writes the same; another is refused.
    CPtr<IBmpImageSaveParams> params = format->CreateSaveParams();
    params->SetPixelFormat(BPF_Bitfields32);
    EXPECT_EQ(WriteToMemory(image.Get(), params.Get()), expected);
    for (int32_t other : {BPF_Rgb24, BPF_Rgb32, BPF_Palette8}) {
        params->SetPixelFormat(other);
        EXPECT_TRUE(TestSupport::RaisesInternal([&] { WriteToMemory(image.Get(), params.Get()); },
                                                BmpErrorSource::ImageRecorder, 170))
            << other;
    }
}

TEST_F(BmpAlphaWritingTest, WrittenPageReadsBackWithItsAlphaEitherWay)
{
    CPtr<IImage> image = MakeRgbaImage(300);
    const Bytes bmp = WriteToMemory(image.Get());
    const std::string path = TestSupport::WriteTempFile("alpha-written.bmp", bmp);
    const Bytes dib(bmp.begin() + 14, bmp.end());
    TestSupport::DecodedImage expected;
    expected.type = IT_RGBA;
    expected.width = 3;
    expected.height = 2;
    for (const auto& row : Pixels) expected.rows.push_back(Bytes(row, row + 12));
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SetImageLoadingPolicy(policy);
        CPtr<IImage> fromFile = format->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(path))->OpenImagePage(0);
        TestSupport::ExpectSameImage(TestSupport::DecodeImage(fromFile.Get()), expected);
        EXPECT_EQ(fromFile->GetImageInfo()->GetHorizontalResolution(), 300);
        CPtr<IImage> fromDib = format->CreateImageFromDIB(dib.data(), 0);
        TestSupport::ExpectSameImage(TestSupport::DecodeImage(fromDib.Get()), expected);
    }
    SetImageLoadingPolicy(ILP_Eager);
}

}  // namespace
