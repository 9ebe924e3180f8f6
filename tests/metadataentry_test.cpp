// CMetadataEntry: setters and getters, the type rules and their internal errors,
// the archive form byte for byte, loading errors, and allocation failures.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "quarn/archive.h"
#include "quarn/file.h"
#include "quarn/memory.h"
#include "support/quarnerrors.h"
#include "toolset/errorsources.h"
#include "toolset/metadataentry.h"

using namespace Image;
using Qrn::CArchive;
using Qrn::CArray;
using Qrn::CUnicodeString;
using Qrn::rational;
using TestSupport::RaisesCheck;
using TestSupport::RaisesInternal;

namespace {

// Drives CMetadataEntry through its setters, getters and Serialize, mostly from tables of cases.
// Stored and Load move an entry to and from raw archive bytes, while Concat, LE32, LE64 and Head
// spell out the expected bytes, so the format is checked against literals and not against itself.
// ExpectEmpty and ExpectOnlyClassGetters inspect the entry after a step, with ClassOf telling
// which getters a tag should open. The out-of-memory tests set up their entries first, switch
// managers around the one operation under test, and compare live block counts at the end.
typedef std::vector<uint8_t> TBytes;
typedef std::function<void(CMetadataEntry&)> TSetup;
// Load gives its file this name, so that the error cases can check that an archive error names the
// archive it came from.
const wchar_t* const kArchiveName = L"entry.archive";

template <class T>
CArray<T> MakeArray(std::initializer_list<T> items)
{
    CArray<T> array;
    for (const T& item : items) array.Add(item);
    return array;
}

CArray<CUnicodeString> MakeStrings(std::initializer_list<const wchar_t*> items)
{
    CArray<CUnicodeString> array;
    for (const wchar_t* item : items) array.Add(CUnicodeString(item));
    return array;
}

// Serializes the entry into a memory file and returns what was written. A small bufferSize makes
// the archive's buffer end in the middle of the form.
TBytes Stored(CMetadataEntry& entry, uint32_t bufferSize = 4096)
{
    Qrn::CMemoryFile file(64);
    {
        CArchive archive(&file, CArchive::store, bufferSize);
        entry.Serialize(archive);
        // Closed before the file is read, because bytes may still wait in the archive's buffer.
        archive.Close();
    }
    return TBytes(file.GetBuffer(), file.GetBuffer() + file.GetLength());
}

// Puts the bytes in a named memory file and lets the entry read itself from them. Whatever
// Serialize raises escapes to the caller, which the error cases rely on.
void Load(CMetadataEntry& entry, const TBytes& bytes, uint32_t bufferSize = 4096)
{
    Qrn::CMemoryFile file(64);
    file.SetName(kArchiveName);
    // The data() of an empty vector may be null, so Write is not called with it.
    if (!bytes.empty()) file.Write(bytes.data(), uint32_t(bytes.size()));
    // Writing left the position behind the last byte; without the rewind the archive would find no
    // data.
    file.SeekToBegin();
    CArchive archive(&file, CArchive::load, bufferSize);
    entry.Serialize(archive);
}

TBytes Concat(std::initializer_list<TBytes> parts)
{
    TBytes all;
    for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Lowest byte first: 0x7FFFFFFF becomes FF FF FF 7F.
TBytes LE32(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// Lowest byte first again. Negative integers are passed in two's complement, so uint64_t(-2) gives
// FE and then seven bytes of FF.
TBytes LE64(uint64_t value)
{
    TBytes bytes;
    for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    return bytes;
}

// The version 0 and the type tag as the foundation's small values (tags up to 63
// take one byte: twice the tag).
TBytes Head(int tag)
{
    // Tag 9 gives 00 12, and tag 0, the empty entry, gives 00 00.
    return {0x00, uint8_t(2 * tag)};
}

// Every getter answers false, raising nothing, and leaves its out argument alone.
void ExpectEmpty(CMetadataEntry& entry)
{
    EXPECT_EQ(entry.GetValueType(), MET_None);
    EXPECT_EQ(entry.GetValueCount(), 0);
    // Seeded with 9, so that a getter that answers false but still resets its argument is caught.
    CArray<double> doubles = MakeArray<double>({9.0});
    CArray<rational> rationals;
    CArray<CUnicodeString> strings;
    CArray<int64_t> integers = MakeArray<int64_t>({9});
    CArray<uint8_t> bytes = MakeArray<uint8_t>({9});
    double d = 9.0;
    rational r(9, 9);
    CUnicodeString s;
    int64_t i = 9;
    EXPECT_FALSE(entry.GetDoubleArray(doubles));
    EXPECT_FALSE(entry.GetRationalArray(rationals));
    EXPECT_FALSE(entry.GetStringArray(strings));
    EXPECT_FALSE(entry.GetIntegerArray(integers));
    EXPECT_FALSE(entry.GetDouble(d));
    EXPECT_FALSE(entry.GetRational(r));
    EXPECT_FALSE(entry.GetString(s));
    EXPECT_FALSE(entry.GetInteger(i));
    EXPECT_FALSE(entry.GetBytes(bytes));
    EXPECT_EQ(doubles.GetCount(), 1u);
    EXPECT_EQ(integers[0], 9);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(d, 9.0);
    EXPECT_EQ(r, rational(9, 9));
    EXPECT_EQ(i, 9);
}

// The value classes, and which getters answer true for each.
enum TClass { CL_None, CL_Integer, CL_Text, CL_Rational, CL_Bytes, CL_Real };

// Maps the twelve value tags to the setter family that takes them. The empty type and numbers
// outside the known tags fall through to CL_None, which no setter in these tests claims, so they
// count as tags to be refused.
TClass ClassOf(int32_t type)
{
    switch (type) {
    case MET_Byte:
    case MET_Short:
    case MET_Long:
    case MET_SByte:
    case MET_SShort:
    case MET_SLong: return CL_Integer;
    case MET_Ascii: return CL_Text;
    case MET_Rational:
    case MET_SRational: return CL_Rational;
    case MET_Undefined: return CL_Bytes;
    case MET_Float:
    case MET_Double: return CL_Real;
    default: return CL_None;
    }
}

// Compares the answer of each getter with the class: scalar and array getters of the same class
// must agree, and those of other classes must answer false. The values themselves are not looked
// at, which is why d and i can start without one.
void ExpectOnlyClassGetters(CMetadataEntry& entry, TClass cls)
{
    CArray<double> doubles;
    CArray<rational> rationals;
    CArray<CUnicodeString> strings;
    CArray<int64_t> integers;
    CArray<uint8_t> bytes;
    double d;
    rational r;
    CUnicodeString s;
    int64_t i;
    EXPECT_EQ(entry.GetDoubleArray(doubles), cls == CL_Real);
    EXPECT_EQ(entry.GetDouble(d), cls == CL_Real);
    EXPECT_EQ(entry.GetRationalArray(rationals), cls == CL_Rational);
    EXPECT_EQ(entry.GetRational(r), cls == CL_Rational);
    EXPECT_EQ(entry.GetStringArray(strings), cls == CL_Text);
    EXPECT_EQ(entry.GetString(s), cls == CL_Text);
    EXPECT_EQ(entry.GetIntegerArray(integers), cls == CL_Integer);
    EXPECT_EQ(entry.GetInteger(i), cls == CL_Integer);
    EXPECT_EQ(entry.GetBytes(bytes), cls == CL_Bytes);
}

// A non-empty entry can hand out all its values through the getter of its class.
void ExpectConsistent(CMetadataEntry& entry)
{
    int32_t type = entry.GetValueType();
    if (type == MET_None) {
        ExpectEmpty(entry);
        return;
    }
    // A getter of the wrong class has to answer false and not raise, also for an entry that came
    // from an archive.
    EXPECT_NO_THROW(ExpectOnlyClassGetters(entry, ClassOf(type)));
    // Undefined bytes keep their length apart from the value count, which stays 0. Other typed
    // entries hold at least one value, since empty arrays are refused.
    if (type == MET_Undefined) {
        EXPECT_EQ(entry.GetValueCount(), 0);
    } else {
        EXPECT_GE(entry.GetValueCount(), 1);
    }
}

class MetadataEntry : public ::testing::Test {};

}  // namespace

TEST_F(MetadataEntry, NewEntryIsEmpty)
{
    Qrn::CPtr<CMetadataEntry> entry(new CMetadataEntry());
    // A new entry starts with one reference, which the pointer takes over; had the pointer added
    // its own, the count would be 2.
    EXPECT_EQ(entry->GetRefCount(), 1);
    ExpectEmpty(*entry);
}

// Each setter with each tag: its own tags are taken, every other one raises the
// setter's type line and leaves the former value in place.
TEST_F(MetadataEntry, SettersAcceptOnlyTheTagsOfTheirClass)
{
    const uint8_t three[] = {1, 2, 3};
    // One row for each setter: the tags it takes, the number its type error carries, and the value
    // count expected after success. That count is 0 for SetBytes, as its bytes are not counted as
    // values.
    struct TSetter {
        const char* name;
        TClass cls;
        int typeLine;
        int32_t count;
        std::function<void(CMetadataEntry&, int32_t)> set;
    } setters[] = {
        {"SetStringArray", CL_Text, 284, 2,
         [](CMetadataEntry& e, int32_t t) {
             e.SetStringArray(MakeStrings({L"a", L"b"}), t);
         }},
        {"SetDoubleArray", CL_Real, 270, 2,
         [](CMetadataEntry& e, int32_t t) {
             e.SetDoubleArray(MakeArray<double>({1.5, 2.5}), t);
         }},
        {"SetRationalArray", CL_Rational, 249, 2,
         [](CMetadataEntry& e, int32_t t) {
             e.SetRationalArray(MakeArray({rational(1, 2), rational(3, 4)}), t);
         }},
        {"SetIntegerArray", CL_Integer, 227, 3,
         [](CMetadataEntry& e, int32_t t) {
             e.SetIntegerArray(MakeArray<int64_t>({1, 2, 3}), t);
         }},
        {"SetString", CL_Text, 212, 1, [](CMetadataEntry& e, int32_t t) { e.SetString(L"text", t); }},
        {"SetDouble", CL_Real, 199, 1, [](CMetadataEntry& e, int32_t t) { e.SetDouble(0.25, t); }},
        {"SetRational", CL_Rational, 184, 1, [](CMetadataEntry& e, int32_t t) { e.SetRational(rational(5, 7), t); }},
        {"SetInteger", CL_Integer, 169, 1, [](CMetadataEntry& e, int32_t t) { e.SetInteger(42, t); }},
        {"SetBytes", CL_Bytes, 300, 0, [&](CMetadataEntry& e, int32_t t) { e.SetBytes(three, 3, t); }},
    };
    for (const TSetter& setter : setters) {
        // The loop runs one step past the known tags on both sides. With -1, 0 and 13 among the 15
        // numbers, each setter also meets tags that belong to no class.
        for (int32_t type = -1; type <= 13; ++type) {
            SCOPED_TRACE(std::string(setter.name) + " with tag " + std::to_string(type));
            CMetadataEntry entry;
            // A known former value, negative and therefore under a signed tag. If it survives a
            // refused call, the tag was tested before the old value was dropped.
            entry.SetInteger(-7, MET_SShort);
            if (ClassOf(type) == setter.cls) {
                setter.set(entry, type);
                EXPECT_EQ(entry.GetValueType(), type);
                EXPECT_EQ(entry.GetValueCount(), setter.count);
                ExpectOnlyClassGetters(entry, setter.cls);
            } else {
                // Matching the source and the number of the internal error proves which check
                // refused the call, not merely that something did.
                EXPECT_TRUE(RaisesInternal([&] { setter.set(entry, type); }, Image::ToolsetErrorSource::MetadataEntry,
                                           setter.typeLine));
                int64_t kept = 0;
                EXPECT_EQ(entry.GetValueType(), MET_SShort);
                EXPECT_TRUE(entry.GetInteger(kept));
                EXPECT_EQ(kept, -7);
            }
        }
    }
}

TEST_F(MetadataEntry, IntegerSignRuleHoldsForUnsignedTagsOnly)
{
    struct TCase {
        int32_t type;
        bool rejected;
    } cases[] = {
        {MET_Byte, true},   {MET_Short, true},   {MET_Long, true},
        {MET_SByte, false}, {MET_SShort, false}, {MET_SLong, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.type);
        CMetadataEntry entry;
        entry.SetDouble(3.0, MET_Double);
        // The negative value stands last, so a check that looked at the first element alone would
        // let the array through.
        CArray<int64_t> values = MakeArray<int64_t>({5, 0, -1});
        if (c.rejected) {
            // The scalar and the array setter have checks of their own, told apart by the numbers
            // 171 and 233.
            EXPECT_TRUE(
                RaisesInternal([&] { entry.SetInteger(-1, c.type); }, Image::ToolsetErrorSource::MetadataEntry, 171));
            EXPECT_TRUE(RaisesInternal([&] { entry.SetIntegerArray(values, c.type); },
                                       Image::ToolsetErrorSource::MetadataEntry, 233));
            // The double set beforehand is still there after both refusals: the sign, too, is
            // tested before the old value is dropped.
            double kept = 0;
            EXPECT_TRUE(entry.GetDouble(kept));
            EXPECT_EQ(kept, 3.0);
            EXPECT_EQ(entry.GetValueType(), MET_Double);
        } else {
            entry.SetInteger(-1, c.type);
            int64_t value = 0;
            EXPECT_TRUE(entry.GetInteger(value));
            EXPECT_EQ(value, -1);
            entry.SetIntegerArray(values, c.type);
            CArray<int64_t> out;
            EXPECT_TRUE(entry.GetIntegerArray(out));
            ASSERT_EQ(out.GetCount(), 3u);
            EXPECT_EQ(out[2], -1);
        }
    }
}

TEST_F(MetadataEntry, SignIsTheOnlyRangeTest)
{
    CMetadataEntry entry;
    // 300 does not fit a byte, nor INT64_MAX a short, yet both come back whole: values are held as
    // 64-bit integers, and the tag promises nothing about their size.
    entry.SetInteger(300, MET_Byte);
    int64_t value = 0;
    EXPECT_TRUE(entry.GetInteger(value));
    EXPECT_EQ(value, 300);
    entry.SetInteger(INT64_MAX, MET_Short);
    EXPECT_TRUE(entry.GetInteger(value));
    EXPECT_EQ(value, INT64_MAX);
    // A negative value needs a signed tag; apart from that, the lowest 64-bit integer is taken
    // like the others.
    entry.SetInteger(INT64_MIN, MET_SByte);
    EXPECT_TRUE(entry.GetInteger(value));
    EXPECT_EQ(value, INT64_MIN);
}

TEST_F(MetadataEntry, RationalNumeratorSignRule)
{
    // Each value goes through the scalar setter and the array setter. 1/0 passes under both tags
    // and 1/-2 under the unsigned one, so code that reads rationals from an entry has to expect a
    // denominator that is zero or negative.
    struct TCase {
        rational value;
        int32_t type;
        bool rejected;
    } cases[] = {
        {rational(-1, 2), MET_Rational, true},  {rational(-1, 2), MET_SRational, false},
        {rational(1, 0), MET_Rational, false},  {rational(1, 0), MET_SRational, false},
        {rational(1, -2), MET_Rational, false},  // only the numerator is tested
        {rational(0, 1), MET_Rational, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.value.numerator) + "/" + std::to_string(c.value.denominator));
        CMetadataEntry entry;
        // The value under test comes second, behind a valid one, so the array setter has to look
        // past its first element.
        CArray<rational> array = MakeArray({rational(2, 3), c.value});
        if (c.rejected) {
            EXPECT_TRUE(RaisesInternal([&] { entry.SetRational(c.value, c.type); },
                                       Image::ToolsetErrorSource::MetadataEntry, 186));
            EXPECT_TRUE(RaisesInternal([&] { entry.SetRationalArray(array, c.type); },
                                       Image::ToolsetErrorSource::MetadataEntry, 255));
            // The entry began empty, and neither refused call left a type or a count behind.
            ExpectEmpty(entry);
        } else {
            entry.SetRational(c.value, c.type);
            rational got;
            EXPECT_TRUE(entry.GetRational(got));
            EXPECT_EQ(got, c.value);
            entry.SetRationalArray(array, c.type);
            CArray<rational> out;
            EXPECT_TRUE(entry.GetRationalArray(out));
            ASSERT_EQ(out.GetCount(), 2u);
            EXPECT_EQ(out[0], rational(2, 3));
            EXPECT_EQ(out[1], c.value);
        }
    }
}

// The type test comes before the empty-array test.
TEST_F(MetadataEntry, EmptyArraysAreRejected)
{
    // A real byte to point at, so that in the cases with the right tag the size alone can be at
    // fault.
    const uint8_t byte = 1;
    // Each kind comes with a fitting tag and with a wrong one. Empty integers under MET_Long get
    // as far as the empty-array check, 228, while under MET_Ascii they stop at the type check,
    // 227.
    struct TCase {
        const char* name;
        int line;
        std::function<void(CMetadataEntry&)> set;
    } cases[] = {
        {"integers", 228, [](CMetadataEntry& e) { e.SetIntegerArray(CArray<int64_t>(), MET_Long); }},
        {"integers, text tag", 227, [](CMetadataEntry& e) { e.SetIntegerArray(CArray<int64_t>(), MET_Ascii); }},
        {"doubles", 271, [](CMetadataEntry& e) { e.SetDoubleArray(CArray<double>(), MET_Float); }},
        {"doubles, integer tag", 270, [](CMetadataEntry& e) { e.SetDoubleArray(CArray<double>(), MET_SLong); }},
        {"rationals", 250, [](CMetadataEntry& e) { e.SetRationalArray(CArray<rational>(), MET_Rational); }},
        {"rationals, real tag", 249, [](CMetadataEntry& e) { e.SetRationalArray(CArray<rational>(), MET_Float); }},
        {"strings", 285, [](CMetadataEntry& e) { e.SetStringArray(CArray<CUnicodeString>(), MET_Ascii); }},
        {"strings, byte tag", 284, [](CMetadataEntry& e) { e.SetStringArray(CArray<CUnicodeString>(), MET_Byte); }},
        {"bytes, size 0", 301, [&](CMetadataEntry& e) { e.SetBytes(&byte, 0, MET_Undefined); }},
        {"bytes, size -1", 301, [&](CMetadataEntry& e) { e.SetBytes(&byte, -1, MET_Undefined); }},
        {"bytes, size 0, integer tag", 300, [&](CMetadataEntry& e) { e.SetBytes(&byte, 0, MET_Byte); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMetadataEntry entry;
        entry.SetString(L"kept", MET_Ascii);
        EXPECT_TRUE(RaisesInternal([&] { c.set(entry); }, Image::ToolsetErrorSource::MetadataEntry, c.line));
        // The text set before the refused call must still be readable, whichever of the two checks
        // refused.
        CUnicodeString kept;
        EXPECT_TRUE(entry.GetString(kept));
        EXPECT_EQ(kept, L"kept");
    }
}

TEST_F(MetadataEntry, ScalarsRoundTripAndArraysExposeThem)
{
    CMetadataEntry entry;
    entry.SetInteger(1, MET_SLong);
    int64_t integer = 0;
    EXPECT_TRUE(entry.GetInteger(integer));
    EXPECT_EQ(integer, 1);
    // Starts with three elements, so the getter has to shrink the array: a scalar is exposed as an
    // array of one value.
    CArray<int64_t> integers = MakeArray<int64_t>({7, 8, 9});
    EXPECT_TRUE(entry.GetIntegerArray(integers));
    ASSERT_EQ(integers.GetCount(), 1u);
    EXPECT_EQ(integers[0], 1);
    ExpectOnlyClassGetters(entry, CL_Integer);

    // Reals are held as doubles whatever the tag.
    entry.SetDouble(0.5, MET_Float);
    double real = 0;
    EXPECT_TRUE(entry.GetDouble(real));
    EXPECT_EQ(real, 0.5);
    // 0.5 would survive a trip through a float, but 0.1 would come back changed. Getting exactly
    // 0.1 shows that the float tag does not narrow the value.
    entry.SetDouble(0.1, MET_Float);
    EXPECT_TRUE(entry.GetDouble(real));
    EXPECT_EQ(real, 0.1);
    CArray<double> reals;
    EXPECT_TRUE(entry.GetDoubleArray(reals));
    ASSERT_EQ(reals.GetCount(), 1u);
    EXPECT_EQ(reals[0], 0.1);
}

TEST_F(MetadataEntry, ScalarGettersGiveTheFirstOfSeveralValues)
{
    CMetadataEntry entry;
    entry.SetIntegerArray(MakeArray<int64_t>({11, 12}), MET_Short);
    int64_t integer = 0;
    EXPECT_TRUE(entry.GetInteger(integer));
    EXPECT_EQ(integer, 11);
    entry.SetDoubleArray(MakeArray<double>({-2.5, 4.0}), MET_Double);
    double real = 0;
    EXPECT_TRUE(entry.GetDouble(real));
    EXPECT_EQ(real, -2.5);
    entry.SetRationalArray(MakeArray({rational(-3, 5), rational(1, 1)}), MET_SRational);
    rational fraction;
    EXPECT_TRUE(entry.GetRational(fraction));
    EXPECT_EQ(fraction, rational(-3, 5));
    entry.SetStringArray(MakeStrings({L"first", L"second"}), MET_Ascii);
    CUnicodeString text;
    EXPECT_TRUE(entry.GetString(text));
    EXPECT_EQ(text, L"first");
    // The scalar getter gives no sign that more values follow; the value count does.
    EXPECT_EQ(entry.GetValueCount(), 2);
}

TEST_F(MetadataEntry, ArrayGettersResizeTheOutArrayToTheValueCount)
{
    // The out array starts too long, too short and too long again: 5 elements become 2, 1 becomes
    // 3, and 2 become 1. Nothing of the former contents may remain beside the values.
    CMetadataEntry entry;
    entry.SetStringArray(MakeStrings({L"one", L"two"}), MET_Ascii);
    CArray<CUnicodeString> strings = MakeStrings({L"a", L"b", L"c", L"d", L"e"});
    EXPECT_TRUE(entry.GetStringArray(strings));
    ASSERT_EQ(strings.GetCount(), 2u);
    EXPECT_EQ(strings[0], L"one");
    EXPECT_EQ(strings[1], L"two");

    entry.SetDoubleArray(MakeArray<double>({1.0, 2.0, 3.0}), MET_Double);
    CArray<double> doubles = MakeArray<double>({9.0});
    EXPECT_TRUE(entry.GetDoubleArray(doubles));
    ASSERT_EQ(doubles.GetCount(), 3u);
    EXPECT_EQ(doubles[2], 3.0);

    entry.SetRationalArray(MakeArray({rational(1, 3)}), MET_Rational);
    CArray<rational> rationals = MakeArray({rational(4, 4), rational(5, 5)});
    EXPECT_TRUE(entry.GetRationalArray(rationals));
    ASSERT_EQ(rationals.GetCount(), 1u);
    EXPECT_EQ(rationals[0], rational(1, 3));
}

TEST_F(MetadataEntry, StringsShareTheirBodies)
{
    CMetadataEntry entry;
    CUnicodeString text(L"shared body");
    entry.SetString(text, MET_Ascii);
    CUnicodeString got;
    EXPECT_TRUE(entry.GetString(got));
    // Setting and getting both pass on the same body, so the characters are not copied on the way
    // in or out.
    EXPECT_TRUE(got.SharesBodyWith(text));

    CArray<CUnicodeString> source = MakeStrings({L"x", L"y"});
    entry.SetStringArray(source, MET_Ascii);
    CArray<CUnicodeString> out;
    EXPECT_TRUE(entry.GetStringArray(out));
    ASSERT_EQ(out.GetCount(), 2u);
    // The same holds for each element of an array, from the caller's source to the caller's
    // result.
    EXPECT_TRUE(out[0].SharesBodyWith(source[0]));
    EXPECT_TRUE(out[1].SharesBodyWith(source[1]));
}

TEST_F(MetadataEntry, BytesKeepTheirLengthOutsideTheValueCount)
{
    const uint8_t data[] = {0x0A, 0x0B, 0x0C};
    CMetadataEntry entry;
    entry.SetBytes(data, 3, MET_Undefined);
    EXPECT_EQ(entry.GetValueType(), MET_Undefined);
    // The count says nothing about the length of the bytes; a caller learns it from the array that
    // GetBytes fills.
    EXPECT_EQ(entry.GetValueCount(), 0);
    ExpectOnlyClassGetters(entry, CL_Bytes);

    struct TCase {
        const char* name;
        // What the out array holds before the call. Lengths of 0, 1 and 7 must all end as 3.
        std::vector<uint8_t> before;
    } cases[] = {{"empty", {}}, {"shorter", {1}}, {"longer", {1, 2, 3, 4, 5, 6, 7}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CArray<uint8_t> out;
        for (uint8_t b : c.before) out.Add(b);
        EXPECT_TRUE(entry.GetBytes(out));
        ASSERT_EQ(out.GetCount(), 3u);
        EXPECT_EQ(std::memcmp(out.GetData(), data, 3), 0);
    }
}

TEST_F(MetadataEntry, SettersReplaceTheWholeValue)
{
    const uint8_t data[] = {1, 2};
    struct TCase {
        const char* name;
        TSetup set;
        int32_t type;
        int32_t count;
    } cases[] = {
        {"integers",
         [](CMetadataEntry& e) {
             e.SetIntegerArray(MakeArray<int64_t>({1, 2, 3, 4}), MET_Long);
         },
         MET_Long, 4},
        {"string", [](CMetadataEntry& e) { e.SetString(L"s", MET_Ascii); }, MET_Ascii, 1},
        {"strings",
         [](CMetadataEntry& e) {
             e.SetStringArray(MakeStrings({L"p", L"q", L"r"}), MET_Ascii);
         },
         MET_Ascii, 3},
        {"rationals",
         [](CMetadataEntry& e) {
             e.SetRationalArray(MakeArray({rational(1, 2), rational(1, 3), rational(1, 4)}), MET_Rational);
         },
         MET_Rational, 3},
        {"double", [](CMetadataEntry& e) { e.SetDouble(1.0, MET_Double); }, MET_Double, 1},
        {"bytes", [&](CMetadataEntry& e) { e.SetBytes(data, 2, MET_Undefined); }, MET_Undefined, 0},
    };
    // Every value after every other: the old value's blocks are released (checked
    // by the live-block count at the end), and the new one is all that is left.
    for (const TCase& first : cases) {
        // Six cases give 36 ordered pairs, among them each case after itself, so replacing a value
        // by one of the same kind is covered as well.
        for (const TCase& second : cases) {
            SCOPED_TRACE(std::string(first.name) + " then " + second.name);
            // Taken before the entry exists and compared after its scope has ended, so the
            // difference covers both values and the entry's own memory.
            int64_t live = Qrn::GetLiveBlockCount();
            {
                CMetadataEntry entry;
                first.set(entry);
                second.set(entry);
                EXPECT_EQ(entry.GetValueType(), second.type);
                EXPECT_EQ(entry.GetValueCount(), second.count);
                ExpectOnlyClassGetters(entry, ClassOf(second.type));
                // Clearing has to bring back the state of a new entry, type and count included,
                // whichever value was set last.
                entry.ClearValue();
                ExpectEmpty(entry);
            }
            EXPECT_EQ(Qrn::GetLiveBlockCount(), live);
        }
    }
}

TEST_F(MetadataEntry, ReleasedRationalsGiveWayToAString)
{
    CMetadataEntry entry;
    entry.SetRationalArray(MakeArray({rational(1, 2), rational(3, 4), rational(5, 6)}), MET_SRational);
    // The temporary array of the call above is gone by now, so the figure includes the entry's own
    // block of rationals. Freeing that block and taking two for the string gives -1 + 2 = 1 more.
    int64_t live = Qrn::GetLiveBlockCount();
    entry.SetString(L"now text", MET_Ascii);
    EXPECT_EQ(entry.GetValueType(), MET_Ascii);
    EXPECT_EQ(entry.GetValueCount(), 1);
    rational r;
    EXPECT_FALSE(entry.GetRational(r));
    // One block of rationals freed; one string block and one string body taken.
    EXPECT_EQ(Qrn::GetLiveBlockCount(), live + 1);
}

// ---- archive form -------------------------------------------------------------

namespace {

// A setter call and the exact bytes its value takes in an archive. The table feeds the storing
// test, the loading test and both halves of the out-of-memory test for Serialize, so a new row is
// covered by all of them.
struct TArchiveCase {
    const char* name;
    TSetup set;
    TBytes bytes;
};

// The form is the version, the tag, a 32-bit count and then the values: 8 bytes for an integer or
// a real, 4 + 4 for a rational. For undefined bytes the count is their length, and the empty entry
// ends after the tag. SetInteger(1, MET_SLong) thus takes 2 + 4 + 8 = 14 bytes: 00 12, then 01 00
// 00 00, then 01 and seven zeros.
std::vector<TArchiveCase> ArchiveCases()
{
    // The lambda below captures this array by value, because the returned cases outlive the
    // function's locals; a reference would dangle.
    const uint8_t data[] = {0x0A, 0x0B, 0x0C};
    return {
        {"empty", [](CMetadataEntry&) {}, Head(0)},
        {"source file format", [](CMetadataEntry& e) { e.SetInteger(1, MET_SLong); },
         Concat({Head(9), LE32(1), LE64(1)})},
        {"undefined bytes", [data](CMetadataEntry& e) { e.SetBytes(data, 3, MET_Undefined); },
         Concat({Head(7), {0x03, 0x00, 0x00, 0x00, 0x0A, 0x0B, 0x0C}})},
        {"float", [](CMetadataEntry& e) { e.SetDouble(0.5, MET_Float); },
         Concat({Head(11), LE32(1), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F}})},
        {"two strings",
         [](CMetadataEntry& e) {
             // A short string starts with a byte of twice its length: "ab" is 04 'a' 'b', and the
             // empty string is the single byte 00.
             e.SetStringArray(MakeStrings({L"ab", L""}), MET_Ascii);
         },
         Concat({Head(2), LE32(2), {0x04, 'a', 'b'}, {0x00}})},
        {"rationals",
         [](CMetadataEntry& e) {
             e.SetRationalArray(MakeArray({rational(3, 4), rational(0, 1)}), MET_Rational);
         },
         Concat({Head(5), LE32(2), LE32(3), LE32(4), LE32(0), LE32(1)})},
        {"signed rational", [](CMetadataEntry& e) { e.SetRational(rational(-1, 0), MET_SRational); },
         Concat({Head(10), LE32(1), LE32(0xFFFFFFFFu), LE32(0)})},
        {"signed shorts",
         [](CMetadataEntry& e) {
             // INT64_MAX is stored whole under a short tag: integers take eight bytes whatever
             // their tag says.
             e.SetIntegerArray(MakeArray<int64_t>({-2, INT64_MAX}), MET_SShort);
         },
         Concat({Head(8), LE32(2), LE64(uint64_t(-2)), LE64(uint64_t(INT64_MAX))})},
        {"doubles",
         [](CMetadataEntry& e) {
             // The expected values are IEEE 754 bit patterns, -2.0 being 0xC000000000000000 and
             // 1.0 being 0x3FF0000000000000. The float case above takes eight bytes per value as
             // well.
             e.SetDoubleArray(MakeArray<double>({-2.0, 1.0}), MET_Double);
         },
         Concat({Head(12), LE32(2), LE64(0xC000000000000000u), LE64(0x3FF0000000000000u)})},
    };
}

}  // namespace

TEST_F(MetadataEntry, StoresItsExactArchiveForm)
{
    for (const TArchiveCase& c : ArchiveCases()) {
        SCOPED_TRACE(c.name);
        CMetadataEntry entry;
        c.set(entry);
        // A difference here means that the archive form itself has changed, not merely that
        // storing and loading disagree.
        EXPECT_EQ(Stored(entry), c.bytes);
    }
}

// Loading into an entry that held something else gives the stored value back:
// same type, count and values (stored again, the same bytes).
TEST_F(MetadataEntry, LoadsWhatItStored)
{
    for (const TArchiveCase& c : ArchiveCases()) {
        SCOPED_TRACE(c.name);
        CMetadataEntry original;
        c.set(original);
        CMetadataEntry loaded;
        // An old value of two strings, so that a load that kept part of it would show up in the
        // type, the count or the bytes.
        loaded.SetStringArray(MakeStrings({L"old", L"value"}), MET_Ascii);
        // Reads the bytes of the table and not the output of the original entry, so an error in
        // storing cannot cover up one in loading.
        Load(loaded, c.bytes);
        EXPECT_EQ(loaded.GetValueType(), original.GetValueType());
        EXPECT_EQ(loaded.GetValueCount(), original.GetValueCount());
        ExpectConsistent(loaded);
        EXPECT_EQ(Stored(loaded), c.bytes);
    }
}

TEST_F(MetadataEntry, LoadedValuesAreTheStoredOnes)
{
    // Reads the loaded values through the getters. Storing them again and comparing bytes would
    // miss a load and a store that are wrong in the same way.
    const uint8_t data[] = {0x0A, 0x0B, 0x0C};
    CMetadataEntry bytesEntry;
    Load(bytesEntry, Concat({Head(7), {0x03, 0x00, 0x00, 0x00, 0x0A, 0x0B, 0x0C}}));
    EXPECT_EQ(bytesEntry.GetValueCount(), 0);
    CArray<uint8_t> bytes;
    ASSERT_TRUE(bytesEntry.GetBytes(bytes));
    ASSERT_EQ(bytes.GetCount(), 3u);
    EXPECT_EQ(std::memcmp(bytes.GetData(), data, 3), 0);

    CMetadataEntry stringsEntry;
    Load(stringsEntry, Concat({Head(2), LE32(2), {0x04, 'a', 'b'}, {0x02, 'c'}}));
    CArray<CUnicodeString> strings;
    ASSERT_TRUE(stringsEntry.GetStringArray(strings));
    ASSERT_EQ(strings.GetCount(), 2u);
    EXPECT_EQ(strings[0], L"ab");
    EXPECT_EQ(strings[1], L"c");

    CMetadataEntry realEntry;
    Load(realEntry, Concat({Head(11), LE32(1), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F}}));
    double real = 0;
    ASSERT_TRUE(realEntry.GetDouble(real));
    EXPECT_EQ(real, 0.5);

    CMetadataEntry integerEntry;
    // Tag 6 is the signed byte. 300 is beyond its range and loads all the same: loading, like
    // setting, puts no limit on the size of a value.
    Load(integerEntry, Concat({Head(6), LE32(2), LE64(uint64_t(-5)), LE64(300)}));
    CArray<int64_t> integers;
    ASSERT_TRUE(integerEntry.GetIntegerArray(integers));
    ASSERT_EQ(integers.GetCount(), 2u);
    EXPECT_EQ(integers[0], -5);
    EXPECT_EQ(integers[1], 300);
}

// Raw fields copied straight through the buffer or handed to the foundation at its
// boundaries give the same bytes, whatever the buffer's size.
TEST_F(MetadataEntry, BufferBoundariesDoNotChangeTheBytes)
{
    const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    struct TCase {
        const char* name;
        TSetup set;
    } cases[] = {
        {"integers",
         [](CMetadataEntry& e) {
             e.SetIntegerArray(MakeArray<int64_t>({1, -2, 3, -4, 5}), MET_SLong);
         }},
        {"doubles",
         [](CMetadataEntry& e) {
             e.SetDoubleArray(MakeArray<double>({0.5, -0.25, 8.0}), MET_Double);
         }},
        {"bytes", [&](CMetadataEntry& e) { e.SetBytes(data, 20, MET_Undefined); }},
        {"strings",
         [](CMetadataEntry& e) {
             e.SetStringArray(MakeStrings({L"abc", L"defgh"}), MET_Ascii);
         }},
    };
    for (const TCase& c : cases) {
        CMetadataEntry entry;
        c.set(entry);
        // The largest of these entries, five integers, takes 2 + 4 + 40 = 46 bytes. The default
        // buffer of 4096 holds that whole, so this result serves as the reference without
        // boundaries.
        TBytes expected = Stored(entry);
        // The sizes asked for start below a single 4-byte count and end above the 14 bytes of
        // header, count and one 8-byte value, so that the buffer's end is tried at many places in
        // the form.
        for (uint32_t size = 1; size <= 24; ++size) {
            SCOPED_TRACE(std::string(c.name) + ", buffer of " + std::to_string(size));
            EXPECT_EQ(Stored(entry, size), expected);
            CMetadataEntry loaded;
            // Storing and loading are tried apart: this load reads the reference bytes through the
            // small buffer, and its result is then stored through the default one.
            Load(loaded, expected, size);
            EXPECT_EQ(Stored(loaded), expected);
        }
    }
}

TEST_F(MetadataEntry, LoadingTheEmptyFormEmptiesTheEntry)
{
    CMetadataEntry entry;
    entry.SetIntegerArray(MakeArray<int64_t>({4, 5}), MET_Long);
    // The two bytes 00 00 are a complete form, so this load succeeds and drops the two integers;
    // it is not an error for data to end there.
    Load(entry, Head(0));
    ExpectEmpty(entry);
}

TEST_F(MetadataEntry, OlderVersionsLoadLikeVersionZero)
{
    CMetadataEntry entry;
    // The byte 01 stands for -1 among the small values, and 0x12 is twice the tag 9. What follows
    // has the layout of version 0.
    Load(entry, Concat({{0x01, 0x12}, LE32(1), LE64(5)}));  // version -1
    int64_t value = 0;
    EXPECT_TRUE(entry.GetInteger(value));
    EXPECT_EQ(value, 5);
}

TEST_F(MetadataEntry, LaterVersionLeavesTheEntryUntouched)
{
    CMetadataEntry entry;
    entry.SetInteger(7, MET_SLong);
    EXPECT_TRUE(RaisesCheck(
        [&] {
            // The byte 02 stands for version 1. The version is tested before the entry is cleared,
            // so the old value survives here, unlike in loads that fail further on.
            Load(entry, Concat({{0x02, 0x12}, LE32(1), LE64(5)}));
        },
        "ERR_BAD_ARCHIVE_VERSION", kArchiveName, L"", L""));
    int64_t value = 0;
    EXPECT_TRUE(entry.GetInteger(value));
    EXPECT_EQ(value, 7);
}

// Loads that fail once the entry has been cleared leave it empty, never typed
// without values.
TEST_F(MetadataEntry, FailedLoadsLeaveTheEntryEmpty)
{
    // The highest positive 32-bit count, used below with data for one to three values, so the load
    // has to end at the missing data.
    const TBytes hugeCount = LE32(0x7FFFFFFF);
    // The rows begin with bad tags and counts, go on to data that ends too early, and close with
    // complete data that breaks the sign rules. 0x1A is twice 13, one past the last known tag.
    struct TCase {
        const char* name;
        TBytes bytes;
        int internalLine;  // 0: ERR_BAD_ARCHIVE naming the archive
    } cases[] = {
        {"tag 13", {0x00, 0x1A}, 0},
        {"tag -1", {0x00, 0x01}, 0},
        {"huge tag", {0x00, 0x80, 0x02}, 0},
        {"count 0", Concat({Head(9), LE32(0)}), 0},
        {"count 0 for bytes", Concat({Head(7), LE32(0)}), 0},
        {"count -1", Concat({Head(9), LE32(0xFFFFFFFFu), LE64(1)}), 0},
        {"no count", Head(9), 0},
        {"short count", Concat({Head(9), {0x01, 0x00}}), 0},
        {"missing integer", Concat({Head(9), LE32(2), LE64(1)}), 0},
        {"short double", Concat({Head(12), LE32(1), {0x00, 0x00, 0x00}}), 0},
        {"missing byte", Concat({Head(7), LE32(4), {1, 2, 3}}), 0},
        {"short string", Concat({Head(2), LE32(1), {0x08, 'a', 'b'}}), 0},
        {"short rational", Concat({Head(5), LE32(1), LE32(1)}), 0},
        {"huge integer count", Concat({Head(4), hugeCount, LE64(1)}), 0},
        {"huge double count", Concat({Head(11), hugeCount, LE64(1)}), 0},
        {"huge rational count", Concat({Head(10), hugeCount, LE32(1), LE32(2)}), 0},
        {"huge string count", Concat({Head(2), hugeCount, {0x02, 'a'}}), 0},
        {"huge byte count", Concat({Head(7), hugeCount, {1, 2, 3}}), 0},
        {"negative long", Concat({Head(4), LE32(1), LE64(uint64_t(-1))}), 233},
        {"negative short among others", Concat({Head(3), LE32(2), LE64(1), LE64(uint64_t(-1))}), 233},
        {"negative numerator", Concat({Head(5), LE32(1), LE32(0xFFFFFFFFu), LE32(2)}), 255},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMetadataEntry entry;
        // An old value that has to be gone after the failure; if it stayed, ExpectEmpty would see
        // its type and count.
        entry.SetStringArray(MakeStrings({L"old"}), MET_Ascii);
        // 233 and 255 are the numbers that SetIntegerArray and SetRationalArray raise for a wrong
        // sign, so loaded values meet the same rule. The outcome differs, though: a refused setter
        // keeps the old value, while a refused load has already dropped it.
        if (c.internalLine) {
            EXPECT_TRUE(RaisesInternal([&] { Load(entry, c.bytes); }, Image::ToolsetErrorSource::MetadataEntry,
                                       c.internalLine));
        } else {
            EXPECT_TRUE(RaisesCheck([&] { Load(entry, c.bytes); }, "ERR_BAD_ARCHIVE", kArchiveName, L"", L""));
        }
        ExpectEmpty(entry);
    }
}

namespace {

// Remembers the largest block asked for; every request goes to the default manager.
class CLargestRequest : public Qrn::IMemoryManager {
public:
    void* Alloc(size_t size) override
    {
        // The size is noted before the request is passed on, so a huge request is recorded even
        // when it fails.
        if (size > largest) largest = size;
        return Qrn::GetDefaultMemoryManager()->Alloc(size);
    }
    // The blocks came from the default manager and have to go back to it.
    void Free(void* block) override { Qrn::GetDefaultMemoryManager()->Free(block); }
    size_t largest = 0;
};

}  // namespace

// A count far beyond the data is noticed when the data ends, before memory for
// the whole claimed count has been requested.
TEST_F(MetadataEntry, HostileCountsDoNotReserveTheirClaim)
{
    // Taken at its word, this count would need about 16 GiB for 8-byte integers, and about 2 GiB
    // even for single bytes.
    const TBytes hugeCount = LE32(0x7FFFFFFF);
    struct TCase {
        const char* name;
        TBytes bytes;
    } cases[] = {
        {"integers", Concat({Head(9), hugeCount, LE64(1), LE64(2)})},
        {"doubles", Concat({Head(12), hugeCount, LE64(0)})},
        {"rationals", Concat({Head(5), hugeCount, LE32(1), LE32(2)})},
        {"strings", Concat({Head(2), hugeCount, {0x02, 'a'}})},
        {"bytes", Concat({Head(7), hugeCount, {1, 2, 3, 4}})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built by hand and not through Load, which would create the file and the archive while
        // the recorder is in place and mix their buffers into the result.
        Qrn::CMemoryFile file(64);
        file.SetName(kArchiveName);
        file.Write(c.bytes.data(), uint32_t(c.bytes.size()));
        file.SeekToBegin();
        CArchive archive(&file, CArchive::load);
        CMetadataEntry entry;
        CLargestRequest recorder;
        {
            // In force for the one call to Serialize; the checks after the scope run under the
            // former manager.
            Qrn::CMemoryManagerSwitcher use(&recorder);
            EXPECT_TRUE(RaisesCheck([&] { entry.Serialize(archive); }, "ERR_BAD_ARCHIVE", kArchiveName));
        }
        // 1 MiB is far more than these few bytes of data need and far less than the claimed counts
        // would take, so the bound leaves the entry free in how it grows its storage.
        EXPECT_LT(recorder.largest, size_t(1) << 20);
        ExpectEmpty(entry);
    }
}

// ---- allocation failures --------------------------------------------------------

namespace {

// Calls `attempt` with a manager that fails the Nth allocation, N = 1, 2, ..., until
// a run makes no allocation fail. `attempt` makes the manager current only around
// the operation under test.
void SweepAllocations(const std::function<void(Qrn::IMemoryManager&)>& attempt)
{
    for (int64_t failAt = 1;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        // Each run gets a new manager, so that the count of allocations starts afresh and failAt
        // means the same position again.
        Qrn::CFailingMemoryManager failing(failAt);
        attempt(failing);
        // When nothing failed, failAt has passed the last allocation and each one before it has
        // had its turn. An operation with two allocations takes three runs: two that fail and one
        // that completes.
        if (!failing.HasFailed()) break;
        // Ends a sweep that would otherwise run forever because no run gets through without a
        // failure. The assertion returns from this function and marks the test as failed.
        ASSERT_LT(failAt, 1000);
    }
}

// True when `operation` completed under `manager`, false when it raised the
// out-of-memory exception; anything else escapes and fails the test.
bool CompletesUnder(Qrn::IMemoryManager& manager, const std::function<void()>& operation)
{
    // The former manager comes back on both ways out of the function, so callers can store and
    // compare entries afterwards without meeting the failing one.
    Qrn::CMemoryManagerSwitcher use(&manager);
    try {
        operation();
        return true;
    } catch (const Qrn::CMemoryException&) {
        return false;
    }
}

}  // namespace

// Every setter, on an entry that held another value: after a failed allocation the
// entry is empty (the old value is gone, the new one never arrived); after success
// it holds the new value.
TEST_F(MetadataEntry, SettersFailCleanlyWhenMemoryRunsOut)
{
    const uint8_t data[] = {9, 8, 7, 6};
    // The arguments are built before the sweep, so that the setter's own allocations are the ones
    // counted and failed, not those of the test.
    const CArray<CUnicodeString> strings = MakeStrings({L"one", L"two"});
    const CArray<double> doubles = MakeArray<double>({1.0, 2.0});
    const CArray<rational> rationals = MakeArray({rational(1, 2)});
    const CArray<int64_t> integers = MakeArray<int64_t>({1, 2, 3});
    const CUnicodeString text(L"text");
    struct TCase {
        const char* name;
        TSetup set;
    } cases[] = {
        {"SetStringArray", [&](CMetadataEntry& e) { e.SetStringArray(strings, MET_Ascii); }},
        {"SetDoubleArray", [&](CMetadataEntry& e) { e.SetDoubleArray(doubles, MET_Float); }},
        {"SetRationalArray", [&](CMetadataEntry& e) { e.SetRationalArray(rationals, MET_Rational); }},
        {"SetIntegerArray", [&](CMetadataEntry& e) { e.SetIntegerArray(integers, MET_Byte); }},
        {"SetString", [&](CMetadataEntry& e) { e.SetString(text, MET_Ascii); }},
        {"SetDouble", [](CMetadataEntry& e) { e.SetDouble(2.0, MET_Double); }},
        {"SetRational", [](CMetadataEntry& e) { e.SetRational(rational(2, 3), MET_SRational); }},
        {"SetInteger", [](CMetadataEntry& e) { e.SetInteger(-3, MET_SShort); }},
        {"SetBytes", [&](CMetadataEntry& e) { e.SetBytes(data, 4, MET_Undefined); }},
    };
    const CArray<CUnicodeString> previous = MakeStrings({L"previous", L"value"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TBytes expected;
        {
            // A model set with memory at hand gives the bytes that a successful run must
            // reproduce.
            CMetadataEntry model;
            c.set(model);
            expected = Stored(model);
        }
        SweepAllocations([&](Qrn::IMemoryManager& failing) {
            // Taken before the entry is built, so that anything left over from the old value or
            // from a half-built new one shows up once the entry is gone.
            int64_t live = Qrn::GetLiveBlockCount();
            {
                CMetadataEntry entry;
                // Still under the normal manager: the old value must be in place before
                // allocations begin to fail.
                entry.SetStringArray(previous, MET_Ascii);
                if (CompletesUnder(failing, [&] { c.set(entry); })) {
                    EXPECT_EQ(Stored(entry), expected);
                } else {
                    // A wrong tag or sign is refused with the old value intact, but memory runs
                    // out after that value has been released. A caller that catches the exception
                    // cannot count on finding it.
                    ExpectEmpty(entry);
                }
            }
            EXPECT_EQ(Qrn::GetLiveBlockCount(), live);
        });
    }
}

// Storing leaves the entry as it was; loading leaves it empty or with the stored
// value. Either raises nothing but the out-of-memory exception.
TEST_F(MetadataEntry, SerializeFailsCleanlyWhenMemoryRunsOut)
{
    const CArray<CUnicodeString> previous = MakeStrings({L"previous"});
    for (const TArchiveCase& c : ArchiveCases()) {
        SCOPED_TRACE(c.name);
        SweepAllocations([&](Qrn::IMemoryManager& failing) {
            int64_t live = Qrn::GetLiveBlockCount();
            {
                CMetadataEntry entry;
                // Set under the normal manager, so the failures hit storing and not the
                // preparation.
                c.set(entry);
                Qrn::CMemoryFile file(64);
                {
                    CArchive archive(&file, CArchive::store);
                    bool completed = CompletesUnder(failing, [&] { entry.Serialize(archive); });
                    // Closed outside CompletesUnder, so that writing out the remaining bytes is
                    // not subject to the failing manager, and before the file's buffer is read.
                    archive.Close();
                    // A store that was cut short may have written part of the form, so the file's
                    // contents are compared after a completed one alone.
                    if (completed) {
                        EXPECT_EQ(TBytes(file.GetBuffer(), file.GetBuffer() + file.GetLength()), c.bytes);
                    }
                }
                // Whether or not the store completed, the entry must still hold its whole value;
                // storing it again under the normal manager shows that.
                EXPECT_EQ(Stored(entry), c.bytes);
            }
            EXPECT_EQ(Qrn::GetLiveBlockCount(), live);
        });
        // Loading gets a sweep of its own, since it makes other allocations than storing. The file
        // and the archive are again ready before the failing manager takes over.
        SweepAllocations([&](Qrn::IMemoryManager& failing) {
            int64_t live = Qrn::GetLiveBlockCount();
            {
                CMetadataEntry entry;
                entry.SetStringArray(previous, MET_Ascii);
                Qrn::CMemoryFile file(64);
                file.SetName(kArchiveName);
                file.Write(c.bytes.data(), uint32_t(c.bytes.size()));
                file.SeekToBegin();
                CArchive archive(&file, CArchive::load);
                // There is no third outcome: the entry holds either the complete stored value or
                // nothing. A mixture with the old string, or a type without values, fails one of
                // the two checks.
                if (CompletesUnder(failing, [&] { entry.Serialize(archive); })) {
                    EXPECT_EQ(Stored(entry), c.bytes);
                } else {
                    ExpectEmpty(entry);
                }
            }
            EXPECT_EQ(Qrn::GetLiveBlockCount(), live);
        });
    }
}
