// Reading lists of file names and walking folders.
#include "filelist.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "inputsource.h"
#include "toolerror.h"

namespace BmpTool {

std::vector<std::string> ReadFileList(const std::string& path)
{
    // Declared before `file`, so destroyed after it: the stream of an input that cannot seek reads
    // through `list`.
    CInput list(path);
    CInputFile file = list.OpenStream();
    std::vector<std::string> names;
    std::string name;
    // `c` is an int so that a byte 0xFF in a name stays distinct from EOF.
    for (int c = getc_unlocked(file.get());; c = getc_unlocked(file.get())) {
        // The end of the input closes the last line too, so a final name without a newline is
        // kept.
        if (c == EOF || c == '\n') {
            if (!name.empty()) names.push_back(name == "-" ? "./-" : name);
            name.clear();
            if (c == EOF) break;
        } else {
            name.push_back(char(c));
        }
    }
    // EOF also stands for a failed read; raising here keeps a partial list from being taken for
    // the whole.
    if (std::ferror(file.get())) {
        throw CToolError("ERR_BMPTOOL_LIST_READ", path, "the list could not be read");
    }
    return names;
}

void WalkFolder(const std::string& root, std::vector<CFileEntry>& files)
{
    struct stat info;
    // stat follows links, so a `root` that is a link to a folder is walked.
    if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        files.push_back({root, false});
        return;
    }
    DIR* dir = ::opendir(root.c_str());
    if (!dir) {
        files.push_back({root, false});
        return;
    }
    // The folder is read and closed before the walk goes deeper, so only one is open at a time.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    const std::string prefix = root.empty() || root.back() == '/' ? root : root + "/";
    for (const std::string& name : names) {
        std::string path = prefix + name;
        struct stat entry;
        // lstat looks at the entry itself; stat would show a link to a folder as a folder, and it
        // would be walked.
        if (::lstat(path.c_str(), &entry) != 0) {
            files.push_back({path, true});
        } else if (S_ISDIR(entry.st_mode)) {
            WalkFolder(path, files);
        } else if (S_ISREG(entry.st_mode)) {
            files.push_back({path, true});
        } else if (S_ISLNK(entry.st_mode)) {
            // A link to a file is that file; a link to a folder could make a loop.
            struct stat target;
            if (::stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode))
                files.push_back({path, true});
        }
    }
}

}  // namespace BmpTool
