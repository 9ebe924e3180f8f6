// An output file that appears whole or not at all.
#pragma once
#include <string>

namespace BmpTool {

// How many outputs may be in flight at once (the tool runs at most this many threads).
const unsigned MaxOutputsInFlight = 256;

// Makes SIGINT, SIGTERM and SIGHUP remove every temporary output file before they
// end the program (signals the caller ignores stay ignored). The signals are
// blocked and taken by a thread of its own, so this must run before the program
// starts any other thread, which then inherit the blocked signals. COutputFile
// calls it too, for programs that never start threads.
void InstallOutputCleanup();

// Stands for the file at `path` while it is being written. The bytes go to a
// temporary file beside it (same folder, so the final rename stays on one file
// system); Commit renames it over `path` in one step. Until then a file already
// at `path` is untouched, so a process that dies leaves the old file or the new
// one whole. A power failure may still lose data the system has not written back
// yet: with `sync`, Commit flushes the temporary file to the disk before the
// rename and the folder after it, so that the output is on the disk, whole, when
// Commit returns. A link at `path` is
// followed (the file it names is replaced); a device, pipe or socket there is
// written in place, as nothing can stand in for it. The temporary file is
// removed when the object goes without a commit (an error passing through) and
// when SIGINT, SIGTERM or SIGHUP ends the program (InstallOutputCleanup); it is
// opened once, when it is created, so that nothing can create it again after the
// cleanup has removed it. Up to MaxOutputsInFlight outputs may be written at once,
// on as many threads; the object owns the temporary file and its descriptor.
class COutputFile {
public:
    COutputFile(const std::string& path, bool sync);
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    const std::string& Path() const { return path; }
    // The temporary file's name, which errors from the writers may carry.
    const std::string& TemporaryPath() const { return temporary; }
    // A descriptor of where the writer writes, which the writer owns and closes: the
    // temporary file, created empty, open for reading and writing (seekable), with
    // the permissions the output will have; or the device, pipe or socket at
    // `path`, open for writing. The writers write through it and never open the file
    // by its name: a name the signal cleanup has removed must not come back. Raises
    // "ERR_FILE_OPEN" naming the output.
    int DuplicateDescriptor() const;
    // Call after the writer has written everything and closed its descriptor.
    void Commit();

private:
    std::string path;
    std::string target;     // the file replaced: `path`, or what a link there names
    std::string temporary;  // listed for the cleanup from before it exists until it is gone
    int fd = -1;            // the temporary file (or `path` in place), open until Commit
    bool sync;
    bool committed = false;
    bool inPlace = false;  // `path` is no regular file; `temporary` is `path` itself
};

}  // namespace BmpTool
