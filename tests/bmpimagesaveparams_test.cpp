// CBmpImageSaveParams: attribute updates, the archive form byte for byte, loading
// errors, and allocation failures while serialising.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>
#include "bmperrorsources.h"
#include "bmpimagesaveparams.h"
#include "quarn/archive.h"
#include "quarn/file.h"
#include "quarn/memory.h"
#include "support/quarnerrors.h"

using namespace Image;
using Qrn::CArchive;
using TestSupport::RaisesCheck;
using TestSupport::RaisesInternal;

namespace {

typedef std::vector<uint8_t> TBytes;

// Load gives this name to the file it reads, and the tests of loading errors expect to find it in
// the raised exception.
const wchar_t* const kArchiveName = L"params.archive";

// Serialises the parameters into a memory file and returns a copy of exactly the bytes written, so
// that tests can compare the archive form as a plain vector.
TBytes Stored(CBmpImageSaveParams& params)
{
    Qrn::CMemoryFile file(64);
    {
        // The archive lives in an inner scope and is closed before the buffer is read, so the
        // comparison sees the finished output and the archive is gone before the file it points
        // to.
        CArchive archive(&file, CArchive::store);
        params.Serialize(archive);
        archive.Close();
    }
    // The bytes are copied here because the buffer belongs to the file, which is destroyed on
    // return.
    return TBytes(file.GetBuffer(), file.GetBuffer() + file.GetLength());
}

// Feeds the bytes to Serialize through a loading archive. Exceptions pass through to the caller,
// which is how the error tests see them, and the object keeps whatever state it had when loading
// stopped.
void Load(CBmpImageSaveParams& params, const TBytes& bytes)
{
    Qrn::CMemoryFile file(64);
    file.SetName(kArchiveName);
    // An empty vector may return a null data pointer, so nothing is written for it and the archive
    // starts at the end of the file.
    if (!bytes.empty()) file.Write(bytes.data(), uint32_t(bytes.size()));
    // Writing leaves the position after the last byte, so without this step the load would find no
    // data.
    file.SeekToBegin();
    CArchive archive(&file, CArchive::load);
    params.Serialize(archive);
}

// Builds parameters with known values. The all-ones mask clears every attribute bit first, so the
// attributes end up equal to the argument. The pixel format may lie outside the valid range,
// because the setter does not check it.
Qrn::CPtr<CBmpImageSaveParams> MakeParams(uint32_t attributes, int32_t format)
{
    Qrn::CPtr<CBmpImageSaveParams> params(new CBmpImageSaveParams());
    params->SetAttributes(0xFFFFFFFFu, attributes);
    params->SetPixelFormat(format);
    return params;
}

class BmpImageSaveParams : public ::testing::Test {};

}  // namespace

TEST_F(BmpImageSaveParams, FreshParametersHoldDefaults)
{
    Qrn::CPtr<CBmpImageSaveParams> params(new CBmpImageSaveParams());
    // A new object already counts one reference and the smart pointer takes that one over. A count
    // of 2 here would mean that the object outlives its pointer.
    EXPECT_EQ(params->GetRefCount(), 1);
    EXPECT_EQ(params->GetAttributes(), 0u);
    EXPECT_EQ(params->GetPixelFormat(), BPF_None);
    EXPECT_EQ(Stored(*params), (TBytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

// The rule is (before & ~mask) | value. In the first case 0xF5 & ~0x0F gives 0xF0, and setting
// 0x03 gives 0xF3. With a mask of zero nothing is cleared, so the value is simply added to the
// bits already there.
TEST_F(BmpImageSaveParams, SetAttributesClearsTheMaskThenSetsTheValue)
{
    struct TCase {
        uint32_t before, mask, value, after;
    } cases[] = {
        {0xF5, 0x0F, 0x03, 0xF3},
        {0x00, 0x0F, 0x30, 0x30},  // bits outside the mask are set as well
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0x00, 0x00},
        {0x12345678u, 0x00, 0x00, 0x12345678u},
        {0x12345678u, 0x00, 0x80000000u, 0x92345678u},
        {0x80000001u, 0x80000000u, 0x00, 0x00000001u},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.before);
        Qrn::CPtr<CBmpImageSaveParams> params = MakeParams(c.before, BPF_None);
        params->SetAttributes(c.mask, c.value);
        EXPECT_EQ(params->GetAttributes(), c.after);
    }
}

// The setter accepts values with no matching format, even negative ones. The range is enforced in
// Serialize instead, as the tests of formats outside the table show.
TEST_F(BmpImageSaveParams, PixelFormatIsStoredUnchecked)
{
    const int32_t formats[] = {BPF_Palette1, BPF_Png, 13, -1, INT32_MIN};
    for (int32_t format : formats) {
        Qrn::CPtr<CBmpImageSaveParams> params(new CBmpImageSaveParams());
        params->SetPixelFormat(format);
        EXPECT_EQ(params->GetPixelFormat(), format);
    }
}

// The form is a version, four attribute bytes with the lowest first, then the pixel format.
// Version and format are variable-length signed numbers: a non-negative value is doubled, so 12 is
// stored as 0x18, and -1 becomes 0x01. These bytes must stay the same or existing archives stop
// loading.
TEST_F(BmpImageSaveParams, StoresItsExactArchiveForm)
{
    struct TCase {
        uint32_t attributes;
        int32_t format;
        TBytes bytes;
    } cases[] = {
        {0x11223344u, BPF_Png, {0x00, 0x44, 0x33, 0x22, 0x11, 0x18}},
        {0xFFFFFFFFu, BPF_Rgb24, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0C}},
        {0x00000001u, BPF_Palette8, {0x00, 0x01, 0x00, 0x00, 0x00, 0x06}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Stored(*MakeParams(c.attributes, c.format)), c.bytes);
    }
}

