// The typed metadata value: type rules, value storage and the archive form.
#include "toolset/metadataentry.h"
#include <cstring>
#include <new>
#include "quarn/errors.h"
#include "quarn/memory.h"
#include "toolset/errorsources.h"

namespace Image {

namespace {

const char* const ErrorSource = ToolsetErrorSource::MetadataEntry;

using Qrn::CArray;
using Qrn::CUnicodeString;
using Qrn::rational;
using CByteArray = CArray<uint8_t>;

// All six integer tags share one storage form, a block of int64_t, in memory and in the archive.
// The tag decides which getters answer and whether negative values are accepted, not the width of
// an element.
bool IsIntegerType(int32_t type)
{
    return type == MET_Byte || type == MET_Short || type == MET_Long || type == MET_SByte ||
           type == MET_SShort || type == MET_SLong;
}
// The setters refuse negative values for these tags.
bool IsUnsignedType(int32_t type)
{
    return type == MET_Byte || type == MET_Short || type == MET_Long;
}
bool IsRationalType(int32_t type)
{
    return type == MET_Rational || type == MET_SRational;
}
// Both tags are stored as double, so a MET_Float value is not rounded to single precision.
bool IsRealType(int32_t type)
{
    return type == MET_Float || type == MET_Double;
}

// Value storage is sized in 64 bits: a count whose size does not fit 32 bits must
// fail as an allocation failure instead of wrapping to a small block.
void* AllocValues(uint64_t count, size_t elementSize)
{
    // A 32-bit count times a small element size cannot overflow 64 bits. For 0x20000000 elements
    // of 8 bytes the product is 0x100000000, which the next test refuses; in 32 bits it would have
    // wrapped to 0.
    uint64_t bytes = count * elementSize;
    if (bytes > 0xFFFFFFFFu) Qrn::ThrowMemoryException();
    void* block = Qrn::doAlloc(size_t(bytes));
    if (!block) Qrn::ThrowMemoryException();
    return block;
}

// Elements are assigned into raw memory without being constructed, and ClearValue frees them
// without destroying them, so T must be a plain value type such as int64_t, double or rational.
// Strings need CopyStrings.
template <class T>
T* CopyBlock(const T* source, uint32_t count)
{
    T* block = static_cast<T*>(AllocValues(count, sizeof(T)));
    for (uint32_t i = 0; i < count; ++i) block[i] = source[i];
    return block;
}

// Strings share their bodies with the caller's: assigning only adds a reference.
CUnicodeString* CopyStrings(const CUnicodeString* source, uint32_t count)
{
    CUnicodeString* block = static_cast<CUnicodeString*>(AllocValues(count, sizeof(CUnicodeString)));
    for (uint32_t i = 0; i < count; ++i) {
        // Assignment expects a live string on its left side, so each one is constructed in the raw
        // block first.
        new (block + i) CUnicodeString();
        block[i] = source[i];
    }
    return block;
}

// The array object itself lives in a doAlloc block, which is why ClearValue must call its
// destructor by hand and then doFree, not delete.
CByteArray* NewByteArray(const uint8_t* data, int32_t size)
{
    void* place = Qrn::doAlloc(sizeof(CByteArray));
    if (!place) Qrn::ThrowMemoryException();
    CByteArray* bytes = new (place) CByteArray();
    try {
        bytes->Reserve(uint32_t(size));
        bytes->SetCount(uint32_t(size));
    } catch (...) {
        // Nothing owns the object yet, so a failed allocation of its data has to be undone here,
        // in the reverse order of construction.
        bytes->~CByteArray();
        Qrn::doFree(place);
        throw;
    }
    std::memcpy(bytes->GetData(), data, size_t(size));
    return bytes;
}

// Raw fields go straight through the archive's inline buffer when they fit, so
// that the foundation library is called only at buffer boundaries.
void ReadRaw(Qrn::CArchive& archive, void* destination, uint32_t size)
{
    // An exact fit is taken from the buffer. An 8-byte number with only 5 bytes buffered goes
    // whole to readOverBuffer, which deals with the boundary.
    if (archive.BytesInBuffer() >= size) {
        std::memcpy(destination, archive.BufferCursor(), size);
        archive.Advance(size);
    } else {
        archive.readOverBuffer(destination, size);
    }
}

// Differs from ReadRaw at the exact fit: with 8 bytes free, a 7-byte write is copied inline but an
// 8-byte one goes to writeOverBuffer.
void WriteRaw(Qrn::CArchive& archive, const void* source, uint32_t size)
{
    // The write position must stay below the buffer's end: a buffer filled to the
    // last byte is left to writeOverBuffer, which flushes it.
    if (size < archive.BytesInBuffer()) {
        std::memcpy(archive.BufferCursor(), source, size);
        archive.Advance(size);
    } else {
        archive.writeOverBuffer(source, size);
    }
}

// Archived numbers are little-endian whatever the machine's byte order.
void PutLE(uint8_t* bytes, uint64_t value, int size)
{
    // Lowest byte first: 0x0102 with size 4 is written as 02 01 00 00. Bits of the value above
    // size bytes are dropped.
    for (int i = 0; i < size; ++i) bytes[i] = uint8_t(value >> (8 * i));
}
uint64_t GetLE(const uint8_t* bytes, int size)
{
    uint64_t value = 0;
    // Widened before the shift, which reaches 56 for the last of 8 bytes and would be undefined on
    // an int.
    for (int i = 0; i < size; ++i) value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

void WriteCount(Qrn::CArchive& archive, uint32_t count)
{
    uint8_t bytes[4];
    PutLE(bytes, count, 4);
    WriteRaw(archive, bytes, 4);
}
void WriteWord(Qrn::CArchive& archive, uint64_t word)
{
    uint8_t bytes[8];
    PutLE(bytes, word, 8);
    WriteRaw(archive, bytes, 8);
}
uint64_t ReadWord(Qrn::CArchive& archive)
{
    uint8_t bytes[8];
    ReadRaw(archive, bytes, 8);
    return GetLE(bytes, 8);
}
// Copies the bit pattern instead of converting the number, so negative zero, infinities and
// fractions come back from BitsDouble unchanged.
uint64_t DoubleBits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
double BitsDouble(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// For loaded data that cannot be a valid entry; the message carries the archive's name.
[[noreturn]] void BadArchive(Qrn::CArchive& archive)
{
    Qrn::GenerateCheck(Qrn::ERR_BAD_ARCHIVE, archive.UnicodeName(), CUnicodeString(), CUnicodeString());
}

// A loaded count is only a claim: the temporary array grows with the elements
// actually read, so a hostile count cannot reserve memory that the data does not fill.
const uint32_t LoadReserveLimit = 1024;
// Byte values are loaded in steps of this size, so a false length costs at most one step of memory
// beyond the bytes really read.
const uint32_t LoadByteChunk = 65536;

template <class T>
void ReserveForLoad(CArray<T>& elements, int32_t count)
{
    // A count of 5,000,000 reserves 1024 elements, and the array grows from there as elements are
    // added. The cast relies on the caller having refused counts below 1.
    elements.Reserve(uint32_t(count) < LoadReserveLimit ? uint32_t(count) : LoadReserveLimit);
}

}  // namespace

CMetadataEntry::~CMetadataEntry()
{
    ClearValue();
}

void CMetadataEntry::ClearValue()
{
    if (values) {
        // The tag alone says how the block was built, so type and values must still belong
        // together here. That is why the setters call this before they store a new tag.
        if (IsIntegerType(type) || IsRationalType(type) || IsRealType(type)) {
            Qrn::doFree(values);
        } else if (type == MET_Ascii) {
            CUnicodeString* strings = static_cast<CUnicodeString*>(values);
            // Each string holds a reference to its body; freeing the block without destroying them
            // would leak those references.
            for (int32_t i = 0; i < count; ++i) strings[i].~CUnicodeString();
            Qrn::doFree(values);
        } else if (type == MET_Undefined) {
            CByteArray* bytes = static_cast<CByteArray*>(values);
            bytes->~CByteArray();
            Qrn::doFree(values);
        } else {
            Qrn::InternalError(ErrorSource, 504);
        }
    }
    // Reached for an empty entry too, so the result is the same every time: no values, count 0,
    // MET_None.
    values = nullptr;
    count = 0;
    type = MET_None;
}

int32_t CMetadataEntry::GetValueType()
{
    return type;
}

// Gives 0 for an empty entry and for a byte value alike; GetValueType tells the two apart.
int32_t CMetadataEntry::GetValueCount()
{
    return count;
}

// The array getters resize the caller's array to the value count (new elements
// default-constructed, surplus ones released) and overwrite every element.
bool CMetadataEntry::GetDoubleArray(CArray<double>& out)
{
    // A type of another class is an ordinary answer: false, with the caller's array untouched. A
    // matching type without values breaks the entry's own rule and is an internal error on the
    // next line. The other getters for counted values follow the same pattern.
    if (!IsRealType(type)) return false;
    if (count < 1 || !values) Qrn::InternalError(ErrorSource, 145);
    out.SetCount(uint32_t(count));
    const double* source = static_cast<const double*>(values);
    for (int32_t i = 0; i < count; ++i) out[uint32_t(i)] = source[i];
    return true;
}

bool CMetadataEntry::GetRationalArray(CArray<rational>& out)
{
    if (!IsRationalType(type)) return false;
    if (count < 1 || !values) Qrn::InternalError(ErrorSource, 133);
    out.SetCount(uint32_t(count));
    const rational* source = static_cast<const rational*>(values);
    for (int32_t i = 0; i < count; ++i) out[uint32_t(i)] = source[i];
    return true;
}

bool CMetadataEntry::GetStringArray(CArray<CUnicodeString>& out)
{
    if (type != MET_Ascii) return false;
    if (count < 1 || !values) Qrn::InternalError(ErrorSource, 119);
    out.SetCount(uint32_t(count));
    const CUnicodeString* source = static_cast<const CUnicodeString*>(values);
    for (int32_t i = 0; i < count; ++i) out[uint32_t(i)] = source[i];
    return true;
}

bool CMetadataEntry::GetIntegerArray(CArray<int64_t>& out)
{
    if (!IsIntegerType(type)) return false;
    if (count < 1 || !values) Qrn::InternalError(ErrorSource, 107);
    out.SetCount(uint32_t(count));
    const int64_t* source = static_cast<const int64_t*>(values);
    for (int32_t i = 0; i < count; ++i) out[uint32_t(i)] = source[i];
    return true;
}

// The single-value getters also work on entries with several values and return the first one.
bool CMetadataEntry::GetDouble(double& value)
{
    if (!IsRealType(type)) return false;
    if (count < 1 || !values) Qrn::InternalError(ErrorSource, 93);
    value = *static_cast<const double*>(values);
    return true;
}

bool CMetadataEntry::GetRational(rational& value)
{
    if (!IsRationalType(type)) return false;
    if (count < 1 || !values) Qrn::InternalError(ErrorSource, 82);
    value = *static_cast<const rational*>(values);
    return true;
}

bool CMetadataEntry::GetString(CUnicodeString& value)
{
    if (type != MET_Ascii) return false;
    if (count < 1 || !values) Qrn::InternalError(ErrorSource, 71);
    value = *static_cast<const CUnicodeString*>(values);
    return true;
}

bool CMetadataEntry::GetInteger(int64_t& value)
{
    if (!IsIntegerType(type)) return false;
    if (count < 1 || !values) Qrn::InternalError(ErrorSource, 60);
    value = *static_cast<const int64_t*>(values);
    return true;
}

bool CMetadataEntry::GetBytes(CByteArray& out)
{
    if (type != MET_Undefined) return false;
    CByteArray* own = static_cast<CByteArray*>(values);
    // An entry without bytes answers false instead of handing out an empty array.
    if (!own || own->GetCount() == 0) return false;
    // Without this test, SetCount(0) below would empty the very array that is about to be copied.
    if (&out == own) return true;
    uint32_t size = own->GetCount();
    // Emptied first, so that growing the array has no old bytes to carry over.
    out.SetCount(0);
    out.Reserve(size);
    out.SetCount(size);
    std::memcpy(out.GetData(), own->GetData(), size);
    return true;
}

// Every setter tests its arguments before touching the entry, then releases the
// old value. The type and count are set only once the new storage exists, so an
// allocation failure leaves the entry empty rather than typed without values.

void CMetadataEntry::SetStringArray(const CArray<CUnicodeString>& source, int32_t newType)
{
    if (newType != MET_Ascii) Qrn::InternalError(ErrorSource, 284);
    if (source.GetCount() == 0) Qrn::InternalError(ErrorSource, 285);
    ClearValue();
    values = CopyStrings(source.GetData(), source.GetCount());
    type = newType;
    count = int32_t(source.GetCount());
}

void CMetadataEntry::SetDoubleArray(const CArray<double>& source, int32_t newType)
{
    if (!IsRealType(newType)) Qrn::InternalError(ErrorSource, 270);
    if (source.GetCount() == 0) Qrn::InternalError(ErrorSource, 271);
    ClearValue();
    values = CopyBlock(source.GetData(), source.GetCount());
    type = newType;
    count = int32_t(source.GetCount());
}

void CMetadataEntry::SetRationalArray(const CArray<rational>& source, int32_t newType)
{
    if (!IsRationalType(newType)) Qrn::InternalError(ErrorSource, 249);
    if (source.GetCount() == 0) Qrn::InternalError(ErrorSource, 250);
    // The sign rule is tested over the whole array before ClearValue, so one negative numerator at
    // the end cannot cost the entry its old value.
    if (newType == MET_Rational) {
        for (uint32_t i = 0; i < source.GetCount(); ++i) {
            if (source[i].numerator < 0) Qrn::InternalError(ErrorSource, 255);
        }
    }
    ClearValue();
    values = CopyBlock(source.GetData(), source.GetCount());
    type = newType;
    count = int32_t(source.GetCount());
}

void CMetadataEntry::SetIntegerArray(const CArray<int64_t>& source, int32_t newType)
{
    if (!IsIntegerType(newType)) Qrn::InternalError(ErrorSource, 227);
    if (source.GetCount() == 0) Qrn::InternalError(ErrorSource, 228);
    // Signed tags skip the loop, as any int64_t is acceptable to them.
    if (IsUnsignedType(newType)) {
        for (uint32_t i = 0; i < source.GetCount(); ++i) {
            if (source[i] < 0) Qrn::InternalError(ErrorSource, 233);
        }
    }
    ClearValue();
    values = CopyBlock(source.GetData(), source.GetCount());
    type = newType;
    count = int32_t(source.GetCount());
}

// An empty string is a valid value and counts as one element, unlike an empty array, which
// SetStringArray refuses.
void CMetadataEntry::SetString(const CUnicodeString& value, int32_t newType)
{
    if (newType != MET_Ascii) Qrn::InternalError(ErrorSource, 212);
    ClearValue();
    values = CopyStrings(&value, 1);
    type = newType;
    count = 1;
}

void CMetadataEntry::SetDouble(double value, int32_t newType)
{
    if (!IsRealType(newType)) Qrn::InternalError(ErrorSource, 199);
    ClearValue();
    values = CopyBlock(&value, 1);
    type = newType;
    count = 1;
}

void CMetadataEntry::SetRational(const rational& value, int32_t newType)
{
    if (!IsRationalType(newType)) Qrn::InternalError(ErrorSource, 184);
    // Only the numerator carries the sign rule; MET_SRational takes either sign.
    if (newType == MET_Rational && value.numerator < 0) Qrn::InternalError(ErrorSource, 186);
    ClearValue();
    values = CopyBlock(&value, 1);
    type = newType;
    count = 1;
}

void CMetadataEntry::SetInteger(int64_t value, int32_t newType)
{
    if (!IsIntegerType(newType)) Qrn::InternalError(ErrorSource, 169);
    // For example, -1 as MET_Byte is refused here, while as MET_SByte it is stored.
    if (IsUnsignedType(newType) && value < 0) Qrn::InternalError(ErrorSource, 171);
    ClearValue();
    values = CopyBlock(&value, 1);
    type = newType;
    count = 1;
}

// A byte value's length is that of its byte array; the value count stays 0.
void CMetadataEntry::SetBytes(const uint8_t* data, int32_t size, int32_t newType)
{
    if (newType != MET_Undefined) Qrn::InternalError(ErrorSource, 300);
    // At least one byte is required, which keeps the saved form loadable: Serialize refuses a
    // count below 1.
    if (size < 1) Qrn::InternalError(ErrorSource, 301);
    ClearValue();
    values = NewByteArray(data, size);
    type = newType;
}

// Archive form: version (small value, 0), type (small value), and for a type other
// than 0 a 4-byte count followed by the elements of the type's class.
void CMetadataEntry::Serialize(Qrn::CArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteSmallValue(0);
        archive.WriteSmallValue(type);
        // An empty entry is just version and tag; the loading side stops at the same point.
        if (type == MET_None) return;
        if (IsIntegerType(type)) {
            CArray<int64_t> elements;
            // Saving goes through the public getters, so a type without values fails before a
            // count is written. Each integer takes 8 bytes whatever its tag: two values make 4 +
            // 16 = 20 bytes after the tag. Negative numbers travel as two's complement and are
            // cast back on loading.
            GetIntegerArray(elements);
            WriteCount(archive, elements.GetCount());
            for (uint32_t i = 0; i < elements.GetCount(); ++i) WriteWord(archive, uint64_t(elements[i]));
        } else if (type == MET_Ascii) {
            CArray<CUnicodeString> elements;
            GetStringArray(elements);
            WriteCount(archive, elements.GetCount());
            for (uint32_t i = 0; i < elements.GetCount(); ++i) archive << elements[i];
        } else if (IsRationalType(type)) {
            CArray<rational> elements;
            GetRationalArray(elements);
            WriteCount(archive, elements.GetCount());
            for (uint32_t i = 0; i < elements.GetCount(); ++i) archive << elements[i];
        } else if (type == MET_Undefined) {
            CByteArray elements;
            GetBytes(elements);
            // For bytes the count written is the array's length, since the entry's own count stays
            // 0.
            WriteCount(archive, elements.GetCount());
            WriteRaw(archive, elements.GetData(), elements.GetCount());
        } else if (IsRealType(type)) {
            CArray<double> elements;
            GetDoubleArray(elements);
            WriteCount(archive, elements.GetCount());
            for (uint32_t i = 0; i < elements.GetCount(); ++i)
                WriteWord(archive, DoubleBits(elements[i]));
        } else {
            Qrn::InternalError(ErrorSource, 403);
        }
        return;
    }

    // Later versions are unknown; earlier (negative) ones read like version 0.
    if (archive.ReadSmallValue() > 0) {
        Qrn::GenerateCheck(Qrn::ERR_BAD_ARCHIVE_VERSION, archive.UnicodeName(), CUnicodeString(),
                           CUnicodeString());
    }
    // Placed after the version check, so a refused version leaves the old value in place, while
    // any later failure leaves the entry empty.
    ClearValue();
    // The tag is kept local until the setter stores the values: an entry whose load
    // fails stays empty instead of holding a type without values.
    int64_t tag = archive.ReadSmallValue();
    // Tested while still 64 bits wide: a tag of 0x100000001 would otherwise be narrowed to 1 and
    // pass for a valid type.
    if (tag < MET_None || tag > MET_Double) BadArchive(archive);
    int32_t newType = int32_t(tag);
    if (newType == MET_None) return;
    uint8_t countBytes[4];
    ReadRaw(archive, countBytes, 4);
    // A stored count of 0x80000000 or more turns negative here and is caught by the test below, so
    // later code can use it as a positive int32_t.
    int32_t newCount = int32_t(uint32_t(GetLE(countBytes, 4)));
    // Every non-empty value has at least one element (a byte value one byte).
    if (newCount < 1) BadArchive(archive);

    if (IsIntegerType(newType)) {
        CArray<int64_t> elements;
        ReserveForLoad(elements, newCount);
        for (int32_t i = 0; i < newCount; ++i) elements.Add(int64_t(ReadWord(archive)));
        // Loaded values pass through the same setter as any others, so its sign and count rules
        // hold for them too. The other branches end in their setters likewise.
        SetIntegerArray(elements, newType);
    } else if (newType == MET_Ascii) {
        CArray<CUnicodeString> elements;
        ReserveForLoad(elements, newCount);
        CUnicodeString element;
        for (int32_t i = 0; i < newCount; ++i) {
            archive >> element;
            elements.Add(element);
        }
        SetStringArray(elements, newType);
    } else if (IsRationalType(newType)) {
        CArray<rational> elements;
        ReserveForLoad(elements, newCount);
        rational element;
        for (int32_t i = 0; i < newCount; ++i) {
            archive >> element;
            elements.Add(element);
        }
        SetRationalArray(elements, newType);
    } else if (newType == MET_Undefined) {
        CByteArray elements;
        uint32_t remaining = uint32_t(newCount);
        while (remaining > 0) {
            // A length of 150,000 is read as 65,536, 65,536 and 18,928 bytes.
            uint32_t chunk = remaining < LoadByteChunk ? remaining : LoadByteChunk;
            uint32_t filled = elements.GetCount();
            elements.SetCount(filled + chunk);
            // GetData is asked again after each SetCount, because growing may have moved the
            // block; filled is the length before the growth, so the chunk lands right behind the
            // earlier bytes.
            ReadRaw(archive, elements.GetData() + filled, chunk);
            remaining -= chunk;
        }
        SetBytes(elements.GetData(), newCount, newType);
    } else if (IsRealType(newType)) {
        CArray<double> elements;
        ReserveForLoad(elements, newCount);
        for (int32_t i = 0; i < newCount; ++i) elements.Add(BitsDouble(ReadWord(archive)));
        SetDoubleArray(elements, newType);
    } else {
        Qrn::InternalError(ErrorSource, 403);
    }
}

}  // namespace Image
