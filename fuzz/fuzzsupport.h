// Shared pieces of the fuzz targets: the loaded module, a file source over bytes
// held in memory, a full read of a host image that checks the host's row
// invariants, the failures an input may end in, and the check that every input
// gives back all its memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "bmp/bmpinterfaces.h"
#include "image/filesource.h"
#include "quarn/errors.h"
#include "quarn/memory.h"
#include "quarn/object.h"
#include "quarn/string.h"

namespace FuzzSupport {

// Pages larger than this are only described, not decoded: the host holds a whole
// RGB page in memory and the fuzzer's memory limit would stop the run. The size
// limits have their own tests.
const int64_t MaxDecodedPixels = int64_t(1) << 22;

// The format object of the module loaded through the host loader (once per
// process, from BMP_MODULE_PATH). Aborts when the module cannot be loaded.
Qrn::CPtr<Image::IBmpImageFileFormat> LoadedFormat();

// A file source whose every OpenFile returns a new Qrn::CMemoryFile holding its own
// copy of the bytes, so that whatever the module does with one file cannot reach
// the fuzzer's buffer or the next file.
class CMemoryFileSource : public Image::IFileSource {
public:
    CMemoryFileSource(const uint8_t* data, size_t size, const Qrn::CUnicodeString& name);

    Qrn::CBaseFile* OpenFile() override;
    Qrn::CUnicodeString GetFileName() override { return name; }

private:
    std::vector<uint8_t> bytes;
    Qrn::CUnicodeString name;
};

// Reads every row of `image` (top to bottom, or bottom to top when `bottomUp`,
// which matters under the lazy policy) through the reader of its type. Aborts
// when the image breaks the host's row rules: a black-and-white row must hold
// strokes in ascending order, each non-empty and inside the width, closed by the
// terminator within (width + 1) / 2 + 1 strokes. Errors of the fetcher pass.
void ReadEveryRow(Image::IImage* image, bool bottomUp);

// Prints `what` and aborts: the fuzzer records the input as a finding.
[[noreturn]] void Fail(const char* what);

// Prints the source path and line of `error` and aborts.
[[noreturn]] void FailOnInternalError(const Qrn::CInternalError& error);

// Aborts unless the live-block counter is back at `baseline`.
void CheckNoLiveBlocks(int64_t baseline, const char* where);

// Runs one input through `action`. Bad data is refused with a check failure, and
// exhausted memory is refused too; both pass. An internal error is a broken
// precondition inside the module: reached from input it is a fault, so it aborts.
template <class Action>
void RunInput(Action action)
{
    try {
        action();
    } catch (const Qrn::CCheckException&) {
    } catch (const Qrn::CMemoryException&) {
    } catch (const Qrn::CInternalError& e) {
        FailOnInternalError(e);
    }
}

// One input of a target that reads through the loaded module: `action` runs as
// RunInput runs it, and every block it took must be given back (`what` names the
// input in the message).
template <class Action>
void RunModuleInput(const char* what, Action action)
{
    LoadedFormat();
    const int64_t baseline = Qrn::GetLiveBlockCount();
    RunInput(action);
    CheckNoLiveBlocks(baseline, what);
}

}  // namespace FuzzSupport