TEST_F(BmpImageSaveParams, LoadsWhatItStored)
{
    // The loop relies on the formats being consecutive integers from BPF_None to BPF_Png.
    for (int32_t format = BPF_None; format <= BPF_Png; ++format) {
        SCOPED_TRACE(format);
        // Gives each format a different bit pattern. Adding 1 keeps the first one from being zero,
        // and the unsigned product wraps modulo 2^32 by definition.
        uint32_t attributes = 0x9E3779B9u * uint32_t(format + 1);
        TBytes bytes = Stored(*MakeParams(attributes, format));
        // The target starts with other attributes and another format, so a field that loading
        // skipped would show up, except for the format in the BPF_Rle8 round.
        Qrn::CPtr<CBmpImageSaveParams> loaded = MakeParams(0xAAAAAAAAu, BPF_Rle8);
        Load(*loaded, bytes);
        EXPECT_EQ(loaded->GetAttributes(), attributes);
        EXPECT_EQ(loaded->GetPixelFormat(), format);
    }
}

// The format is checked only after it has been written, so the archive already holds a complete
// record when the internal error is raised: 15 is there as 0x1E and -1 as 0x01.
TEST_F(BmpImageSaveParams, StoringAFormatOutsideTheTableFailsAfterWriting)
{
    struct TCase {
        int32_t format;
        uint8_t smallValue;
    } cases[] = {{15, 0x1E}, {-1, 0x01}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.format);
        Qrn::CPtr<CBmpImageSaveParams> params = MakeParams(0x01020304u, c.format);
        Qrn::CMemoryFile file(64);
        {
            CArchive archive(&file, CArchive::store);
            EXPECT_TRUE(
                RaisesInternal([&] { params->Serialize(archive); }, Image::BmpErrorSource::ImageSaveParams, 47));
            // The archive is still closed after the exception, so that the bytes written before
            // the failure reach the file and can be compared.
            archive.Close();
        }
        EXPECT_EQ(TBytes(file.GetBuffer(), file.GetBuffer() + file.GetLength()),
                  (TBytes{0x00, 0x04, 0x03, 0x02, 0x01, c.smallValue}));
    }
}

// A version below zero is accepted and read with the version 0 layout. The leading 0x01 decodes to
// -1, and the last byte 0x14 is 20, which halves to format 10.
TEST_F(BmpImageSaveParams, OlderVersionsLoadLikeVersionZero)
{
    Qrn::CPtr<CBmpImageSaveParams> params(new CBmpImageSaveParams());
    Load(*params, {0x01, 0x78, 0x56, 0x34, 0x12, 0x14});  // version -1
    EXPECT_EQ(params->GetAttributes(), 0x12345678u);
    EXPECT_EQ(params->GetPixelFormat(), BPF_Rle8);
}

