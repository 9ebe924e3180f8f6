// Tests of the host's black-and-white images: the row buffer of strokes, rewritten
// rows, rows that do not close their strokes, and the services' refusals.
#include <gtest/gtest.h>

#include <vector>
#include "image/errorsources.h"
#include "image/host.h"
#include "quarn/quarn.h"
#include "support/hosttest.h"
#include "support/imagekinds.h"

using namespace Image;
using Qrn::CPtr;
using TestSupport::ExpectInternalError;
using TestSupport::HostTest;
using TestSupport::SameStrokes;
using TestSupport::Services;
using TestSupport::StrokeKind;

namespace {

typedef HostTest RleImageTest;

TEST_F(RleImageTest, RowBufferHoldsTheMostBrokenRowAndItsTerminator)
{
    for (int32_t width : {1, 2, 7, 8, 33}) {
        CPtr<IImageInfo> info = CreateImageInfo(width, 1, 0, 0);
        CPtr<IImage> image = Services()->CreateEmptyRLEImage(info.Get());
        auto writer = Qrn::CheckedCast<IRLEImageWriter>(image->GetImageWriter());
        // Every other pixel black: (width + 1) / 2 strokes.
        std::vector<CRleStroke> strokes;
        for (int32_t x = 0; x < width; x += 2) strokes.push_back({int16_t(x), int16_t(x + 1)});
        strokes.push_back({RleTerminatorStart, RleTerminatorEnd});
        ASSERT_EQ(size_t((width + 1) / 2 + 1), strokes.size());
        CRleStroke* buffer = writer->BeginRow(0);
        for (size_t i = 0; i < strokes.size(); ++i) buffer[i] = strokes[i];
        writer->SetRowEnd(0, buffer + strokes.size());
        writer->EndRow(0);
        auto reader = Qrn::CheckedCast<IRLEImageReader>(image->GetImageReader());
        EXPECT_TRUE(SameStrokes(reader->GetRow(0), strokes)) << width;
    }
}

TEST_F(RleImageTest, RewrittenRowReplacesTheOldStrokes)
{
    CPtr<IImageInfo> info = CreateImageInfo(10, 2, 0, 0);
    CPtr<IImage> image = Services()->CreateEmptyRLEImage(info.Get());
    auto writer = Qrn::CheckedCast<IRLEImageWriter>(image->GetImageWriter());
    auto reader = Qrn::CheckedCast<IRLEImageReader>(image->GetImageReader());
    StrokeKind::WriteRow(writer.Get(), 1, 10);
    CRleStroke* buffer = writer->BeginRow(1);
    buffer[0] = {4, 9};
    buffer[1] = {RleTerminatorStart, RleTerminatorEnd};
    writer->SetRowEnd(1, buffer + 2);
    writer->EndRow(1);
    EXPECT_TRUE(SameStrokes(reader->GetRow(1), {{4, 9}, {RleTerminatorStart, RleTerminatorEnd}}));
}

TEST_F(RleImageTest, RowEndMustCloseTheStrokesInsideTheBuffer)
{
    const int32_t width = 6;  // room for 3 strokes and the terminator
    CPtr<IImageInfo> info = CreateImageInfo(width, 1, 0, 0);
    CPtr<IImage> image = Services()->CreateEmptyRLEImage(info.Get());
    auto writer = Qrn::CheckedCast<IRLEImageWriter>(image->GetImageWriter());
    auto reader = Qrn::CheckedCast<IRLEImageReader>(image->GetImageReader());
    struct {
        const char* what;
        int offsetBytes;  // from the buffer's start; -1: SetRowEnd not called
        bool terminated;
    } cases[] = {
        {"no row end", -1, true},         {"empty row", 0, true},          {"past the buffer", 5 * 4, true},
        {"not on a stroke", 4 + 2, true}, {"no terminator", 2 * 4, false},
    };
    for (const auto& c : cases) {
        CRleStroke* buffer = writer->BeginRow(0);
        for (int i = 0; i < 5 && i < (width + 1) / 2 + 1; ++i) buffer[i] = {1, 2};
        if (c.terminated && c.offsetBytes >= 4 && c.offsetBytes % 4 == 0 &&
            c.offsetBytes <= 4 * ((width + 1) / 2 + 1)) {
            buffer[c.offsetBytes / 4 - 1] = {RleTerminatorStart, RleTerminatorEnd};
        }
        if (c.offsetBytes >= 0) {
            writer->SetRowEnd(0, reinterpret_cast<CRleStroke*>(reinterpret_cast<uint8_t*>(buffer) + c.offsetBytes));
        }
        ExpectInternalError([&] { writer->EndRow(0); }, Image::HostErrorSource::RleImage, 106);
        // The failed row is closed and keeps what it had: white.
        EXPECT_TRUE(StrokeKind::IsWhite(reader.Get(), 0, width)) << c.what;
    }
    ExpectInternalError([&] { writer->SetRowEnd(0, nullptr); }, Image::HostErrorSource::RleImage, 104);
}

TEST_F(RleImageTest, RowsWiderThanStrokeColumnsAreRefused)
{
    CPtr<IImageInfo> widest = CreateImageInfo(32767, 1, 0, 0);
    EXPECT_TRUE(Services()->CreateEmptyRLEImage(widest.Get()));
    CPtr<IImageInfo> tooWide = CreateImageInfo(32768, 1, 0, 0);
    ExpectInternalError([&] { Services()->CreateEmptyRLEImage(tooWide.Get()); }, Image::HostErrorSource::RleImage, 101);
}

TEST_F(RleImageTest, ServicesRefuseMissingArguments)
{
    CPtr<IImageServices> services = Services();
    CPtr<IImageInfo> info = CreateImageInfo(2, 2, 0, 0);
    ExpectInternalError([&] { services->CreateRLEImage(info.Get(), nullptr); }, Image::HostErrorSource::ImageServices,
                        60);
    ExpectInternalError([&] { services->CreateEmptyRLEImage(nullptr); }, Image::HostErrorSource::RleImage, 107);
    ExpectInternalError([&] { services->CreateEmptyRGBImage(nullptr, Image::IEO_Plain); },
                        Image::HostErrorSource::RgbImage, 107);
    ExpectInternalError([&] { services->ConvertImage(nullptr, IEO_Plain); }, Image::HostErrorSource::ImageServices, 61);
}

}  // namespace
