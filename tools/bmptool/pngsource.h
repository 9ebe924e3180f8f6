// The stream that libpng reads a PNG from, followed chunk by chunk, so that the
// end of a file cut short, or a complaint about a chunk, can say where it fell.
#pragma once
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace BmpTool {

// A chunk of the PNG: its type ("" for none) and the byte its length starts at.
struct CPngChunkPlace {
    char type[5] = "";
    uint64_t at = 0;
};

// Reads `file` for libpng (Install makes it the read function), counting bytes
// from the PNG's signature and reading the chunk headers as they pass. The
// stream stays the caller's. libpng calls Read inside its C frames: nothing in
// it allocates or throws. An end of the file, a failed read, or too much image
// data are libpng errors, which EndText, ReadError and StoppedForExtraData tell
// apart afterwards.
class CPngSource {
public:
    // After the last row, a valid stream holds no more than its last few bytes of
    // compressed data; libpng would inflate any more to its end (up to 1032 bytes
    // out for each byte in), only to warn. This much more is read, then no more.
    static const uint64_t ExtraDataLimit = uint64_t(16) << 10;
    // No deflate stream that an encoder makes takes more than this many bytes for
    // each byte of a row (literals of 15 bits, and block headers).
    static const uint64_t RowExpansion = 4;

    explicit CPngSource(std::FILE* file) : file(file) { current.at = 8; }
    void Install(png_structp png) { png_set_read_fn(png, this, &CPngSource::Read); }

    // The last row, of `rowBytes` bytes as stored, is read next. libpng inflates
    // what is left of the image data once it has the row: image data read from
    // now on is that row's, then the rest.
    void ReadingLastRow(uint64_t rowBytes)
    {
        lastRow = true;
        extraAllowed = ExtraDataLimit + RowExpansion * (rowBytes + 1);
    }
    // Whether the read was stopped at the last row and ExtraDataLimit past it.
    bool StoppedForExtraData() const { return stopped; }
    // The system's error of a failed read, or 0.
    int ReadError() const { return readError; }
    // The bytes read from the signature on.
    uint64_t Position() const { return at; }

    // Where the file ended, when a read found it at its end: "the IDAT chunk at
    // byte 33 ends at byte 50, 72 needed", "the file ends at byte 72, after the
    // IDAT chunk at byte 33, with no IEND chunk"; "" when it did not end.
    std::string EndText() const;

    // The chunk that a libpng message begins with ("tEXt: CRC error"): the one
    // being read, or the one just read; none when the message names no chunk or
    // neither of them.
    CPngChunkPlace PlaceOf(const char* message) const;

private:
    static void Read(png_structp png, png_bytep data, png_size_t size);
    // Follows the chunk headers over `count` bytes read at `at`.
    void Pass(const uint8_t* data, size_t count);
    bool InImageData() const;

    std::FILE* file;
    uint64_t at = 0;
    CPngChunkPlace current, previous;  // previous: none before the first chunk ends
    uint8_t header[8] = {};            // the current chunk's length and type as read
    bool headerRead = false;
    uint64_t currentEnd = 0;  // past the current chunk's CRC, once its header is read
    bool lastRow = false;
    uint64_t extraAllowed = 0;
    uint64_t extraData = 0;
    bool stopped = false;
    bool ended = false;
    int readError = 0;
};

// A libpng message for people: the chunk it names as "the tEXt chunk at byte 33: "
// in place of libpng's "tEXt: ", and its first word in lower case unless it is
// an abbreviation ("Invalid IHDR data" becomes "invalid IHDR data", "CRC error"
// stays).
std::string DescribePngMessage(const char* message, const CPngChunkPlace& place);

}  // namespace BmpTool