// The first bytes decode to versions 2, 3 and 63. The version is checked before any field is
// assigned, so the attributes and format set beforehand survive, although the bytes that follow
// would be valid values.
TEST_F(BmpImageSaveParams, LaterVersionReadsNothingMore)
{
    // Version 1 holds the palette output; 2 and later are unknown.
    for (uint8_t version : {uint8_t(0x04), uint8_t(0x06), uint8_t(0x7E)}) {
        SCOPED_TRACE(int(version));
        Qrn::CPtr<CBmpImageSaveParams> params = MakeParams(0x55u, BPF_Rgb555);
        EXPECT_TRUE(RaisesCheck(
            [&] {
                Load(*params, {version, 0x78, 0x56, 0x34, 0x12, 0x06, 0x02, 0x00});
            },
            "ERR_BAD_ARCHIVE_VERSION", kArchiveName, L"", L""));
        EXPECT_EQ(params->GetAttributes(), 0x55u);
        EXPECT_EQ(params->GetPixelFormat(), BPF_Rgb555);
    }
}

TEST_F(BmpImageSaveParams, FreshParametersStoreNoPalette)
{
    Qrn::CPtr<CBmpImageSaveParams> params(new CBmpImageSaveParams());
    EXPECT_EQ(params->GetPaletteOutput(), BPO_TrueColor);
    EXPECT_EQ(params->GetPaletteColorCount(), 0);
}

// Parameters that ask for a palette are stored as version 1: the palette output,
// the colour count and 3 bytes (blue, green, red) per colour after the pixel format.
// Those that do not keep the version 0 form, which older readers load.
TEST_F(BmpImageSaveParams, PaletteParametersStoreVersionOne)
{
    // The initialisers follow the member order blue, green, red, which is also the order of the
    // bytes in the archive.
    const CRGBColor colors[] = {{0x01, 0x02, 0x03}, {0xFD, 0xFE, 0xFF}};
    struct TCase {
        const char* name;
        int32_t output;
        int32_t count;
        TBytes bytes;
    } cases[] = {
        {"true colour, no palette", BPO_TrueColor, 0, {0x00, 0x04, 0x03, 0x02, 0x01, 0x0C}},
        {"fewest bits", BPO_FewestBits, 0, {0x02, 0x04, 0x03, 0x02, 0x01, 0x0C, 0x02, 0x00}},
        {"fewest bits, two colours",
         BPO_FewestBits,
         2,
         {0x02, 0x04, 0x03, 0x02, 0x01, 0x0C, 0x02, 0x04, 0x01, 0x02, 0x03, 0xFD, 0xFE, 0xFF}},
        {"true colour, one colour kept",
         BPO_TrueColor,
         1,
         {0x02, 0x04, 0x03, 0x02, 0x01, 0x0C, 0x00, 0x02, 0x01, 0x02, 0x03}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Qrn::CPtr<CBmpImageSaveParams> params = MakeParams(0x01020304u, BPF_Rgb24);
        // Either a palette output other than BPO_TrueColor or a colour count above zero is enough
        // for version 1, stored as 0x02. Only the case with neither keeps the leading 0x00.
        params->SetPaletteOutput(c.output);
        params->SetPaletteColors(colors, c.count);
        EXPECT_EQ(Stored(*params), c.bytes);
        // Loaded into parameters that held other values, they come back.
        Qrn::CPtr<CBmpImageSaveParams> loaded = MakeParams(0xAAAAAAAAu, BPF_Rle8);
        // Starts from the opposite palette output, so the comparison below passes only if loading
        // really sets it.
        loaded->SetPaletteOutput(c.output == BPO_TrueColor ? BPO_FewestBits : BPO_TrueColor);
        const CRGBColor other[3] = {};
        // Three colours are more than any case stores, so colours left over from before the load
        // would show in the count.
        loaded->SetPaletteColors(other, 3);
        Load(*loaded, c.bytes);
        EXPECT_EQ(loaded->GetAttributes(), 0x01020304u);
        EXPECT_EQ(loaded->GetPixelFormat(), BPF_Rgb24);
        EXPECT_EQ(loaded->GetPaletteOutput(), c.output);
        // A fatal assertion, because the loop below indexes the loaded colours and must not run
        // past a shorter array.
        ASSERT_EQ(loaded->GetPaletteColorCount(), c.count);
        for (int32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(loaded->GetPaletteColors()[i].blue, colors[i].blue);
            EXPECT_EQ(loaded->GetPaletteColors()[i].green, colors[i].green);
            EXPECT_EQ(loaded->GetPaletteColors()[i].red, colors[i].red);
        }
    }
}

// An archive written before palettes existed loads with the palette at its defaults.
TEST_F(BmpImageSaveParams, VersionZeroLoadsWithoutAPalette)
{
    // The palette output and the colour are set first, to prove that loading version 0 resets them
    // and does not merely leave them alone.
    Qrn::CPtr<CBmpImageSaveParams> params = MakeParams(0, BPF_None);
    params->SetPaletteOutput(BPO_FewestBits);
    const CRGBColor one[1] = {{1, 2, 3}};
    params->SetPaletteColors(one, 1);
    Load(*params, {0x00, 0x78, 0x56, 0x34, 0x12, 0x0C});
    EXPECT_EQ(params->GetAttributes(), 0x12345678u);
    EXPECT_EQ(params->GetPixelFormat(), BPF_Rgb24);
    EXPECT_EQ(params->GetPaletteOutput(), BPO_TrueColor);
    EXPECT_EQ(params->GetPaletteColorCount(), 0);
}

// Each tail follows a valid version 1 head with zero attributes and format 6, so only the palette
// part can cause the error. The count 257 doubles to 514, which takes two bytes: the low seven
// bits with the continuation bit give 0x82, and the rest gives 0x04. Two colours need six bytes,
// but the short case has four.
TEST_F(BmpImageSaveParams, BadPaletteFieldsAreBadArchives)
{
    const TBytes head = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0C};
    struct TCase {
        const char* name;
        TBytes tail;
    } cases[] = {
        {"palette output 2", {0x04, 0x00}},
        {"palette output -1", {0x01, 0x00}},
        {"257 colours", {0x02, 0x82, 0x04}},
        {"-1 colours", {0x02, 0x01}},
        {"colours cut short", {0x02, 0x04, 0x01, 0x02, 0x03, 0x04}},
        {"no colour count", {0x02}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TBytes bytes = head;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        Qrn::CPtr<CBmpImageSaveParams> params(new CBmpImageSaveParams());
        EXPECT_TRUE(RaisesCheck([&] { Load(*params, bytes); }, "ERR_BAD_ARCHIVE", kArchiveName));
    }
}

// The setter keeps the value 2 unchecked, and being different from BPO_TrueColor it selects
// version 1. The error comes after the palette output 0x04 and the colour count 0x00 have been
// written.
TEST_F(BmpImageSaveParams, PaletteOutputOutsideTheTableFailsAfterWriting)
{
    Qrn::CPtr<CBmpImageSaveParams> params = MakeParams(0, BPF_Rgb24);
    params->SetPaletteOutput(2);
    EXPECT_EQ(params->GetPaletteOutput(), 2);
    Qrn::CMemoryFile file(64);
    {
        CArchive archive(&file, CArchive::store);
        EXPECT_TRUE(RaisesInternal([&] { params->Serialize(archive); }, Image::BmpErrorSource::ImageSaveParams, 60));
        archive.Close();
    }
    EXPECT_EQ(TBytes(file.GetBuffer(), file.GetBuffer() + file.GetLength()),
              (TBytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x00}));
}

