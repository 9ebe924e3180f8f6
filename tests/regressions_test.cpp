// Inputs that once went wrong, replayed through the loaded module (or, for PNG
// files, through bmptool): one case per row of the table in
// tests/data/regressions/README.md, each expecting the outcome its row gives, under
// both loading policies.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "bmp/bmpinterfaces.h"
#include "bmp/bmplayout.h"
#include "image/host.h"
#include "quarn/errors.h"
#include "quarn/string.h"
#include "support/loadedmodule.h"
#include "support/toolrun.h"
#include "support/writingsupport.h"

using namespace Image;
using Qrn::CPtr;

namespace {

const std::string Folder = REGRESSIONS_DIR;

struct RegressionCase {
    std::string file;
    std::string readAs;   // "file" or "dib"
    std::string outcome;  // "ok KIND WxH CHECKSUM", "check KEY" or "internal PATH LINE"
    std::string shows;
};

// Names a case by its file in test output.
void PrintTo(const RegressionCase& c, std::ostream* out)
{
    *out << c.file;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The rows of the README's table, header and separator left out.
std::vector<RegressionCase> ReadTable()
{
    std::vector<RegressionCase> cases;
    std::ifstream in(Folder + "/README.md");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '|') continue;
        std::vector<std::string> cells;
        std::stringstream row(line.substr(1));
        std::string cell;
        while (std::getline(row, cell, '|')) cells.push_back(Trim(cell));
        if (cells.size() != 4 || cells[0] == "file" || cells[0].rfind("---", 0) == 0) continue;
        cases.push_back({cells[0], cells[1], cells[2], cells[3]});
    }
    return cases;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Fnv1a(const TestSupport::Pixels& pixels)
{
    uint32_t hash = 0x811c9dc5u;
    for (const TestSupport::PixelRow& row : pixels) {
        for (uint8_t byte : row) hash = (hash ^ byte) * 0x01000193u;
    }
    return hash;
}

std::string KindName(TImageType type)
{
    switch (type) {
    case IT_RGB: return "rgb";
    case IT_Gray: return "gray";
    case IT_BlackWhite: return "black-and-white";
    default: return "type " + std::to_string(int(type));
    }
}

std::string Decoded(IImage* image)
{
    CPtr<IImageInfo> info = image->GetImageInfo();
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "0x%08x", unsigned(Fnv1a(TestSupport::ReadPixels(image))));
    return "ok " + KindName(image->GetImageType()) + " " + std::to_string(info->GetWidth()) + "x" +
           std::to_string(info->GetHeight()) + " " + checksum;
}

// The PNG that bmptool writes of the file at `path`, as "png DEPTH-bit WxH pHYs XxY"
// (pixels per metre, "none" without the chunk), or "bmptool KEY" when it fails.
std::string ThroughBmpTool(const std::string& path, const std::string& name)
{
    const std::string out = TestSupport::Path("regression-" + name + ".png");
    TestSupport::ToolRun r =
        TestSupport::RunShell(std::string(BMPTOOL_PATH) + " convert " + path + " " + out, "regression-" + name);
    if (r.status != 0) {
        const size_t open = r.err.rfind('[');
        return "bmptool " +
               (open == std::string::npos ? r.err : r.err.substr(open + 1, r.err.find(']', open) - open - 1));
    }
    std::FILE* file = std::fopen(out.c_str(), "rb");
    if (!file) return "no PNG written";
    std::string result = "unreadable PNG";
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        const bool phys = png_get_pHYs(png, info, &x, &y, &unit) != 0;
        result = "png " + std::to_string(png_get_bit_depth(png, info)) + "-bit " +
                 std::to_string(png_get_image_width(png, info)) + "x" +
                 std::to_string(png_get_image_height(png, info)) + " pHYs " +
                 (phys ? std::to_string(x) + "x" + std::to_string(y) : std::string("none"));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return result;
}

// What reading the case's file gives, in the outcome form of the table.
std::string Replay(const RegressionCase& c)
{
    const std::string path = Folder + "/" + c.file;
    if (c.readAs == "png") return ThroughBmpTool(path, c.file);
    CPtr<IBmpImageFileFormat> format = TestSupport::LoadedBmpFormat();
    try {
        if (c.readAs == "file") {
            CPtr<IImageFile> file = format->OpenImageFileByName(Qrn::CUnicodeString::FromUtf8(path));
            CPtr<IImage> image = file->OpenImagePage(0);
            return Decoded(image.Get());
        }
        if (c.readAs == "dib") {
            const std::vector<uint8_t> bytes = ReadBytes(path);
            const size_t fileHeader = size_t(BmpLayout::FileHeaderBytes);
            if (bytes.size() < fileHeader) return "a DIB file without its 14-byte file header";
            std::vector<uint8_t> dib(bytes.begin() + long(fileHeader), bytes.end());
            // Shorter than the window through which the module reads its header and
            // palette: padded with zeros, as bmptool --dib does.
            dib.resize(std::max<size_t>(dib.size(), BmpLayout::DibHeaderWindow), 0);
            // The DIB outlives the image: under the lazy policy rows are read from it.
            CPtr<IImage> image = format->CreateImageFromDIB(dib.data(), 0);
            return Decoded(image.Get());
        }
        return "unknown way of reading: " + c.readAs;
    } catch (const Qrn::CCheckException& e) {
        return "check " + e.GetKey();
    } catch (const Qrn::CInternalError& e) {
        return "internal " + e.GetFile() + " " + std::to_string(e.GetLine());
    }
}

class RegressionTest : public ::testing::TestWithParam<RegressionCase> {
protected:
    void TearDown() override { SetImageLoadingPolicy(ILP_Eager); }
};

TEST_P(RegressionTest, EndsAsItsRowSays)
{
    const RegressionCase& c = GetParam();
    SCOPED_TRACE(c.shows);
    for (TImageLoadingPolicy policy : {ILP_Eager, ILP_Lazy}) {
        SCOPED_TRACE(policy == ILP_Eager ? "eager" : "lazy");
        SetImageLoadingPolicy(policy);
        EXPECT_EQ(c.outcome, Replay(c));
    }
}

std::string CaseName(const ::testing::TestParamInfo<RegressionCase>& info)
{
    std::string name = info.param.file;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Regressions, RegressionTest, ::testing::ValuesIn(ReadTable()), CaseName);

TEST(RegressionFolder, EveryFileHasARowAndEveryRowAFile)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "README.md") files.insert(name);
    }
    std::set<std::string> rows;
    for (const RegressionCase& c : ReadTable()) {
        EXPECT_TRUE(rows.insert(c.file).second) << c.file << " has two rows";
        EXPECT_FALSE(c.shows.empty()) << c.file << " does not say what it shows";
    }
    EXPECT_FALSE(files.empty());
    EXPECT_EQ(files, rows);
}

}  // namespace
