// CUnicodeString: shared bodies, UTF-8, formatting and integer text.
#include <gtest/gtest.h>
#include <climits>
#include <thread>
#include <vector>
#include "quarn/errorsources.h"
#include "quarn/memory.h"
#include "quarn/string.h"
#include "support/quarnerrors.h"

using namespace Qrn;
using TestSupport::RaisesOutOfMemory;

// Checks a wide string whose copies share one heap body, along with its conversions to and from
// UTF-8, file-name bytes, printf-style formats and integer text. Many tests read GetLiveBlockCount
// before creating a string and again after the strings have gone, so a leaked body shows as a
// higher count. Inner scopes force the destructors to run before that last reading. Table-driven
// tests loop over pairs of input and expected text, with literals that include malformed byte
// sequences.
TEST(QuarnString, CopiesShareOneBody)
{
    const int64_t before = GetLiveBlockCount();
    {
        CUnicodeString a(L"shared");
        // A non-empty text costs exactly one block. The same figure after the copy and the
        // assignment below proves that neither allocated anything.
        EXPECT_EQ(GetLiveBlockCount(), before + 1);
        CUnicodeString b(a);
        CUnicodeString c;
        c = b;
        EXPECT_TRUE(a.SharesBodyWith(b));
        EXPECT_TRUE(a.SharesBodyWith(c));
        EXPECT_EQ(GetLiveBlockCount(), before + 1);
        // Equal text built separately gets its own body, so equality has to compare characters and
        // not just body addresses.
        CUnicodeString d(L"shared");
        EXPECT_FALSE(a.SharesBodyWith(d));
        EXPECT_EQ(a, d);
        // The cast selects the move constructor: the body passes to the new string and the source
        // is left empty but usable.
        CUnicodeString moved(static_cast<CUnicodeString&&>(b));
        EXPECT_TRUE(moved.SharesBodyWith(a));
        EXPECT_TRUE(b.IsEmpty());
        CUnicodeString& self = c;
        c = self;  // self-assignment keeps the text
        EXPECT_EQ(c, L"shared");
    }
    EXPECT_EQ(GetLiveBlockCount(), before);
}

TEST(QuarnString, EmptyStringsHoldNoBody)
{
    const int64_t before = GetLiveBlockCount();
    CUnicodeString a;
    CUnicodeString b(L"");
    CUnicodeString c(nullptr);
    // The explicit length of zero decides here, although the pointer leads to three characters.
    CUnicodeString d(L"abc", 0);
    EXPECT_EQ(GetLiveBlockCount(), before);
    for (const CUnicodeString* s : {&a, &b, &c, &d}) {
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_STREQ(s->c_str(), L"");
        // On the first pass this compares a with itself and still expects false: without a body
        // there is nothing to share.
        EXPECT_FALSE(s->SharesBodyWith(a));
        EXPECT_EQ(*s, a);
    }
    EXPECT_TRUE(a == nullptr);
}

