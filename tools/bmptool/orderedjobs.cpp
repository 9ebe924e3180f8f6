// Threads that work through a list of files, and the progress line on a terminal.
#include "orderedjobs.h"

#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "outputfile.h"

namespace BmpTool {
namespace {

// The characters of UTF-8 text: its bytes but those that continue a sequence.
size_t Characters(const std::string& text)
{
    size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

// The last part of `path` as the line shows it: control bytes as '?', so that
// the line stays one line, and cut to `room` characters, "..." marking the cut,
// so that it does not wrap (a wrapped line would not be cleared).
std::string ShownName(const std::string& path, size_t room)
{
    size_t slash = path.find_last_of('/');
    std::string name =
        slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
    for (char& c : name) {
        if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
    }
    if (Characters(name) <= room) return name;
    const size_t keep = room > 3 ? room - 3 : 0;
    size_t at = 0;
    for (size_t kept = 0; at < name.size(); ++at) {
        if ((name[at] & 0xC0) != 0x80 && kept++ == keep) break;
    }
    return name.substr(0, at) + "...";
}

// The terminal's width in characters, or 0 when it does not say.
size_t TerminalColumns()
{
    struct winsize size;
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace

CProgress::CProgress(const char* verb, size_t total, bool atOnce)
    : verb(verb), total(total), enabled(isatty(STDERR_FILENO) != 0),
      start(std::chrono::steady_clock::now()),
      delay(atOnce ? std::chrono::seconds(0) : std::chrono::seconds(1))
{
    if (enabled) timer = std::thread([this] { Tick(); });
}

CProgress::CProgress(const char* verb, const std::string& path, const CRowProgress& rows)
    : verb(verb), name(path), rows(&rows), total(1), enabled(isatty(STDERR_FILENO) != 0),
      start(std::chrono::steady_clock::now()), delay(std::chrono::seconds(1))
{
    if (enabled) timer = std::thread([this] { Tick(); });
}

CProgress::~CProgress()
{
    if (!enabled) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        Clear();
    }
    wake.notify_all();
    timer.join();
}

void CProgress::FileDone()
{
    if (!enabled) return;
    std::lock_guard<std::mutex> guard(lock);
    ++done;
    Draw();
}

void CProgress::Print(std::FILE* stream, const std::string& text)
{
    if (!enabled) {
        std::fputs(text.c_str(), stream);
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    Clear();
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
    Draw();
}

void CProgress::Draw()
{
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (stopping || elapsed < delay) return;
    long seconds = long(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    if (rows) {
        std::string step = rows->Describe();
        std::string rest = (step.empty() ? "" : ": " + step) + ", " + std::to_string(seconds) + " s";
        // One column is left free: a line that fills the last one wraps on some terminals.
        const size_t columns = TerminalColumns();
        const size_t used = std::strlen(verb) + 1 + Characters(rest) + 1;
        const size_t room = columns == 0 ? name.size() : columns > used + 1 ? columns - used : 1;
        std::fprintf(stderr, "\r\033[K%s %s%s", verb, ShownName(name, room).c_str(), rest.c_str());
    } else if (delay.count() == 0) std::fprintf(stderr, "\r\033[K%s %zu/%zu", verb, done, total);
    else std::fprintf(stderr, "\r\033[K%s %zu/%zu, %ld s", verb, done, total, seconds);
    std::fflush(stderr);
    shown = true;
}

void CProgress::Clear()
{
    if (!shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown = false;
}

void CProgress::Tick()
{
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
        wake.wait_for(guard, std::chrono::milliseconds(250));
        Draw();
    }
}

unsigned DefaultJobs()
{
    cpu_set_t set;
    unsigned count = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = unsigned(CPU_COUNT(&set));
    if (count == 0) count = std::thread::hardware_concurrency();
    if (count == 0) count = 1;
    return count < MaxOutputsInFlight ? count : MaxOutputsInFlight;
}

void RunInOrder(size_t count, unsigned jobs, const std::function<CJobResult(size_t)>& work,
                const std::function<void(size_t, CJobResult&)>& emit)
{
    if (jobs > count) jobs = unsigned(count);
    if (jobs <= 1) {
        for (size_t i = 0; i < count; ++i) {
            CJobResult result = work(i);
            emit(i, result);
        }
        return;
    }
    std::vector<CJobResult> results(count);
    std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[count]);
    for (size_t i = 0; i < count; ++i) ready[i] = false;
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t) {
        threads.emplace_back([&] {
            for (size_t i = next++; i < count; i = next++) {
                results[i] = work(i);
                {
                    std::lock_guard<std::mutex> guard(lock);
                    ready[i] = true;
                }
                arrived.notify_one();
            }
        });
    }
    for (size_t i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> guard(lock);
            arrived.wait(guard, [&] { return ready[i].load(); });
        }
        emit(i, results[i]);
        // Only the order is kept; the text need not wait for the end.
        results[i] = CJobResult();
    }
    for (std::thread& thread : threads) thread.join();
}

}  // namespace BmpTool
