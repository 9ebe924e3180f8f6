// The stored forms that the benchmarks decode, each with its content and the kind of
// host image that decoding it yields.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "benchimages.h"
#include "bmp/bmpinterfaces.h"
#include "image/alphaimage.h"
#include "image/imagetypes.h"

namespace Bench {

// One row of the benchmarks' table: the module's stored form gives the bit count
// and compression of the page, `fill` its palette, masks and rows (or codes).
struct CStoredForm {
    const char* name;               // as on the command line and in benchmark names
    Image::TBmpPixelFormat format;  // the module's stored form
    Image::TImageType output;       // host image kind the module builds
    const char* content;            // for people: what the pixels look like
    void (*fill)(BmpPage& page);    // of the page's width and height
};

// rgb24, rgb32, bitfields32, bgra32, rgb555, bitfields565, palette8-color, palette8-random,
// palette8-gray, palette4-color, palette1-bw, rle8-doc, rle4-doc.
const std::vector<CStoredForm>& StoredForms();
const CStoredForm* FindStoredForm(const std::string& name);  // null when unknown

// The page of a file of that form; RLE forms are encoded here.
BmpPage MakePage(const CStoredForm& form, int32_t width, int32_t height);

}  // namespace Bench
