// Pulling stored pixels from a source to convert them piece by piece, shared by
// the converting streams, with the source that their internal errors name.
#pragma once
#include <cstdint>
#include <cstring>
#include "quarn/errors.h"
#include "temporaryblock.h"
#include "toolset/readimagestream.h"
#include "toolset/conversionscratch.h"
#include "toolset/errorsources.h"

namespace Image {

const char* const StreamsErrorSource = ToolsetErrorSource::CommonStreams;

// Pulls up to `pixels` pixels of `inBytes` bytes from `source` and hands them to
// `convert(in, count, out)` piece by piece, `outBytes` output bytes per pixel: in
// place where the source reads in place, otherwise through `scratch`. A pixel that
// an in-place source splits between two pieces is put together in the scratch
// block. `splitLine` is the internal error of a source whose Read ends inside a
// pixel. Returns the pixels delivered.
template <class TConvert>
int32_t PullPixels(CReadImageStream& source, int32_t pixels, int32_t inBytes, int32_t outBytes,
                   uint8_t* scratch, uint8_t* out, int32_t splitLine, TConvert convert)
{
    const int32_t largest = LargestPiece(inBytes);
    int32_t done = 0;
    while (done < pixels) {
        const int64_t wanted64 = int64_t(pixels - done) * inBytes;
        const int32_t wanted = wanted64 < largest ? int32_t(wanted64) : largest;
        uint8_t* to = out + int64_t(done) * outBytes;
        int32_t got = 0;
        const uint8_t* in = source.ReadInPlace(wanted, got);
        if (!in) {
            const int32_t piece =
                wanted < ScratchBytes / inBytes * inBytes ? wanted : ScratchBytes / inBytes * inBytes;
            got = source.Read(scratch, piece);
            if (got % inBytes != 0) Qrn::InternalError(StreamsErrorSource, splitLine);
            convert(scratch, got / inBytes, to);
            done += got / inBytes;
            if (got < piece) break;
            continue;
        }
        if (got == 0) break;
        const int32_t whole = got / inBytes;
        convert(in, whole, to);
        done += whole;
        const int32_t part = got - whole * inBytes;
        if (part == 0) continue;
        // The rest of a split pixel.
        std::memcpy(scratch, in + whole * inBytes, size_t(part));
        const int32_t rest = source.Read(scratch + part, inBytes - part);
        if (rest != inBytes - part) Qrn::InternalError(StreamsErrorSource, splitLine);
        convert(scratch, 1, out + int64_t(done) * outBytes);
        ++done;
    }
    return done;
}

}  // namespace Image
