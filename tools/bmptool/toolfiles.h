// Files of the tool's own readers and writers (PNM, PNG), through the C library.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

namespace BmpTool {

// Closes the file, then frees the buffer that it was given, if any (the C
// library frees only buffers of its own).
struct CFileCloser {
    std::unique_ptr<char[]> buffer;
    void operator()(std::FILE* file) const { std::fclose(file); }
};
typedef std::unique_ptr<std::FILE, CFileCloser> CInputFile;

// An output file open for writing; the writers take Get() and write to it as they
// go. Close() flushes and reports a failed write; a file never closed (an error
// passed through) is closed by the destructor, without a report.
class COutputStream {
public:
    // Writes to the file open for writing at `fd`, which the stream takes over and
    // closes (also when this raises); errors name `path`. Raises "ERR_FILE_OPEN"
    // (path, reason) when the stream cannot be made.
    COutputStream(int fd, const std::string& path);
    ~COutputStream();
    COutputStream(const COutputStream&) = delete;
    COutputStream& operator=(const COutputStream&) = delete;

    std::FILE* Get() const { return file; }
    // Raises "ERR_FILE_WRITE" (path, reason) when any write failed.
    void Close();

private:
    std::string path;
    std::unique_ptr<char[]> buffer;  // the file's, freed after it is closed
    std::FILE* file;
};

// Writes `size` bytes to `file`; raises "ERR_FILE_WRITE" (an empty name, which the
// caller fills in, and the reason) when they do not all go.
void WriteBytes(std::FILE* file, const void* data, size_t size);

// Raises "ERR_FILE_WRITE" as WriteBytes does, for the system's error `error`: for
// writers that learn of the failure later than it happened.
[[noreturn]] void RaiseWriteFailure(int error);

}  // namespace BmpTool
