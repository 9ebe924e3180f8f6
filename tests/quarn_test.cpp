// The foundation's objects and counted pointers, exceptions and messages,
// rationals, module registration, the factory and the platform layer.
#include <gtest/gtest.h>
#include <climits>
#include <string>
#include <thread>
#include <vector>
#include "quarn/errorsources.h"
#include "quarn/quarn.h"
#include "support/quarnerrors.h"

using namespace Qrn;
using TestSupport::RaisesCheck;
using TestSupport::RaisesInternal;

namespace {

// Checks reference counting, casts, error reporting, fraction arithmetic, module registration,
// object creation by name and platform handles. Small test classes add to this counter in their
// destructors, and the shared fixture clears it before each test, so a test can tell when an
// object really died. Errors are provoked inside lambdas and matched by key or by source and line.
// Tests that change process-wide registrations or the reported version undo this themselves, which
// keeps them independent of the order they run in.
int destroyed = 0;

// Virtual inheritance keeps a single IObject part in an object even when its class combines
// several interfaces. It also rules out static_cast from IObject down to IShape, so such a step
// needs a run-time cast.
struct IShape : virtual IObject {
    virtual int Sides() const = 0;
};

struct CSquare : IShape {
    ~CSquare() override { ++destroyed; }
    int Sides() const override { return 4; }
};

// An object that is not an IShape, used to make the casts fail.
struct COther : virtual IObject {};

struct CStream : CFastObject {
    ~CStream() override { ++destroyed; }
};

class QuarnBase : public ::testing::Test {
protected:
    // Google Test calls this before each test, so destructions in one test cannot disturb the
    // counts of the next.
    void SetUp() override { destroyed = 0; }
};

// The three empty fixtures only sort the tests into separately named suites.
class QuarnObject : public QuarnBase {};
class QuarnError : public QuarnBase {};
class QuarnModule : public QuarnBase {};

}  // namespace

