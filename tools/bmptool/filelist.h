// The files a command works on: operands, lists of names and walked folders.
#pragma once
#include <string>
#include <vector>

namespace BmpTool {

// One file to work on. `walked` files come from a walk and are skipped, not
// checked, when they are no BMP.
struct CFileEntry {
    std::string path;
    bool walked = false;
};

// The names in the list file `path` ("-": standard input), one per line, byte for
// byte; empty lines are passed over. A listed "-" is the file of that name, not
// standard input. Raises the host's file errors.
std::vector<std::string> ReadFileList(const std::string& path);

// Every file under the folder `root`, in name order, folders walked depth first;
// symbolic links to folders are not followed. `root` itself when it is not a
// folder. Only regular files are listed (and links to them, and links that lead
// nowhere, whose error is then reported); pipes and devices are passed over. An
// unreadable folder is listed as itself, so that its error is reported.
void WalkFolder(const std::string& root, std::vector<CFileEntry>& files);

}  // namespace BmpTool