TEST(QuarnString, CountsChangeAtomicallyAcrossThreads)
{
    const int64_t before = GetLiveBlockCount();
    {
        CUnicodeString original(L"many owners");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The threads capture the string by reference, so they must be joined before the scope
            // ends and destroys it.
            threads.emplace_back([&original] {
                for (int i = 0; i < 20000; ++i) {
                    CUnicodeString copy(original);
                    CUnicodeString other;
                    // Each round adds two owners to the body and drops both again, 80,000 rounds
                    // over four threads. A lost update to a plain count could free the body early
                    // or keep it alive for good.
                    other = copy;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(GetLiveBlockCount(), before + 1);
        EXPECT_EQ(original, L"many owners");
    }
    EXPECT_EQ(GetLiveBlockCount(), before);
}

TEST(QuarnString, JoinsAndCompares)
{
    const int64_t before = GetLiveBlockCount();
    {
        CUnicodeString a(L"ab");
        CUnicodeString b(L"cd");
        EXPECT_EQ(a + b, L"abcd");
        // Joining with an empty string hands back the other operand's body instead of building a
        // new one.
        EXPECT_TRUE((a + CUnicodeString()).SharesBodyWith(a));
        EXPECT_NE(a, b);
        EXPECT_NE(a, L"abc");
        // With an explicit length, a null character is ordinary content. The next check differs
        // only after that null, so a comparison that stopped there would wrongly find the texts
        // equal.
        EXPECT_EQ(CUnicodeString(L"a\0b", 3).GetLength(), 3u);
        EXPECT_NE(CUnicodeString(L"a\0b", 3), CUnicodeString(L"a\0c", 3));
    }
    EXPECT_EQ(GetLiveBlockCount(), before);
}

TEST(QuarnString, Utf8RoundTrips)
{
    const int64_t before = GetLiveBlockCount();
    // The rows cover sequences of one, two, three and four bytes, plus the empty text.
    struct TCase {
        const char* utf8;
        const wchar_t* wide;
    } cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"caf\xc3\xa9", L"caf\u00e9"},
        {"\xe2\x82\xac", L"\u20ac"},
        {"\xf0\x9f\x98\x80", L"\U0001F600"},
    };
    for (const TCase& c : cases) {
        CUnicodeString wide = CUnicodeString::FromUtf8(c.utf8);
        EXPECT_EQ(wide, c.wide) << c.utf8;
        EXPECT_EQ(wide.ToUtf8(), c.utf8);
    }
    EXPECT_EQ(GetLiveBlockCount(), before);
}

TEST(QuarnString, BrokenUtf8BecomesReplacementCharacters)
{
    // A whole malformed sequence gives one replacement character, not one per byte: the four bytes
    // of the last row become a single U+FFFD. The first literal is split because the b would
    // otherwise be read as another hex digit of the escape.
    struct TCase {
        const char* utf8;
        const wchar_t* wide;
    } cases[] = {
        {"a\xff"
         "b",
         L"a\ufffdb"},
        {"\xc3", L"\ufffd"},              // truncated at the end
        {"\xe2\x82z", L"\ufffdz"},        // truncated before a plain byte
        {"\xc0\xaf", L"\ufffd"},          // overlong
        {"\xed\xa0\x80", L"\ufffd"},      // surrogate
        {"\xf4\x90\x80\x80", L"\ufffd"},  // beyond U+10FFFF
    };
    for (const TCase& c : cases) EXPECT_EQ(CUnicodeString::FromUtf8(c.utf8), c.wide) << c.utf8;
    // In the other direction, a lone surrogate has no UTF-8 form and is written as the three bytes
    // of U+FFFD.
    EXPECT_EQ(CUnicodeString(L"\xd800").ToUtf8(), "\xef\xbf\xbd");
}

TEST(QuarnString, FileNamesKeepEveryByte)
{
    const int64_t before = GetLiveBlockCount();
    // A byte that is not part of valid UTF-8 is kept as 0xDC00 plus its value, so 0xE9 becomes
    // 0xDCE9. Unlike FromUtf8, this keeps one unit per bad byte, which is what lets ToFileName
    // restore the exact name.
    struct TCase {
        std::string bytes;
        const wchar_t* wide;
    } cases[] = {
        {"plain.bmp", L"plain.bmp"},
        {"caf\xc3\xa9", L"caf\u00e9"},      // valid UTF-8 decodes as such
        {"caf\xe9.bmp", L"caf\xdce9.bmp"},  // Latin-1
        {"\xff\xfe", L"\xdcff\xdcfe"},
        {"\xc3", L"\xdcc3"},                                // truncated at the end
        {"\xe2\x82z", L"\xdce2\xdc82z"},                    // truncated before a plain byte
        {"\xc0\xaf", L"\xdcc0\xdcaf"},                      // overlong
        {"\xed\xa0\x80", L"\xdced\xdca0\xdc80"},            // an encoded surrogate
        {"\xf4\x90\x80\x80", L"\xdcf4\xdc90\xdc80\xdc80"},  // beyond U+10FFFF
    };
    for (const TCase& c : cases) {
        CUnicodeString wide = CUnicodeString::FromFileName(c.bytes);
        EXPECT_EQ(wide, c.wide) << c.bytes;
        EXPECT_EQ(wide.ToFileName(), c.bytes);
    }
    // Text for people shows the kept bytes as replacement characters.
    EXPECT_EQ(CUnicodeString::FromFileName("caf\xe9").ToUtf8(), "caf\xef\xbf\xbd");
    // 0xD800 lies outside the range used for kept bytes, so there is no byte to restore and it is
    // replaced.
    EXPECT_EQ(CUnicodeString(L"\xd800").ToFileName(), "\xef\xbf\xbd");
    EXPECT_EQ(GetLiveBlockCount(), before);
}

TEST(QuarnString, FormatsLikePrintf)
{
    const int64_t before = GetLiveBlockCount();
    EXPECT_EQ(CUnicodeString::Format(L"%d x %d", 32512, 32512), L"32512 x 32512");
    EXPECT_EQ(CUnicodeString::Format(L"%5d|%-4d|%04d", 42, 7, 9), L"   42|7   |0009");
    EXPECT_EQ(CUnicodeString::Format(L"%u %x %X %o", 4000000000u, 255u, 255u, 8u), L"4000000000 ff FF 10");
    EXPECT_EQ(CUnicodeString::Format(L"%lld %llu", LLONG_MIN, ULLONG_MAX),
              L"-9223372036854775808 18446744073709551615");
    EXPECT_EQ(CUnicodeString::Format(L"%zu %ld", size_t(12), -3L), L"12 -3");
    // Plain %s takes wide text, as %ls does, while %hs takes narrow text and decodes it as UTF-8.
    EXPECT_EQ(CUnicodeString::Format(L"%s/%hs/%ls", L"w\u00e9", "n\xc3\xa9", L"l"), L"w\u00e9/n\u00e9/l");
    EXPECT_EQ(CUnicodeString::Format(L"[%6s][%-3s][%.2s]", L"ab", L"c", L"xyz"), L"[    ab][c  ][xy]");
    EXPECT_EQ(CUnicodeString::Format(L"%c%hc%%", L'\u00e9', 'z'), L"\u00e9z%");
    EXPECT_EQ(CUnicodeString::Format(L"%.3f %g", 1.5, 0.25), L"1.500 0.25");
    // Each star takes an int from the arguments: width 4 pads 1 to four places, and precision 1
    // cuts "ab" to "a".
    EXPECT_EQ(CUnicodeString::Format(L"%*d|%.*s", 4, 1, 1, L"ab"), L"   1|a");
    EXPECT_EQ(CUnicodeString::Format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)");
    // A percent sign that ends the format is copied as it stands.
    EXPECT_EQ(CUnicodeString::Format(L"50%"), L"50%");
    EXPECT_EQ(CUnicodeString::Format(L""), L"");
    std::wstring longText(5000, L'q');
    // 5000 letters and two angle brackets make 5002, so long results must not be cut to a fixed
    // buffer.
    EXPECT_EQ(CUnicodeString::Format(L"<%s>", longText.c_str()).GetLength(), 5002u);
    EXPECT_EQ(GetLiveBlockCount(), before);
}

TEST(QuarnString, UnicodeStrGivesIntegerText)
{
    // A negative value is a minus sign followed by its magnitude in any tested radix, so -5 in
    // binary is -101. The magnitude of INT64_MIN is 2^63, which does not fit int64_t, so simply
    // negating the value would overflow.
    struct TCase {
        int64_t value;
        int radix;
        const wchar_t* text;
    } cases[] = {
        {0, 10, L"0"},
        {-1, 10, L"-1"},
        {1198, 10, L"1198"},
        {255, 16, L"ff"},
        {-5, 2, L"-101"},
        {35, 36, L"z"},
        {INT64_MAX, 10, L"9223372036854775807"},
        {INT64_MIN, 10, L"-9223372036854775808"},
        {INT64_MIN, 16, L"-8000000000000000"},
    };
    for (const TCase& c : cases) EXPECT_EQ(UnicodeStr(c.value, c.radix), c.text) << c.value;
    EXPECT_TRUE(TestSupport::RaisesInternal([] { UnicodeStr(1, 1); }, Qrn::QuarnErrorSource::UnicodeStr, 52));
}

TEST(QuarnString, FailedAllocationRaisesOutOfMemory)
{
    const int64_t before = GetLiveBlockCount();
    {
        CFailingMemoryManager failing(1);
        // Declared after the manager, the switcher is destroyed first, while the manager it points
        // to still exists.
        CMemoryManagerSwitcher use(&failing);
        EXPECT_TRUE(RaisesOutOfMemory([] { CUnicodeString s(L"text"); }));
        CUnicodeString empty(L"");  // no body, no allocation
        // The one allocation counted is the failed attempt for "text"; the empty string added
        // none.
        EXPECT_EQ(failing.AllocationCount(), 1);
    }
    EXPECT_EQ(GetLiveBlockCount(), before);
}
