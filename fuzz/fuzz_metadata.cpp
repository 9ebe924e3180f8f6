// Fuzz target: a metadata entry loaded from the archive form in the fuzz bytes;
// an entry that loads is stored, loaded into a second entry and stored again, and
// both entries and both stored forms must agree.
//
// Input: the archive buffer size (0: 4096; small sizes drive the reads that cross
// the buffer's end), then the archive bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "fuzzsupport.h"
#include "quarn/archive.h"
#include "quarn/errors.h"
#include "quarn/file.h"
#include "quarn/memory.h"
#include "toolset/metadataentry.h"

namespace {

const int64_t SentinelValue = 0x5eed;

std::vector<uint8_t> Store(Image::CMetadataEntry& entry, uint32_t bufferSize)
{
    Qrn::CMemoryFile file;
    {
        Qrn::CArchive archive(&file, Qrn::CArchive::store, bufferSize);
        entry.Serialize(archive);
        archive.Close();
    }
    const uint8_t* bytes = file.GetBuffer();
    return bytes ? std::vector<uint8_t>(bytes, bytes + file.GetLength()) : std::vector<uint8_t>();
}

void Load(Image::CMetadataEntry& entry, const uint8_t* data, size_t size, uint32_t bufferSize)
{
    Qrn::CMemoryFile file;
    file.SetName(L"fuzz.archive");
    if (size) file.Write(data, uint32_t(size));
    file.SeekToBegin();
    Qrn::CArchive archive(&file, Qrn::CArchive::load, bufferSize);
    entry.Serialize(archive);
}

template <class T, class Same>
void CompareArrays(bool hasA, const Qrn::CArray<T>& a, bool hasB, const Qrn::CArray<T>& b, Same same)
{
    if (hasA != hasB || a.GetCount() != b.GetCount()) FuzzSupport::Fail("value class or count differs");
    for (uint32_t i = 0; i < a.GetCount(); ++i) {
        if (!same(a[i], b[i])) FuzzSupport::Fail("a value differs after storing and loading");
    }
}

void CompareEntries(Image::CMetadataEntry& a, Image::CMetadataEntry& b)
{
    if (a.GetValueType() != b.GetValueType()) FuzzSupport::Fail("type differs");
    if (a.GetValueCount() != b.GetValueCount()) FuzzSupport::Fail("value count differs");
    {
        Qrn::CArray<int64_t> x, y;
        bool hx = a.GetIntegerArray(x), hy = b.GetIntegerArray(y);
        CompareArrays(hx, x, hy, y, [](int64_t p, int64_t q) { return p == q; });
    }
    {
        Qrn::CArray<double> x, y;
        bool hx = a.GetDoubleArray(x), hy = b.GetDoubleArray(y);
        // Bit for bit: a NaN must come back as the same NaN.
        CompareArrays(hx, x, hy, y,
                      [](double p, double q) { return std::memcmp(&p, &q, sizeof p) == 0; });
    }
    {
        Qrn::CArray<Qrn::rational> x, y;
        bool hx = a.GetRationalArray(x), hy = b.GetRationalArray(y);
        CompareArrays(hx, x, hy, y,
                      [](const Qrn::rational& p, const Qrn::rational& q) { return p == q; });
    }
    {
        Qrn::CArray<Qrn::CUnicodeString> x, y;
        bool hx = a.GetStringArray(x), hy = b.GetStringArray(y);
        CompareArrays(hx, x, hy, y,
                      [](const Qrn::CUnicodeString& p, const Qrn::CUnicodeString& q) { return p == q; });
    }
    {
        Qrn::CArray<uint8_t> x, y;
        bool hx = a.GetBytes(x), hy = b.GetBytes(y);
        CompareArrays(hx, x, hy, y, [](uint8_t p, uint8_t q) { return p == q; });
    }
}

void Run(const uint8_t* data, size_t size)
{
    const uint32_t bufferSize = data[0] ? data[0] : 4096;
    Qrn::CPtr<Image::CMetadataEntry> first(new Image::CMetadataEntry());
    first->SetInteger(SentinelValue, Image::MET_SLong);
    try {
        Load(*first, data + 1, size - 1, bufferSize);
    } catch (const Qrn::CCheckException& e) {
        // A newer version is refused before the entry is touched.
        int64_t value = 0;
        if (e.GetKey() == "ERR_BAD_ARCHIVE_VERSION" &&
            (!first->GetInteger(value) || value != SentinelValue)) {
            FuzzSupport::Fail("a refused version changed the entry");
        }
        return;
    } catch (const Qrn::CException&) {
        return;
    }
    std::vector<uint8_t> stored = Store(*first, bufferSize);
    Qrn::CPtr<Image::CMetadataEntry> second(new Image::CMetadataEntry());
    Load(*second, stored.data(), stored.size(), bufferSize);
    CompareEntries(*first, *second);
    if (Store(*second, bufferSize) != stored) FuzzSupport::Fail("stored forms differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int64_t baseline = Qrn::GetLiveBlockCount();
    try {
        Run(data, size);
    } catch (const Qrn::CException& e) {
        // Whatever loaded once must store and load again.
        FuzzSupport::Fail(e.what());
    }
    FuzzSupport::CheckNoLiveBlocks(baseline, "an archive");
    return 0;
}
