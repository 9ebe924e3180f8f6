// Following the chunks of a PNG as libpng reads it.
#include "pngsource.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace BmpTool {
namespace {

// Feeds libpng from a stdio stream while keeping track of which chunk each byte belongs to. Read
// hands every block it gets to Pass, which advances the position and moves from one chunk to the
// next, holding only the eight header bytes. The place kept this way also tells Read when image
// data is being asked for, so that it can be limited after the last row. Once libpng has stopped
// or complained, EndText and PlaceOf turn the same state into words.
const uint64_t SignatureBytes = 8;
const uint64_t ChunkHeaderBytes = 8;
const uint64_t ChunkCrcBytes = 4;

bool IsChunkPrefix(const char* message)
{
    // A message shorter than the prefix fails at its terminating zero, so nothing past its end is
    // read.
    for (int i = 0; i < 4; ++i) {
        if (!std::isalpha(static_cast<unsigned char>(message[i]))) return false;
    }
    return message[4] == ':' && message[5] == ' ';
}

std::string Place(const CPngChunkPlace& place)
{
    return "the " + std::string(place.type) + " chunk at byte " + std::to_string(place.at);
}

}  // namespace

void CPngSource::Read(png_structp png, png_bytep data, png_size_t size)
{
    auto* source = static_cast<CPngSource*>(png_get_io_ptr(png));
    // Counted by the size asked for and before reading, so the request that passes the limit is
    // never read.
    if (source->lastRow && source->InImageData()) {
        source->extraData += size;
        if (source->extraData > source->extraAllowed) {
            source->stopped = true;
            png_error(png, "IDAT: too much image data");
        }
    }
    // Cleared so that an older error is not reported; EIO stands in when the failed read sets
    // none.
    errno = 0;
    const size_t got = std::fread(data, 1, size, source->file);
    // Comes before the check for a short read, so that EndText counts the bytes that did arrive.
    source->Pass(data, got);
    if (got == size) return;
    if (std::ferror(source->file)) source->readError = errno != 0 ? errno : EIO;
    else source->ended = true;
    png_error(png, "the file ends");
}

bool CPngSource::InImageData() const
{
    // Only the chunk's data counts, not its header or CRC: for an IDAT chunk at byte 33 with
    // length 27, bytes 41 to 67.
    return headerRead && std::strcmp(current.type, "IDAT") == 0 && at >= current.at + ChunkHeaderBytes &&
           at < currentEnd - ChunkCrcBytes;
}

void CPngSource::Pass(const uint8_t* data, size_t count)
{
    while (count > 0) {
        size_t step = count;
        if (at < SignatureBytes) {
            step = size_t(std::min<uint64_t>(count, SignatureBytes - at));
        } else if (!headerRead) {
            // A header may arrive split over several reads; this is how much of it is already
            // held.
            const size_t in = size_t(at - current.at);
            step = std::min<size_t>(count, ChunkHeaderBytes - in);
            std::memcpy(header + in, data, step);
            if (in + step == ChunkHeaderBytes) {
                const uint64_t length = uint64_t(header[0]) << 24 | uint64_t(header[1]) << 16 |
                                        uint64_t(header[2]) << 8 | header[3];
                // A damaged type is shown, and named by libpng, without its odd bytes.
                for (int i = 0; i < 4; ++i)
                    current.type[i] = std::isalpha(header[4 + i]) ? char(header[4 + i]) : '?';
                current.type[4] = '\0';
                // Summed in 64 bits, so no length can wrap it: 33 + 8 + 27 + 4 = 72.
                currentEnd = current.at + ChunkHeaderBytes + length + ChunkCrcBytes;
                headerRead = true;
            }
        } else {
            step = size_t(std::min<uint64_t>(count, currentEnd - at));
        }
        at += step;
        data += step;
        count -= step;
        // Moving on at once keeps currentEnd beyond the position while a header is held, so each
        // step takes at least one byte.
        if (headerRead && at == currentEnd) {
            previous = current;
            current = CPngChunkPlace();
            current.at = at;
            headerRead = false;
        }
    }
}

std::string CPngSource::EndText() const
{
    if (!ended) return "";
    const std::string here = std::to_string(at);
    if (at < SignatureBytes)
        return "the signature ends at byte " + here + ", " + std::to_string(SignatureBytes) + " needed";
    if (headerRead)
        return Place(current) + " ends at byte " + here + ", " + std::to_string(currentEnd) + " needed";
    if (at > current.at)
        return "the header of the chunk at byte " + std::to_string(current.at) + " ends at byte " +
               here + ", " + std::to_string(current.at + ChunkHeaderBytes) + " needed";
    if (previous.type[0] == '\0') return "the file ends at byte " + here + ", after its signature";
    return "the file ends at byte " + here + ", after " + Place(previous) + ", with no IEND chunk";
}

CPngChunkPlace CPngSource::PlaceOf(const char* message) const
{
    if (!IsChunkPrefix(message)) return CPngChunkPlace();
    // Once its CRC is read a chunk is already the previous one, so a CRC complaint is matched
    // there.
    if (headerRead && std::strncmp(message, current.type, 4) == 0) return current;
    if (std::strncmp(message, previous.type, 4) == 0) return previous;
    return CPngChunkPlace();
}

std::string DescribePngMessage(const char* message, const CPngChunkPlace& place)
{
    std::string text = message;
    std::string where;
    if (place.type[0] != '\0' && IsChunkPrefix(message)) {
        text.erase(0, 6);
        where = Place(place) + ": ";
    }
    if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1])))
        text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return where + text;
}

}  // namespace BmpTool
