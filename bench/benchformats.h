// The stored forms that the benchmarks decode, each with its content and the kind of
// host image that decoding it yields.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "benchimages.h"
#include "image/imagetypes.h"

namespace Bench {

struct CStoredForm {
    const char* name;          // as on the command line and in benchmark names
    Image::TImageType output;  // host image kind the module builds
    const char* content;       // for people: what the pixels look like
};

// rgb24, rgb32, bitfields32, rgb555, bitfields565, palette8-color, palette8-random, palette8-gray,
// palette4-color, palette1-bw, rle8-doc, rle4-doc.
const std::vector<CStoredForm>& StoredForms();
const CStoredForm* FindStoredForm(const std::string& name);  // null when unknown

// The layout of a file of that form; RLE forms are encoded here.
BmpLayout MakeLayout(const CStoredForm& form, int32_t width, int32_t height);

}  // namespace Bench
