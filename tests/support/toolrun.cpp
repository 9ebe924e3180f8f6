// Running built programs through the shell, output captured in files.
#include "support/toolrun.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace TestSupport {

// Runs a command line in the shell and hands back its exit status with both captured outputs.
// RunBmpTool puts the tool's path in front and goes through RunShell, which collects the output
// files with ReadText once the shell has returned.
ToolRun RunShell(const std::string& command, const std::string& tag)
{
    std::string out = std::string(TEST_TMP_DIR) + "/run-" + tag + ".out";
    std::string err = std::string(TEST_TMP_DIR) + "/run-" + tag + ".err";
    // The parentheses make the redirections cover a compound command: for "a; b" the output of
    // both parts is captured, not just that of b.
    std::string line = "(" + command + ") >" + out + " 2>" + err + " </dev/null";
    int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ToolRun RunBmpTool(const std::string& args, const std::string& tag)
{
    return RunShell(std::string(BMPTOOL_PATH) + " " + args, tag);
}

std::string Path(const std::string& name)
{
    return std::string(TEST_TMP_DIR) + "/" + name;
}

bool SanitizedBuild()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

}  // namespace TestSupport
