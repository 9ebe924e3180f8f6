// The bytes of an input that cannot seek, held from its start as they are read.
#pragma once
#include <cstddef>
#include <string>

namespace BmpTool {

// A growing block of bytes that is never copied as it grows: it lies in pages of
// its own, which grow in place or are moved by the system, so that a large input
// is held once, and its memory is taken only as its bytes arrive. Owns the pages;
// pointers into them hold until the next Room() or Keep().
class CHeldBytes {
public:
    CHeldBytes() = default;
    ~CHeldBytes();
    CHeldBytes(const CHeldBytes&) = delete;
    CHeldBytes& operator=(const CHeldBytes&) = delete;

    const char* Data() const { return data; }
    size_t Size() const { return size; }
    // Bytes [at, at + count) (fewer past the end).
    std::string Part(size_t at, size_t count) const;

    // Room for `count` more bytes after the held ones, to be read into and then
    // counted by Added(); raises the out-of-memory exception when none is left.
    char* Room(size_t count);
    void Added(size_t count) { size += count; }
    // Keeps the first `count` bytes only and gives the rest of the memory back.
    void Keep(size_t count);

private:
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};

}  // namespace BmpTool
