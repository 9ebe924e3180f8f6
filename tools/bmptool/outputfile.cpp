// Output files written beside their place and renamed into it once complete.
#include "outputfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "quarn/errors.h"

namespace BmpTool {
namespace {

const int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

const size_t LongestNamedStem = 240;

// The temporary file to remove if a signal ends the program: the path's bytes,
// owned by the output object, published only while the signals are blocked.
std::atomic<const char*> pendingTemporary{nullptr};

extern "C" void RemovePendingAndDie(int signal)
{
    const char* temporary = pendingTemporary.load();
    if (temporary) ::unlink(temporary);
    // Dies of the same signal, so that the caller sees how the program ended.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void InstallHandlers()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemovePendingAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : CleanupSignals) sigaddset(&action.sa_mask, s);
    for (int s : CleanupSignals) {
        struct sigaction old;
        // A signal the caller ignores (nohup) stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

// Blocks the cleanup signals while it lives, so that the published path and the
// file system agree whenever a handler runs.
class CSignalsBlocked {
public:
    CSignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : CleanupSignals) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~CSignalsBlocked() { sigprocmask(SIG_SETMASK, &old, nullptr); }

private:
    sigset_t old;
};

// The host's own file errors, naming the output rather than the temporary file.
[[noreturn]] void Fail(const std::string& path, const char* key, int error)
{
    Qrn::GenerateCheck(Qrn::CMessage(key), Qrn::CUnicodeString::FromFileName(path),
                       Qrn::CUnicodeString::FromUtf8(std::strerror(error)), L"");
}

// The permissions a new file gets from the process (umask), or those of the file
// that is being replaced.
mode_t OutputMode(const std::string& path)
{
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

COutputFile::COutputFile(const std::string& path) : path(path)
{
    InstallHandlers();
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A name near the system's limit of 255 bytes leaves no room for the dot and
    // the suffix; its temporary file goes by the program's name.
    if (name.size() > LongestNamedStem) name = "bmptool";
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    mode_t mode = OutputMode(path);

    CSignalsBlocked blocked;
    int fd = ::mkstemp(buffer.data());
    if (fd < 0) Fail(path, "ERR_FILE_OPEN", errno);
    temporary.assign(buffer.data());
    pendingTemporary.store(temporary.c_str());
    ::fchmod(fd, mode);
    ::close(fd);
}

COutputFile::~COutputFile()
{
    if (committed) return;
    CSignalsBlocked blocked;
    ::unlink(temporary.c_str());
    pendingTemporary.store(nullptr);
}

void COutputFile::Commit()
{
    // The data must be on the disk before the name points at it; a crash after the
    // rename must not find a file whose blocks were never written.
    int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(path, "ERR_FILE_WRITE", errno);
    int synced = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (synced != 0) Fail(path, "ERR_FILE_WRITE", error);

    CSignalsBlocked blocked;
    if (::rename(temporary.c_str(), path.c_str()) != 0) Fail(path, "ERR_FILE_WRITE", errno);
    committed = true;
    pendingTemporary.store(nullptr);
}

}  // namespace BmpTool
