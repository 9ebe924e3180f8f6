// An input's bytes in pages that grow in place or move without a copy.
#include "heldbytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "quarn/errors.h"

namespace BmpTool {
namespace {

// The first block: enough for any signature and a BMP's headers and palette.
const size_t FirstCapacity = size_t(64) << 10;

size_t PageRounded(size_t bytes)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace

CHeldBytes::~CHeldBytes()
{
    if (data) ::munmap(data, capacity);
}

std::string CHeldBytes::Part(size_t at, size_t count) const
{
    if (at >= size) return std::string();
    return std::string(data + at, std::min(count, size - at));
}

char* CHeldBytes::Room(size_t count)
{
    if (count > capacity - size) {
        if (count > ~size_t(0) / 4 - size) Qrn::ThrowMemoryException();
        // Doubling keeps the moves few; untouched pages take no memory.
        const size_t wanted = PageRounded(std::max({size + count, 2 * capacity, FirstCapacity}));
        void* block = data ? ::mremap(data, capacity, wanted, MREMAP_MAYMOVE)
                           : ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block == MAP_FAILED) Qrn::ThrowMemoryException();
        data = static_cast<char*>(block);
        capacity = wanted;
    }
    return data + size;
}

void CHeldBytes::Keep(size_t count)
{
    if (count >= size) return;
    size = count;
    const size_t kept = PageRounded(std::max(count, size_t(1)));
    if (kept < capacity && ::munmap(data + kept, capacity - kept) == 0) capacity = kept;
}

}  // namespace BmpTool