TEST_F(QuarnObject, CountedPointersHoldOneReferenceEach)
{
    {
        CPtr<CSquare> a(new CSquare());
        EXPECT_EQ(a->GetRefCount(), 1);
        CPtr<IShape> b(a);
        EXPECT_EQ(a->GetRefCount(), 2);
        CPtr<IShape> c;
        c = b;
        EXPECT_EQ(a->GetRefCount(), 3);
        // A move passes the reference on without counting: a, b and d now hold the three, and c is
        // empty.
        CPtr<IShape> d(static_cast<CPtr<IShape>&&>(c));
        EXPECT_TRUE(c.IsEmpty());
        EXPECT_EQ(a->GetRefCount(), 3);
        // Assigning null and calling Reset each give up one reference, which takes the count from
        // 3 to 1.
        d = nullptr;
        b.Reset();
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(destroyed, 0);
        // Here a is the only owner. An assignment that released the old object before adding a
        // reference to the new one would destroy the very object it is about to keep.
        CPtr<CSquare>& self = a;
        a = self;  // self-assignment keeps the object
        EXPECT_EQ(a->GetRefCount(), 1);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST_F(QuarnObject, AtomicCountsSurviveManyThreads)
{
    {
        CPtr<IShape> shared(new CSquare());
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&shared] {
                for (int i = 0; i < 20000; ++i) {
                    CPtr<IShape> copy(shared);
                    // Converting to a pointer to the base adds another reference to the same
                    // object, so both pointer types must change one shared count atomically.
                    CPtr<IObject> base(copy);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        // The count is read only after all threads are joined, when the temporary pointers are
        // gone and just this one remains.
        EXPECT_EQ(shared->GetRefCount(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST_F(QuarnObject, FastObjectsUsePlainCounts)
{
    {
        CPtr<CStream> a(new CStream());
        CPtr<CStream> b(a);
        EXPECT_EQ(a->GetRefCount(), 2);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST_F(QuarnObject, EmptyPointersAndWrongInterfacesRaise)
{
    CPtr<IShape> empty;
    EXPECT_FALSE(empty);
    // Arrow and star on an empty pointer raise the same error, with the same source and line.
    EXPECT_TRUE(RaisesInternal([&] { empty->Sides(); }, Qrn::QuarnErrorSource::Object, 268));
    EXPECT_TRUE(RaisesInternal([&] { (*empty).Sides(); }, Qrn::QuarnErrorSource::Object, 268));
    CPtr<IObject> other(new COther());
    // DynamicCast answers a wrong interface with an empty pointer, whereas CheckedCast raises.
    // CheckedCast also raises for an empty input, so its result can be used without a test.
    EXPECT_TRUE(DynamicCast<IShape>(other).IsEmpty());
    EXPECT_TRUE(RaisesInternal([&] { CheckedCast<IShape>(other); }, Qrn::QuarnErrorSource::Errors, 140));
    EXPECT_TRUE(RaisesInternal([&] { CheckedCast<IShape>(CPtr<IObject>()); }, Qrn::QuarnErrorSource::Errors, 140));
    CPtr<IObject> square(new CSquare());
    EXPECT_EQ(CheckedCast<IShape>(square)->Sides(), 4);
    // DynamicCast accepts a raw pointer too. The counted pointer it returns lives until the end of
    // the full expression, long enough for the call.
    EXPECT_EQ(DynamicCast<IShape>(square.Get())->Sides(), 4);
}

TEST_F(QuarnObject, DefaultSerializeRaises)
{
    CPtr<IObject> square(new CSquare());
    CMemoryFile file;
    // The archive keeps working on the file behind the pointer, so the file is declared first and
    // destroyed last.
    CArchive archive(&file, CArchive::store);
    // CSquare does not override Serialize, so the inherited version runs and raises.
    EXPECT_TRUE(RaisesInternal([&] { square->Serialize(archive); }, Qrn::QuarnErrorSource::Object, 22));
}

TEST_F(QuarnObject, EmptyOwnersRaiseAtTheirLines)
{
    CPtrOwner<CMemoryFile> owner;
    // Unlike CPtr, the owner reports a different line for each operator: 168 for the arrow and 184
    // for the star.
    EXPECT_TRUE(RaisesInternal([&] { owner->GetLength(); }, Qrn::QuarnErrorSource::PtrOwner, 168));
    EXPECT_TRUE(RaisesInternal([&] { (*owner).GetLength(); }, Qrn::QuarnErrorSource::PtrOwner, 184));
    owner.Reset(new CMemoryFile());
    EXPECT_EQ(owner->GetLength(), 0);
    // Detach gives up ownership and leaves the owner empty, so the test has to delete the file
    // itself.
    CMemoryFile* file = owner.Detach();
    EXPECT_TRUE(owner.IsEmpty());
    delete file;
}

TEST_F(QuarnError, CheckErrorsCarryKeyAndParameters)
{
    try {
        GenerateCheck(CMessage("ERR_IMAGE_INVALID_IMAGE_FILE"), L"a.bmp", L"two", L"three");
        FAIL() << "nothing raised";
    } catch (const CException& e) {
        // The handler catches the base class, so a run-time cast is needed to reach the key and
        // the parameters.
        const CCheckException* check = dynamic_cast<const CCheckException*>(&e);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->GetKey(), "ERR_IMAGE_INVALID_IMAGE_FILE");
        EXPECT_EQ(check->GetParam(1), L"a.bmp");
        EXPECT_EQ(check->GetParam(2), L"two");
        EXPECT_EQ(check->GetParam(3), L"three");
        // Parameters are numbered from 1 to 3. A number outside that range gives empty text
        // instead of an error.
        EXPECT_TRUE(check->GetParam(0).IsEmpty());
        EXPECT_TRUE(check->GetParam(4).IsEmpty());
        // The text for people names the file and is not the bare key.
        EXPECT_NE(std::string(e.what()).find("a.bmp"), std::string::npos);
        EXPECT_NE(e.GetText(), L"ERR_IMAGE_INVALID_IMAGE_FILE");
        const_cast<CException&>(e).Delete();
    }
    struct TCase {
        CError error;
        const char* key;
    } cases[] = {{ERR_BAD_ARCHIVE, "ERR_BAD_ARCHIVE"},
                 {ERR_BAD_ARCHIVE_VERSION, "ERR_BAD_ARCHIVE_VERSION"},
                 {ERR_DIVIDE_ZERO, "ERR_DIVIDE_ZERO"}};
    for (const TCase& c : cases) {
        // The key must be the same whether it is looked up from the error value or carried by the
        // raised exception.
        EXPECT_STREQ(ErrorKey(c.error), c.key);
        EXPECT_TRUE(RaisesCheck([&] { GenerateCheck(c.error, L"n", L"", L""); }, c.key, L"n", L"", L""));
    }
}

TEST_F(QuarnError, InternalErrorsCarrySourceAndLine)
{
    try {
        // The 2 comes back as the type, the 282 as the line and the 5 as the code.
        GenerateInternalError(2, "x > 0", "bad x", "test/component", 282, 5);
        FAIL() << "nothing raised";
    } catch (const CInternalError& e) {
        EXPECT_EQ(e.GetFile(), "test/component");
        EXPECT_EQ(e.GetLine(), 282);
        EXPECT_EQ(e.GetType(), 2);
        EXPECT_EQ(e.GetCode(), 5);
        // The text for people joins source and line with a colon.
        EXPECT_NE(std::string(e.what()).find("test/component:282"), std::string::npos);
    }
    EXPECT_TRUE(RaisesInternal([] { InternalError("some/path", 7); }, "some/path", 7));
    EXPECT_TRUE(TestSupport::RaisesOutOfMemory([] { ThrowMemoryException(); }));
}

TEST_F(QuarnError, CatalogueHoldsEveryKeyTheModuleRaises)
{
    const char* keys[] = {"MSG_IMAGE_BMP_FORMAT_DESCRIPTION",
                          "ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT",
                          "ERR_IMAGE_INVALID_IMAGE_FILE",
                          "ERR_IMAGE_BAD_PARAM_CALL",
                          "ERR_IMAGE_INVALID_IMAGE_DOCUMENT_FILE",
                          "ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG",
                          "ERR_IMAGE_COMPONENT_NOT_AVAILABLE",
                          "ERR_IMAGE_ZIP_CODEC_ERROR",
                          "ERR_IMAGE_CCITT_CODEC_ERROR",
                          "ERR_IMAGE_JPEG_CODEC_ERROR",
                          "ERR_BAD_ARCHIVE",
                          "ERR_BAD_ARCHIVE_VERSION",
                          "ERR_DIVIDE_ZERO",
                          "ERR_FILE_OPEN",
                          "ERR_FILE_READ",
                          "ERR_FILE_WRITE",
                          "ERR_FILE_SEEK",
                          "ERR_FILE_LENGTH",
                          "ERR_MODULE_LOAD"};
    for (const char* key : keys) {
        CUnicodeString text = CMessage(key).UnicodeStr();
        EXPECT_FALSE(text.IsEmpty()) << key;
        // A key without a catalogue entry comes back as its own text, so only text that differs
        // from the key proves that an entry exists.
        EXPECT_NE(text, CUnicodeString::FromUtf8(key)) << key;
    }
    EXPECT_EQ(CMessage("NO_SUCH_KEY").UnicodeStr(), L"NO_SUCH_KEY");
    // For an unknown key the parameters are dropped and the bare key is returned.
    EXPECT_EQ(FormatMessageText("NO_SUCH_KEY", L"a", L"b", L"c"), L"NO_SUCH_KEY");
    // Each parameter lands where the text places it.
    CUnicodeString call = FormatMessageText("ERR_IMAGE_BAD_PARAM_CALL", L"<I>", L"<M>", L"<3>");
    std::wstring text(call.c_str());
    EXPECT_NE(text.find(L"<I>"), std::wstring::npos);
    EXPECT_NE(text.find(L"<M>"), std::wstring::npos);
    EXPECT_NE(text.find(L"<3>"), std::wstring::npos);
    // A percent sign left in the text would point to a placeholder that was not filled.
    EXPECT_EQ(text.find(L"%"), std::wstring::npos);
}

TEST_F(QuarnError, RationalsReduce)
{
    // The sign ends up in the numerator and zero becomes 0/1: 6/-4 has a gcd of 2 and gives -3/2.
    // INT64_MIN over itself needs care because its magnitude, 2^63, does not fit int64_t.
    // Quotients out of range stop at INT32_MAX or -INT32_MAX, yet INT32_MIN over 1 is exact and is
    // kept.
    struct TCase {
        int64_t n, d;
        int32_t rn, rd;
    } cases[] = {
        {0, 5, 0, 1},
        {0, -5, 0, 1},
        {6, 4, 3, 2},
        {-6, 4, -3, 2},
        {6, -4, -3, 2},
        {-6, -4, 3, 2},
        {3937, 100, 3937, 100},
        {INT64_MIN, INT64_MIN, 1, 1},
        {INT64_MIN, int64_t(1) << 62, -2, 1},
        {INT32_MIN, 1, INT32_MIN, 1},
        {INT32_MIN, 2, -(1 << 30), 1},
        {int64_t(INT32_MAX) + 1, 1, INT32_MAX, 1},  // beyond every fraction: the largest
        {INT64_MAX, 7, INT32_MAX, 1},
        {-(int64_t(1) << 40), 3, -INT32_MAX, 1},
        {3, int64_t(1) << 40, 0, 1},                 // too small for any fraction: zero
        {int64_t(1) << 40, int64_t(3) << 38, 4, 3},  // a power of two is shared
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(rational::reduce(c.n, c.d), rational(c.rn, c.rd)) << c.n << "/" << c.d;
    }
    // Terms too large after the gcd are scaled down together, keeping the sign
    // and, within the bits shifted out, the value.
    struct TLarge {
        int64_t n, d;
    } large[] = {{(int64_t(1) << 40) + 1, (int64_t(3) << 38) + 5},
                 {-((int64_t(1) << 45) + 7), (int64_t(1) << 44) + 3},
                 {(int64_t(1) << 33) + 1, (int64_t(1) << 50) + 1}};
    for (const TLarge& c : large) {
        rational r = rational::reduce(c.n, c.d);
        EXPECT_GE(r.denominator, 1);
        // The denominator is at least 1, so the numerator alone must carry the sign.
        EXPECT_EQ(r.numerator < 0, c.n < 0);
        // All these terms are below 2^53 in magnitude, so they convert to double exactly and the
        // tolerance measures the reduction itself.
        double expected = double(c.n) / double(c.d);
        double got = double(r.numerator) / double(r.denominator);
        // The last row is about 2^-17, or 7.6e-6. That is larger than the tolerance, so a result
        // of zero would fail.
        EXPECT_NEAR(got, expected, 1e-6) << c.n << "/" << c.d;
    }
    EXPECT_EQ(rational(), rational(0, 1));
    EXPECT_TRUE(RaisesCheck([] { rational::reduce(1, 0); }, "ERR_DIVIDE_ZERO", L"", L"", L""));
}

TEST_F(QuarnError, RationalsRoundHalvesUpwards)
{
    // Rounding takes the floor of the value plus one half: -5/2 gives floor(-2.0) = -2, -7/2 gives
    // -3, and -2/3 gives floor(-0.17) = -1. The row 5/-2 shows that a negative denominator is
    // accepted. INT32_MAX over 2 is 1073741823.5 and rounds up.
    struct TCase {
        int32_t n, d;
        int64_t rounded;
    } cases[] = {{7, 2, 4},
                 {5, 2, 3},
                 {-5, 2, -2},
                 {-7, 2, -3},
                 {-1, 3, 0},
                 {-2, 3, -1},
                 {9, 3, 3},
                 {5, -2, -2},
                 {INT32_MIN, 1, INT32_MIN},
                 {INT32_MAX, 2, 1073741824}};
    for (const TCase& c : cases) EXPECT_EQ(rational(c.n, c.d).RoundToInteger(), c.rounded) << c.n << "/" << c.d;
    EXPECT_TRUE(RaisesCheck([] { rational(1, 0).RoundToInteger(); }, "ERR_DIVIDE_ZERO"));
}

namespace {

// The fixture does not reset these two counters; the test that uses them does.
int loads = 0;
int unloads = 0;
void CountLoad()
{
    ++loads;
}
void CountUnload()
{
    ++unloads;
}
// Stands for a module whose load routine raises, so that registration has to cope with a failure
// halfway.
void FailLoad()
{
    InternalError("test/module", 1);
}

}  // namespace

TEST_F(QuarnModule, RegistrationCallsTheModuleRoutines)
{
    // Only the address matters: it is the identity under which the module is registered and looked
    // up.
    int module = 0;
    loads = unloads = 0;
    RegisterModule(&module, CountLoad, CountUnload);
    // The load routine has already run when RegisterModule returns.
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(IsModuleRegistered(&module));
    UnregisterModule(&module);
    EXPECT_EQ(unloads, 1);
    EXPECT_FALSE(IsModuleRegistered(&module));
    UnregisterModule(&module);  // unknown: nothing happens
    EXPECT_EQ(unloads, 1);
    // The error from the load routine reaches the caller, and the module must not stay registered
    // afterwards.
    EXPECT_TRUE(RaisesInternal([&] { RegisterModule(&module, FailLoad, CountUnload); }, "test/module", 1));
    EXPECT_FALSE(IsModuleRegistered(&module));
}

TEST_F(QuarnModule, StaticPartRecordsErrorsRaisedWhileOpen)
{
    BeginStaticPart();
    EXPECT_FALSE(HasStaticPartError());
    BeginStaticPart();  // parts nest
    try {
        // The error is recorded when it is raised, so catching it at once does not hide it.
        InternalError("test/component", 114);
    } catch (const CInternalError&) {
    }
    // This closes only the inner part. The next error is therefore still raised inside the outer
    // one, yet it must not replace the first.
    EndStaticPart();
    try {
        GenerateCheck(CMessage("ERR_FILE_OPEN"), L"later", L"", L"");
    } catch (const CCheckException&) {
    }
    EndStaticPart();
    // The record outlives the end of the outermost part, so it can be read once loading is over.
    EXPECT_TRUE(HasStaticPartError());
    // The first error is the one recorded.
    EXPECT_NE(GetStaticPartErrorText().find("test/component:114"), std::string::npos);
    BeginStaticPart();
    EXPECT_FALSE(HasStaticPartError());  // a new part clears the record
    EndStaticPart();
    try {
        ThrowMemoryException();
    } catch (const CMemoryException&) {
    }
    EXPECT_FALSE(HasStaticPartError());  // nothing is recorded outside a part
}

TEST_F(QuarnModule, StaticPartsBelongToOneThread)
{
    BeginStaticPart();
    std::thread other([] {
        try {
            ThrowMemoryException();
        } catch (const CMemoryException&) {
        }
        EXPECT_FALSE(HasStaticPartError());
    });
    // Joining before the part is closed guarantees that the other thread raised its error while
    // this thread's part was open. Neither thread may see it recorded.
    other.join();
    EndStaticPart();
    EXPECT_FALSE(HasStaticPartError());
}

TEST_F(QuarnModule, ResourceModulesAndVersion)
{
    // As with modules, the address of a local variable is enough to identify the resource module.
    int instance = 0;
    AddNotUnloadingResourceModule(&instance);
    EXPECT_TRUE(IsResourceModuleRegistered(&instance));
    RemoveResourceModule(&instance);
    EXPECT_FALSE(IsResourceModuleRegistered(&instance));
    EXPECT_EQ(GetQuarnObjectsVersion(), 1198);
    SetReportedQuarnObjectsVersion(1197);
    EXPECT_EQ(GetQuarnObjectsVersion(), 1197);
    // Zero is not reported as a version: it drops the override, and the built-in 1198 returns.
    SetReportedQuarnObjectsVersion(0);
    EXPECT_EQ(GetQuarnObjectsVersion(), 1198);
}

namespace {

// The object is returned without a counted pointer around it. The caller's pointer then holds the
// only reference, which the test confirms with a count of 1.
IObject* CreateSquare()
{
    return new CSquare();
}

}  // namespace

TEST_F(QuarnModule, FactoryCreatesObjectsByName)
{
    // An unknown name gives an empty pointer rather than an error, and so does a null name further
    // down.
    EXPECT_TRUE(DoCreateObject("Test.Square").IsEmpty());
    RegisterObjectCreator("Test.Square", CreateSquare);
    {
        // The inner scope releases the object before its creator is unregistered.
        CPtr<IObject> object = DoCreateObject("Test.Square");
        ASSERT_FALSE(object.IsEmpty());
        EXPECT_EQ(object->GetRefCount(), 1);
        EXPECT_EQ(CheckedCast<IShape>(object)->Sides(), 4);
    }
    UnregisterObjectCreator("Test.Square");
    EXPECT_TRUE(DoCreateObject("Test.Square").IsEmpty());
    EXPECT_TRUE(DoCreateObject(nullptr).IsEmpty());
    // The lookups that failed created nothing, so exactly one object was destroyed.
    EXPECT_EQ(destroyed, 1);
}

TEST_F(QuarnModule, PlatformHandlesAndLoadFailureReports)
{
    // An address inside a module is enough to find that module: one function lives in the library,
    // the other in the test program.
    void* library = GetModuleHandleOf(reinterpret_cast<const void*>(&GetQuarnObjectsVersion));
    void* program = GetModuleHandleOf(reinterpret_cast<const void*>(&CreateSquare));
    EXPECT_NE(library, nullptr);
    EXPECT_NE(program, nullptr);
    EXPECT_NE(library, program);  // the library is a shared object of its own
    EXPECT_EQ(GetModuleHandleOf(nullptr), nullptr);
    EXPECT_NE(GetMainModuleHandle(), nullptr);
    EXPECT_EQ(GetMainModuleHandle(), GetMainModuleHandle());

    std::string reason;
    // Nothing may be pending at this point, so any test that reports a load failure must also take
    // it.
    EXPECT_FALSE(TakeModuleLoadFailure(reason));
    ReportModuleLoadFailure("version 1197");
    // The first report is kept and later ones are ignored until it is taken.
    ReportModuleLoadFailure("a later report");
    ASSERT_TRUE(TakeModuleLoadFailure(reason));
    EXPECT_EQ(reason, "version 1197");
    // Taking the report clears it, so a second call finds nothing.
    EXPECT_FALSE(TakeModuleLoadFailure(reason));
}
