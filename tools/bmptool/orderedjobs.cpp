// Threads that work through a list of files, and the progress line on a terminal.
#include "orderedjobs.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "outputfile.h"

namespace BmpTool {

CProgress::CProgress(const char* verb, size_t total, bool atOnce)
    : verb(verb), total(total), enabled(isatty(STDERR_FILENO) != 0),
      start(std::chrono::steady_clock::now()),
      delay(atOnce ? std::chrono::seconds(0) : std::chrono::seconds(1))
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

void CProgress::SetDone(size_t count)
{
    if (!enabled) return;
    std::lock_guard<std::mutex> guard(lock);
    done = count;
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
    if (delay.count() == 0) std::fprintf(stderr, "\r\033[K%s %zu/%zu", verb, done, total);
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
