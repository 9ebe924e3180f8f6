// End-to-end tests of where bmptool finds its parts: a copied build/bin folder and
// an installed tree (its manual page included), each moved from where it was made,
// and a module named without a folder.
#include <gtest/gtest.h>

#include <string>

#include "support/bmpbuilder.h"
#include "support/toolrun.h"

using namespace TestSupport;

namespace {

std::string Folder(const std::string& file)
{
    return file.substr(0, file.rfind('/'));
}

std::string Sample(const std::string& name)
{
    BmpDescription d;
    d.width = 3;
    d.height = 2;
    d.rows = {Bytes(9, 0x40), Bytes(9, 0xC0)};
    return WriteTempFile(name, BuildBmpFile(d));
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

// Each layout is made, then moved: the program must load the libraries and the
// module of the moved tree, found relative to itself, and nothing from the build.
TEST(BmpToolInstall, MovedTreesFindTheirOwnParts)
{
    std::string bin = Folder(BMPTOOL_PATH);
    struct Case {
        const char* name;
        std::string make;     // makes the tree in "$T.made"
        const char* program;  // within the tree
        const char* module;   // within the tree
        const char* manual;   // within the tree, or none
    } cases[] = {
        {"copied-bin", "mkdir -p \"$T.made\" && cp \"" + bin + "\"/bmptool \"" + bin + "\"/*.so \"$T.made\"/",
         "bmptool", "bmpformat.so", nullptr},
        {"installed", "'" + std::string(CMAKE_PROGRAM) + "' --install '" + BUILD_DIR + "' --prefix \"$T.made\"",
         "bin/bmptool", "lib/bmpformat.so", "share/man/man1/bmptool.1"},
    };
    std::string sample = Sample("install-moved.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tree = Path(std::string("install-") + c.name);
        std::string setUp = "T='" + tree + "' && rm -rf \"$T\" \"$T.made\" && " + c.make + " && mv \"$T.made\" \"$T\"";
        ToolRun made = RunShell(setUp, std::string("install-make-") + c.name);
        ASSERT_EQ(made.status, 0) << made.err;
        std::string program = tree + "/" + c.program;
        // The manual page is installed where man(1) looks under the prefix, as it is.
        if (c.manual) {
            const std::string page = ReadText(BMPTOOL_MANUAL);
            ASSERT_FALSE(page.empty());
            EXPECT_EQ(ReadText(tree + "/" + c.manual), page) << c.manual;
        }

        ToolRun check = RunShell(program + " check " + sample, std::string("install-check-") + c.name);
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_EQ(check.out, sample + ": ok rgb 3x2\n1 files: 1 ok, 0 failed\n");

        // Every library the program loads comes from the moved tree.
        ToolRun libs = RunShell("ldd " + program, std::string("install-ldd-") + c.name);
        EXPECT_EQ(libs.status, 0) << libs.err;
        for (const char* library : {"libquarn.so", "libimagehost.so"}) {
            size_t at = libs.out.find(std::string(library) + " => " + tree + "/");
            EXPECT_NE(at, std::string::npos) << library << " in\n" << libs.out;
        }
        // The module it loads is the tree's: without it, the report names it there.
        ToolRun gone = RunShell("rm " + tree + "/" + c.module + " && " + program + " check " + sample,
                                std::string("install-gone-") + c.name);
        EXPECT_EQ(gone.status, 1);
        EXPECT_NE(gone.err.find("bmptool: " + tree + "/"), std::string::npos) << gone.err;
        EXPECT_NE(gone.err.find("[ERR_MODULE_LOAD]"), std::string::npos) << gone.err;
    }
}

// `--module NAME` without a slash is a file in the current folder, not a search of
// the library path; the report of a failed load names the path once.
TEST(BmpToolInstall, BareModuleNameIsInTheCurrentFolder)
{
    std::string bin = Folder(BMPTOOL_PATH);
    std::string sample = Sample("install-bare.bmp");
    std::string elsewhere = Path("install-elsewhere");
    struct Case {
        const char* name;
        std::string folder;
        int status;
        std::string needle;
    } cases[] = {
        {"beside", bin, 0, sample + ": ok rgb 3x2\n"},
        {"elsewhere", elsewhere, 1, "bmptool: ./bmpformat.so: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = RunShell("mkdir -p " + elsewhere + " && cd " + c.folder + " && " + BMPTOOL_PATH +
                                 " --module bmpformat.so check " + sample,
                             std::string("install-bare-") + c.name);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.needle), std::string::npos) << r.out << r.err;
        if (c.status != 0) {
            EXPECT_EQ(Count(r.err, "bmpformat.so"), 1u) << r.err;
            EXPECT_NE(r.err.find("[ERR_MODULE_LOAD]"), std::string::npos) << r.err;
        }
    }
}
