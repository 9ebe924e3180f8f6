// Output files written beside their place and renamed into it once complete.
#include "outputfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "quarn/errors.h"

namespace BmpTool {

namespace {

const int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

const size_t LongestNamedStem = 240;

// The temporary files that exist, or are about to, and must not outlive a signal.
// A name is listed before its file is created and taken off only after the file
// is renamed or removed, all under the lock. The cleanup takes the lock and never
// gives it back: no thread creates or renames a file after it, while the program
// ends of the signal. Writes to a file already removed go nowhere.
std::mutex pendingLock;
std::set<std::string>& Pending()
{
    static std::set<std::string>* names = new std::set<std::string>();  // lives as long as the threads
    return *names;
}

// The thread that takes the blocked signals, and the signal by which the program
// tells it to stop when it ends normally (a real-time one, which nothing else here
// uses; sent by anyone else, before the end, it is passed over).
std::thread waiter;
std::atomic<bool> stopping{false};
int QuitSignal()
{
    return SIGRTMIN + 1;
}

// Removes every listed file, then ends the program by the same signal, so that the
// caller sees how it ended.
void AwaitSignal(sigset_t signals)
{
    for (;;) {
        siginfo_t info;
        int signal = sigwaitinfo(&signals, &info);
        if (signal < 0) continue;
        if (signal == QuitSignal()) {
            if (stopping.load()) return;
            continue;
        }
        pendingLock.lock();
        for (const std::string& name : Pending()) ::unlink(name.c_str());
        ::signal(signal, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }
}

// At the normal end of the program, the waiter goes before the program's own
// objects do.
void StopCleanup()
{
    stopping.store(true);
    pthread_kill(waiter.native_handle(), QuitSignal());
    waiter.join();
}

void StartCleanup()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : CleanupSignals) {
        struct sigaction old;
        // A signal the caller ignores (nohup) stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaddset(&signals, s);
    }
    sigaddset(&signals, QuitSignal());
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    waiter = std::thread(AwaitSignal, signals);
    std::atexit(StopCleanup);
}

// A name for the temporary file: the pattern's trailing XXXXXX replaced by
// letters and digits that differ between calls, threads and processes.
std::string UniqueName(const std::string& pattern)
{
    static std::atomic<uint64_t> counter{0};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t seed = (uint64_t(::getpid()) << 32) ^ counter.fetch_add(1) * 0x9E3779B97F4A7C15ull ^
                    uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string name = pattern.substr(0, pattern.size() - 6);
    for (int i = 0; i < 6; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        name += letters[(seed >> 33) % (sizeof letters - 1)];
    }
    return name;
}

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
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Flushes the folder at `name` to the disk; a failure names `path`. A file system
// that cannot flush a folder (EINVAL) has nothing more to give.
void SyncFolder(const std::string& path, const std::string& name)
{
    int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail(path, "ERR_FILE_WRITE", errno);
    int synced = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (synced != 0 && error != EINVAL) Fail(path, "ERR_FILE_WRITE", error);
}

}  // namespace

void InstallOutputCleanup()
{
    static std::once_flag installed;
    std::call_once(installed, StartCleanup);
}

COutputFile::COutputFile(const std::string& path, bool sync) : path(path), target(path), sync(sync)
{
    InstallOutputCleanup();
    // A link is followed: the file it names is replaced, and the link stays.
    struct stat existing;
    if (::lstat(path.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    // A device, a pipe or a socket cannot be replaced by a file: it is written in place.
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISDIR(existing.st_mode)) {
        temporary = target;
        inPlace = true;
        do {
            fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) Fail(path, "ERR_FILE_OPEN", errno);
        return;
    }
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A name near the system's limit of 255 bytes leaves no room for the dot and
    // the suffix; its temporary file goes by the program's name.
    if (name.size() > LongestNamedStem) name = "bmptool";
    std::string pattern = folder + "." + name + ".XXXXXX";
    if (pattern.size() >= PATH_MAX) Fail(path, "ERR_FILE_OPEN", ENAMETOOLONG);
    mode_t mode = OutputMode(target);

    for (int attempt = 0;; ++attempt) {
        std::lock_guard<std::mutex> hold(pendingLock);
        temporary = UniqueName(pattern);
        Pending().insert(temporary);
        // The one open of the file: the writers get this descriptor, and the mode
        // set on it does not keep them from writing (a replaced read-only file).
        fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, mode);
            return;
        }
        int error = errno;
        Pending().erase(temporary);
        if (error != EEXIST || attempt == 100) Fail(path, "ERR_FILE_OPEN", error);
    }
}

COutputFile::~COutputFile()
{
    if (fd >= 0) ::close(fd);
    if (committed || inPlace) return;
    std::lock_guard<std::mutex> hold(pendingLock);
    ::unlink(temporary.c_str());
    Pending().erase(temporary);
}

int COutputFile::DuplicateDescriptor() const
{
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) Fail(path, "ERR_FILE_OPEN", errno);
    return own;
}

void COutputFile::Commit()
{
    // The data must be on the disk before the name points at it: a power failure
    // after the rename must not find a file whose blocks were never written.
    if (sync && !inPlace && ::fsync(fd) != 0) Fail(path, "ERR_FILE_WRITE", errno);
    // The last close reports what some file systems learn only then (NFS).
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) Fail(path, "ERR_FILE_WRITE", errno);
    if (inPlace) return;
    {
        std::lock_guard<std::mutex> hold(pendingLock);
        if (::rename(temporary.c_str(), target.c_str()) != 0) Fail(path, "ERR_FILE_WRITE", errno);
        Pending().erase(temporary);
        committed = true;
    }
    // The rename is an entry of the folder, on the disk once the folder is.
    if (sync) {
        size_t slash = target.rfind('/');
        SyncFolder(path, slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash));
    }
}

}  // namespace BmpTool