TEST_F(BmpImageSaveParams, PaletteColorsTakeZeroTo256)
{
    // The array really holds 257 entries, so a count of 257 is refused for its value and not
    // because the source is too short.
    std::vector<CRGBColor> colors(257);
    for (size_t i = 0; i < colors.size(); ++i) colors[i] = {uint8_t(i), uint8_t(i >> 1), 7};
    Qrn::CPtr<CBmpImageSaveParams> params(new CBmpImageSaveParams());
    params->SetPaletteColors(colors.data(), 256);
    EXPECT_EQ(params->GetPaletteColorCount(), 256);
    EXPECT_EQ(params->GetPaletteColors()[255].blue, 255);
    // A refused count must leave the 256 colours set earlier in place.
    for (int32_t count : {257, -1}) {
        EXPECT_TRUE(RaisesInternal([&] { params->SetPaletteColors(colors.data(), count); },
                                   Image::BmpErrorSource::ImageSaveParams, 70));
        EXPECT_EQ(params->GetPaletteColorCount(), 256);
    }
    // A count of zero removes the palette, and the source pointer may then be null.
    params->SetPaletteColors(nullptr, 0);
    EXPECT_EQ(params->GetPaletteColorCount(), 0);
}

// The attributes and the rejected value stay in the object.
TEST_F(BmpImageSaveParams, LoadedFormatOutsideTheTableIsABadArchive)
{
    struct TCase {
        const char* name;
        TBytes formatBytes;
        int32_t kept;
    } cases[] = {
        {"15", {0x1E}, 15},
        {"-1", {0x01}, -1},
        {"2^32 + 1", {0x82, 0x80, 0x80, 0x80, 0x20}, 1},  // would wrap into the table
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TBytes bytes = {0x00, 0xEF, 0xBE, 0xAD, 0xDE};
        bytes.insert(bytes.end(), c.formatBytes.begin(), c.formatBytes.end());
        Qrn::CPtr<CBmpImageSaveParams> params(new CBmpImageSaveParams());
        EXPECT_TRUE(RaisesCheck([&] { Load(*params, bytes); }, "ERR_BAD_ARCHIVE", kArchiveName, L"", L""));
        EXPECT_EQ(params->GetAttributes(), 0xDEADBEEFu);
        EXPECT_EQ(params->GetPixelFormat(), c.kept);
    }
}

