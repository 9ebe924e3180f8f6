// The README's first two commands as a newcomer meets them: the demo leaves its
// outputs in the build to be opened, and the wrapper that stands in for make on a
// machine that has only sh installs make (and what else is missing), then runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/toolrun.h"

using namespace TestSupport;

namespace {

// A fresh, empty folder for one test.
std::string Folder(const std::string& name)
{
    std::string folder = Path(name);
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    return folder;
}

}  // namespace

// The demo's conversions land in BUILD/demo, which it names at the end; each is a
// file that bmptool reads back.
TEST(FirstRun, DemoKeepsItsOutputsInTheBuild)
{
    const std::string build = Folder("firstrun-build");
    ASSERT_EQ(::symlink((std::string(BUILD_DIR) + "/bin").c_str(), (build + "/bin").c_str()), 0);
    ToolRun demo = RunShell("bash " + std::string(SOURCE_DIR) + "/tools/demo.sh " + build, "firstrun-demo");
    ASSERT_EQ(demo.status, 0) << demo.err;
    const std::string named = "The demo's outputs are in " + build + "/demo/:\n";
    EXPECT_NE(demo.out.find(named + "gradient-again.ppm\ngradient.bmp\ngradient.png\n"), std::string::npos) << demo.out;
    // The commands shown are the ones run, with the outputs' real names.
    EXPECT_NE(demo.out.find("$ " + build + "/bin/bmptool info " + build + "/demo/gradient.bmp\n"), std::string::npos)
        << demo.out;
    ToolRun check = RunBmpTool("check " + build + "/demo/gradient.bmp", "firstrun-demo-check");
    EXPECT_EQ(check.out, build + "/demo/gradient.bmp: ok rgb 48x32\n1 files: 1 ok, 0 failed\n");
    for (const char* name : {"gradient.png", "gradient-again.ppm"}) {
        ToolRun back = RunBmpTool("convert " + build + "/demo/" + name + " " + build + "/back.bmp", "firstrun-back");
        EXPECT_EQ(back.status, 0) << name << back.err;
    }
}

// On a machine without make, `sh make.sh TARGET` installs it with apt-get (here a
// stand-in that logs what it is asked and installs a make that logs its words),
// as root or through sudo (a stand-in that logs itself), then runs make with the
// same words. The commands that the scripts use are all the machine has; `id`
// says the user that the case runs as.
TEST(FirstRun, MakeWrapperInstallsMakeThenRunsIt)
{
    const std::string root = Folder("firstrun-bare");
    const std::string bin = root + "/bin";
    const std::string apt = root + "/apt.log";
    const std::string made = root + "/make.log";
    ASSERT_EQ(RunShell("mkdir " + bin +
                           " && for c in sh dirname sed cmake g++ groff env chmod; do p=$(command -v $c) "
                           "&& ln -s \"$p\" " +
                           bin + "/$c; done",
                       "firstrun-bin")
                  .status,
              0);
    std::ofstream(bin + "/apt-get") << "#!/bin/sh\necho \"$*\" >>" << apt << "\nif [ \"$1\" = install ]; then\n"
                                    << "  printf '#!/bin/sh\\necho \"$*\" >>" << made << "\\n' >" << bin << "/make\n"
                                    << "  chmod +x " << bin << "/make\nfi\n";
    std::ofstream(bin + "/sudo") << "#!/bin/sh\necho sudo >>" << apt << "\nexec \"$@\"\n";
    std::ofstream(bin + "/id") << "#!/bin/sh\necho \"$AS_USER\"\n";
    ASSERT_EQ(RunShell("chmod +x " + bin + "/apt-get " + bin + "/sudo " + bin + "/id", "firstrun-chmod").status, 0);
    struct Case {
        const char* words;
        const char* user;   // the id -u of the case
        const char* asked;  // what apt-get is asked for, and sudo called: make alone, all else being here
    } cases[] = {
        {"demo", "0", "update -q\ninstall -y -q make\n"},
        {"test JOBS=2", "0", "update -q\ninstall -y -q make\n"},
        {"demo", "1000", "sudo\nupdate -q\nsudo\ninstall -y -q make\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.words) + " as " + c.user);
        std::remove(apt.c_str());
        std::remove(made.c_str());
        std::remove((bin + "/make").c_str());
        ToolRun r = RunShell("env -i PATH=" + bin + " HOME=" + root + " AS_USER=" + c.user + " /bin/sh " + SOURCE_DIR +
                                 "/make.sh " + c.words,
                             "firstrun-make");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("install-deps: installing: make"), std::string::npos) << r.out;
        EXPECT_EQ(ReadText(apt), c.asked);
        EXPECT_EQ(ReadText(made), std::string(c.words) + "\n");
    }
}
