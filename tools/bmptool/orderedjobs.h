// Work on many files spread over threads, its results given out in file order,
// and the progress line that goes with it.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include "rowprogress.h"

namespace BmpTool {

// What one file's work leaves to print: lines for standard output and for
// standard error, each ending in a newline, and whether the file counts as done.
struct CJobResult {
    std::string out;
    std::string err;
    bool ok = false;
    bool skipped = false;
};

// A line on standard error saying how far the work is, when standard error is a
// terminal: "VERB DONE/TOTAL" over many files, "VERB NAME: STEP, rows DONE/TOTAL"
// for a single one. It appears at once or only once the work has taken more than
// a second (then it also shows the seconds), and is cleared before anything else
// is printed and at the end. Safe to use from the thread that prints while a timer
// thread keeps it fresh.
class CProgress {
public:
    CProgress(const char* verb, size_t total, bool atOnce);
    // The work on the one file `path`, after a second; its step and rows from
    // `rows`, which must outlive the line.
    CProgress(const char* verb, const std::string& path, const CRowProgress& rows);
    ~CProgress();
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    // One more file is done, whichever it is: files finish out of order on
    // several threads, and the line counts each as it ends. Any thread may call it.
    void FileDone();
    // Prints `text` to `stream` with the progress line out of the way.
    void Print(std::FILE* stream, const std::string& text);

private:
    void Draw();   // with `lock` held
    void Clear();  // with `lock` held
    void Tick();

    const char* verb;
    std::string name;                    // for a single file
    const CRowProgress* rows = nullptr;  // for a single file
    size_t total;
    size_t done = 0;
    bool enabled;
    bool shown = false;
    bool stopping = false;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::duration delay;
    std::mutex lock;
    std::condition_variable wake;
    std::thread timer;
};

// The number of threads for -j 0 (the default): the processors this process may use.
unsigned DefaultJobs();

// Runs work(i) for every i below `count` on up to `jobs` threads, and calls
// emit(i, result) on the calling thread for each i in increasing order, as soon as
// the results up to it are in. `work` must not throw; it runs on any thread.
void RunInOrder(size_t count, unsigned jobs, const std::function<CJobResult(size_t)>& work,
                const std::function<void(size_t, CJobResult&)>& emit);

}  // namespace BmpTool
