// Running built programs through the shell from end-to-end tests.
#pragma once
#include <string>

namespace TestSupport {

struct ToolRun {
    int status;  // the exit status, -1 when the program did not exit
    std::string out;
    std::string err;
};

// Runs `command` (already quoted for the shell) with standard input from
// /dev/null; its output goes through files in the test folder named after `tag`,
// which must be unique to the test.
ToolRun RunShell(const std::string& command, const std::string& tag);

// Runs the built bmptool with `args` (already quoted for the shell), as RunShell.
ToolRun RunBmpTool(const std::string& args, const std::string& tag);

// The text of a whole file ("" when it cannot be read).
std::string ReadText(const std::string& path);

// `name` in the tests' folder for temporary files.
std::string Path(const std::string& name);

// Whether the tests and the programs they run are built with AddressSanitizer or
// ThreadSanitizer, whose shadow memory fits no address space limit.
bool SanitizedBuild();

}  // namespace TestSupport
