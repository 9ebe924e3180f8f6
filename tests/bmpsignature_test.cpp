// Tests of the signature test by which the format recognises a BMP file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bmpsignature.h"
#include "quarn/errors.h"
#include "quarn/file.h"
#include "support/bmpbuilder.h"

using namespace Image;

namespace {

class BmpSignatureTest : public ::testing::Test {
protected:
    // A file of the given bytes, named after the test so that parallel runs do not meet.
    std::string MakeFile(const std::vector<uint8_t>& bytes, const std::string& suffix = "")
    {
        std::string name =
            std::string("bmpsignature_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
        return TestSupport::WriteTempFile(name, bytes);
    }
    static Qrn::CUnicodeString Wide(const std::string& path) { return Qrn::CUnicodeString::FromUtf8(path); }
};

TEST_F(BmpSignatureTest, BmpSignatureOnFilesAndNames)
{
    struct {
        std::vector<uint8_t> bytes;
        bool isBmp;
    } cases[] = {
        {{}, false},         {{'B'}, false},      {{'B', 'M'}, true},
        {{'M', 'B'}, false}, {{'b', 'm'}, false}, {{'B', 'M', 0, 0, 7}, true},
        {{'B', 'A'}, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i);
        std::string path = MakeFile(c.bytes, "_" + std::to_string(i++));
        EXPECT_EQ(HasBmpSignature(Wide(path)), c.isBmp);
        Qrn::CFile file(Wide(path), Qrn::CFile::modeRead);
        file.Seek(int64_t(c.bytes.size()) / 2, Qrn::CBaseFile::begin);  // the test starts from the beginning
        EXPECT_EQ(HasBmpSignature(file), c.isBmp);
        // The position is not restored.
        EXPECT_EQ(file.GetPosition(), int64_t(c.bytes.size() < 2 ? c.bytes.size() : 2));
    }
}

TEST_F(BmpSignatureTest, BmpSignatureOfAMissingFileRaisesFromTheFile)
{
    std::string path = std::string(TEST_TMP_DIR) + "/bmpsignature_no_such_file.bmp";
    try {
        HasBmpSignature(Wide(path));
        ADD_FAILURE() << "nothing raised";
    } catch (const Qrn::CCheckException& e) {
        EXPECT_EQ(e.GetKey(), "ERR_FILE_OPEN");
        EXPECT_EQ(e.GetParam(1), Wide(path));
    }
}

}  // namespace
