// Shared pieces of the fuzz targets.
#include "fuzzsupport.h"

#include <cstdio>
#include <cstdlib>
#include "image/host.h"
#include "quarn/factory.h"
#include "quarn/file.h"
#include "quarn/memory.h"

namespace FuzzSupport {

void Fail(const char* what)
{
    // The message is written before abort, which ends the process without unwinding, so no
    // destructor or catch block runs after a failed check.
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void FailOnInternalError(const Qrn::CInternalError& error)
{
    std::fprintf(stderr, "internal error at %s:%d\n", error.GetFile().c_str(), error.GetLine());
    Fail("an internal error reached from input");
}

void CheckNoLiveBlocks(int64_t baseline, const char* where)
{
    int64_t now = Qrn::GetLiveBlockCount();
    // Equality is asked for, so a count below the baseline fails just as a leak does.
    if (now != baseline) {
        std::fprintf(stderr, "%lld live blocks after %s, %lld before\n", (long long)now, where,
                     (long long)baseline);
        Fail("memory blocks left behind");
    }
}

Qrn::CPtr<Image::IBmpImageFileFormat> LoadedFormat()
{
    // Never unloaded: the fuzzer exits without running destructors in order.
    static Image::CLoadedModule* module = [] {
        // Runs once, as the initializer of a function-local static. Fail does not return, so no
        // path leaves the lambda without a module.
        try {
            return Image::LoadFormatModule(BMP_MODULE_PATH);
        } catch (const Qrn::CException& e) {
            std::fprintf(stderr, "%s\n", e.what());
            Fail("cannot load the module");
        }
    }();
    (void)module;
    Qrn::CPtr<Image::IExtensionsManager> manager =
        Qrn::CheckedCast<Image::IExtensionsManager>(Qrn::DoCreateObject("Image.ExtensionsManager"));
    Qrn::CPtr<Image::IBmpImageFileFormat> format =
        Qrn::DynamicCast<Image::IBmpImageFileFormat>(manager->GetFormatList()->FindByExtension(L"bmp"));
    // A lookup that gives no object of this interface ends the run here, so callers use the result
    // without testing it.
    if (!format) Fail("the module registered no BMP format");
    return format;
}

CMemoryFileSource::CMemoryFileSource(const uint8_t* data, size_t size, const Qrn::CUnicodeString& name)
    : bytes(data, data + size), name(name)
{
}

Qrn::CBaseFile* CMemoryFileSource::OpenFile()
{
    // One block of the file's size: the memory file owns it and frees it.
    uint32_t growBy = bytes.size() > 1024 ? uint32_t(bytes.size()) : 1024;
    // A source of 100 bytes grows by 1024 and one of 5000 bytes by 5000; the floor also keeps the
    // step above zero for an empty source.
    Qrn::CMemoryFile* file = new Qrn::CMemoryFile(growBy);
    // Until the return, this raw pointer is the file's only owner, so an exception from naming or
    // filling it must delete it before passing on.
    try {
        file->SetName(name);
        if (!bytes.empty()) file->Write(bytes.data(), uint32_t(bytes.size()));
        // Writing leaves the position at the end, and a reader expects to start at byte 0.
        file->SeekToBegin();
    } catch (...) {
        delete file;
        throw;
    }
    return file;
}

namespace {

void CheckStrokes(const Image::CRleStroke* strokes, int32_t width)
{
    // The most strokes a row can need, plus the terminator: width 5 gives 4, for strokes 0-1, 2-3
    // and 4-5 and the closing entry. The loop reads no entry past this bound.
    const int32_t room = (width + 1) / 2 + 1;
    int32_t previousEnd = 0;
    for (int32_t i = 0; i < room; ++i) {
        const Image::CRleStroke& s = strokes[i];
        // Tested first, because the terminator's own start and end need not obey the stroke rules
        // below.
        if (Image::IsRleTerminator(s)) return;
        // previousEnd begins at 0, so a negative start in the first stroke fails here too.
        if (s.start < previousEnd) Fail("strokes overlap or are out of order");
        if (s.end <= s.start) Fail("empty or reversed stroke");
        if (s.end > width) Fail("stroke beyond the width");
        // Touching strokes are legal for the host but never needed.
        previousEnd = s.end;
    }
    Fail("row of strokes without its terminator");
}

template <class Reader, class Check>
void ReadRows(Qrn::IObject* object, int32_t height, bool bottomUp, Check check)
{
    Qrn::CPtr<Reader> reader = Qrn::DynamicCast<Reader>(object);
    if (!reader) Fail("reader of the wrong interface");
    for (int32_t i = 0; i < height; ++i) {
        int32_t row = bottomUp ? height - 1 - i : i;
        auto pixels = reader->GetRow(row);
        if (!pixels) Fail("null row");
        // The row pointer is used only between GetRow and ReleaseRow. A check either returns or
        // aborts, so a row that was handed out is released before the next is asked for.
        check(pixels);
        reader->ReleaseRow(row);
    }
}

}  // namespace

void ReadEveryRow(Image::IImage* image, bool bottomUp)
{
    Qrn::CPtr<Image::IImageInfo> info = image->GetImageInfo();
    const int32_t width = info->GetWidth();
    const int32_t height = info->GetHeight();
    // Must come before the rows are read, since the lambdas below index row[width - 1].
    if (width <= 0 || height <= 0) Fail("image of no size");
    Qrn::CPtr<Qrn::IObject> reader = image->GetImageReader();
    // Volatile, so the compiler cannot drop pixel reads whose sum nobody uses.
    volatile uint8_t sink = 0;
    if (image->GetImageType() == Image::IT_RGBA) {
        ReadRows<Image::IRGBAImageReader>(
            reader.Get(), height, bottomUp,
            [&](const Image::CRGBAColor* row) { sink = sink + row[0].blue + row[width - 1].alpha; });
        return;
    }
    switch (image->GetImageType()) {
    case Image::IT_RGB:
        ReadRows<Image::IRGBImageReader>(reader.Get(), height, bottomUp,
                                         [&](const Image::CRGBColor* row) {
                                             // Touch both ends, so ASan sees a short row.
                                             sink = sink + row[0].blue + row[width - 1].red;
                                         });
        break;
    case Image::IT_Gray:
        ReadRows<Image::IGrayImageReader>(
            reader.Get(), height, bottomUp,
            [&](const Image::CGrayColor* row) { sink = sink + row[0].value + row[width - 1].value; });
        break;
    case Image::IT_BlackWhite:
        ReadRows<Image::IRLEImageReader>(
            reader.Get(), height, bottomUp,
            [&](const Image::CRleStroke* row) { CheckStrokes(row, width); });
        break;
    default: Fail("unknown image type");
    }
}

}  // namespace FuzzSupport
