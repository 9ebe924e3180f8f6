// bmptool's manual page: its markup passes the roff checkers, and it names every
// option that `bmptool --help` lists, so that the two cannot drift apart.
#include <gtest/gtest.h>

#include <cctype>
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

// Every word of `text` that is an option: - or -- and a lower-case letter, then
// letters and dashes, not inside a word (black-and-white).
std::set<std::string> OptionsIn(const std::string& text)
{
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    std::set<std::string> options;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '-' || (i > 0 && isWord(text[i - 1]))) continue;
        size_t end = i + (i + 1 < text.size() && text[i + 1] == '-' ? 2 : 1);
        if (end >= text.size() || !std::islower(static_cast<unsigned char>(text[end]))) continue;
        while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
        options.insert(text.substr(i, end - i));
        i = end;
    }
    return options;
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
    const std::set<std::string> options = OptionsIn(help.out);
    // The help lists more than a handful, or this test would prove nothing.
    EXPECT_GE(options.size(), 15u);
    EXPECT_EQ(options.count("--max-pixels"), 1u);
    for (const std::string& o : options) {
        EXPECT_NE(page.find(AsRoff(o)), std::string::npos) << o << " is not on the manual page";
    }
}