// The cuts fall before the version, right after it, inside the attributes with three of four bytes
// present, and between the attributes and the pixel format.
TEST_F(BmpImageSaveParams, TruncatedArchivesAreBadArchives)
{
    const TBytes cases[] = {{}, {0x00}, {0x00, 0x01, 0x02, 0x03}, {0x00, 0x01, 0x02, 0x03, 0x04}};
    for (const TBytes& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        Qrn::CPtr<CBmpImageSaveParams> params(new CBmpImageSaveParams());
        EXPECT_TRUE(RaisesCheck([&] { Load(*params, bytes); }, "ERR_BAD_ARCHIVE", kArchiveName));
    }
}

// Serialising either way raises nothing but the out-of-memory exception when an
// allocation fails, and leaks nothing.
TEST_F(BmpImageSaveParams, SerializeFailsCleanlyWhenMemoryRunsOut)
{
    const TBytes bytes = {0x00, 0x44, 0x33, 0x22, 0x11, 0x0E};
    for (int direction = 0; direction < 2; ++direction) {
        // Fails the first allocation, then the second and so on, with fresh objects each time. The
        // loop ends at the first round in which no allocation fails, since every allocation in
        // Serialize has then had its turn.
        for (int64_t failAt = 1;; ++failAt) {
            SCOPED_TRACE((direction ? "loading, allocation " : "storing, allocation ") + std::to_string(failAt));
            // Taken before the round creates its objects and compared after they are destroyed, so
            // any difference is a block that the round leaked.
            int64_t live = Qrn::GetLiveBlockCount();
            Qrn::CFailingMemoryManager failing(failAt);
            bool completed = false;
            {
                // Loading starts from other values, so that success is visible.
                Qrn::CPtr<CBmpImageSaveParams> params =
                    direction ? MakeParams(0, BPF_None) : MakeParams(0x11223344u, BPF_Rgb32);
                Qrn::CMemoryFile file(64);
                file.SetName(kArchiveName);
                if (direction) {
                    file.Write(bytes.data(), uint32_t(bytes.size()));
                    file.SeekToBegin();
                }
                CArchive archive(&file, direction ? CArchive::load : CArchive::store);
                {
                    // The failing manager is in force only around Serialize. Creating the objects
                    // and filling the file use the normal one, so failAt counts the allocations of
                    // Serialize alone.
                    Qrn::CMemoryManagerSwitcher use(&failing);
                    // Only the out-of-memory exception is caught. Any other type leaves the test
                    // body and makes the test fail.
                    try {
                        params->Serialize(archive);
                        completed = true;
                    } catch (const Qrn::CMemoryException&) {
                    }
                }
                // After a failed store the output may be incomplete, so it is neither closed
                // explicitly nor compared.
                if (completed && !direction) {
                    archive.Close();
                    EXPECT_EQ(TBytes(file.GetBuffer(), file.GetBuffer() + file.GetLength()), bytes);
                }
                if (completed && direction) {
                    EXPECT_EQ(params->GetAttributes(), 0x11223344u);
                    EXPECT_EQ(params->GetPixelFormat(), BPF_Rgb32);
                }
            }
            EXPECT_EQ(Qrn::GetLiveBlockCount(), live);
            // With no failed allocation there is no excuse for an exception, so Serialize must
            // have completed.
            if (!failing.HasFailed()) {
                EXPECT_TRUE(completed);
                break;
            }
            // Bounds the loop, so that a Serialize that keeps on failing ends the test instead of
            // running forever.
            ASSERT_LT(failAt, 100);
        }
    }
}
