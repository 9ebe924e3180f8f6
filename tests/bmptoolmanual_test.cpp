// bmptool's manual page: its markup passes the roff checkers, and it names every
// option that `bmptool --help` lists, so that the two cannot drift apart.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "support/toolrun.h"

using namespace TestSupport;

namespace {

// The option as the page writes it: each - escaped as \-, the roff minus.
std::string AsRoff(const std::string& option)
{
    std::string escaped;
    for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    return escaped;
}

}  // namespace

// groff (installed by tools/install-deps.sh test) with every warning on, and
// mandoc's lint where it is installed too. groff exits 0 after a warning, so its
// messages are what count.
TEST(BmpToolManual, PassesTheRoffCheckers)
{
    const std::string page = std::string("'") + BMPTOOL_MANUAL + "'";
    struct Checker {
        const char* name;
        std::string command;
    } checkers[] = {
        {"groff", "groff -ww -z -man -Tutf8 " + page},
        {"mandoc", "mandoc -T lint -W warning " + page},
    };
    int ran = 0;
    for (const Checker& c : checkers) {
        SCOPED_TRACE(c.name);
        if (RunShell(std::string("command -v ") + c.name, std::string("manual-which-") + c.name).status != 0) continue;
        ++ran;
        ToolRun r = RunShell(c.command, std::string("manual-check-") + c.name);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "");
    }
    EXPECT_GT(ran, 0) << "neither groff nor mandoc is installed to check the manual page: "
                         "run `sh tools/install-deps.sh test` (Debian package groff-base)";
}

// Every option in the help text, long and short, is on the page.
TEST(BmpToolManual, NamesEveryOptionOfTheHelp)
{
    ToolRun help = RunBmpTool("--help", "manual-help");
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string page = ReadText(BMPTOOL_MANUAL);
    ASSERT_FALSE(page.empty());
    std::set<std::string> options;
    const std::regex option("(^|[^A-Za-z0-9-])(--?[a-z][a-z-]*)");
    for (std::sregex_iterator at(help.out.begin(), help.out.end(), option), end; at != end; ++at)
        options.insert((*at)[2]);
    // The help lists more than a handful, or this test would prove nothing.
    EXPECT_GE(options.size(), 15u);
    EXPECT_EQ(options.count("--max-pixels"), 1u);
    for (const std::string& o : options) {
        if (o == "-") continue;
        EXPECT_NE(page.find(AsRoff(o)), std::string::npos) << o << " is not on the manual page";
    }
}
