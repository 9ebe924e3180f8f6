// Output files written beside their place and renamed into it once complete.
#include "outputfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

#include "quarn/errors.h"

namespace BmpTool {

// A temporary file the signal handler removes (see pendingSlots).
enum : int { SlotFree = 0, SlotClaimed = 1, SlotPublished = 2 };
struct CPendingSlot {
    std::atomic<int> state{SlotFree};
    char path[PATH_MAX];
};

namespace {

const int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

const size_t LongestNamedStem = 240;

// The temporary files to remove if a signal ends the program, one slot for each
// output in flight (several with -j). A handler may run on any thread at any
// moment, so the table is fixed memory that it reads without locks: a slot's path
// is published (state Published) before its file is created and withdrawn only
// after the file is renamed or removed, so that every temporary file that exists
// is published. A removal of a published name whose file is not there (yet, or
// any more) does no harm.
CPendingSlot pendingSlots[MaxOutputsInFlight];

extern "C" void RemovePendingAndDie(int signal)
{
    for (CPendingSlot& slot : pendingSlots) {
        if (slot.state.load() == SlotPublished) ::unlink(slot.path);
    }
    // Dies of the same signal, so that the caller sees how the program ended.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void InstallHandlers()
{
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

// A free slot, claimed; waits while every slot is taken (more outputs in flight
// than the table holds, which the tool's thread limit rules out).
CPendingSlot& ClaimSlot()
{
    for (;;) {
        for (CPendingSlot& slot : pendingSlots) {
            int expected = SlotFree;
            if (slot.state.compare_exchange_strong(expected, SlotClaimed)) return slot;
        }
        std::this_thread::yield();
    }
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
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 07777;
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

COutputFile::COutputFile(const std::string& path) : path(path)
{
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A name near the system's limit of 255 bytes leaves no room for the dot and
    // the suffix; its temporary file goes by the program's name.
    if (name.size() > LongestNamedStem) name = "bmptool";
    std::string pattern = folder + "." + name + ".XXXXXX";
    if (pattern.size() >= PATH_MAX) Fail(path, "ERR_FILE_OPEN", ENAMETOOLONG);
    mode_t mode = OutputMode(path);

    slot = &ClaimSlot();
    for (int attempt = 0;; ++attempt) {
        temporary = UniqueName(pattern);
        std::memcpy(slot->path, temporary.c_str(), temporary.size() + 1);
        slot->state.store(SlotPublished);
        int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, mode);
            ::close(fd);
            return;
        }
        int error = errno;
        slot->state.store(SlotClaimed);
        if (error != EEXIST || attempt == 100) {
            Release();
            Fail(path, "ERR_FILE_OPEN", error);
        }
    }
}

COutputFile::~COutputFile()
{
    if (!committed) ::unlink(temporary.c_str());
    Release();
}

void COutputFile::Release()
{
    if (!slot) return;
    slot->state.store(SlotFree);
    slot = nullptr;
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

    if (::rename(temporary.c_str(), path.c_str()) != 0) Fail(path, "ERR_FILE_WRITE", errno);
    committed = true;
    Release();
}

}  // namespace BmpTool
