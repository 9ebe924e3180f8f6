// The inputs of the commands: files by name and standard input ("-"), and what
// their first bytes say they hold.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "heldbytes.h"
#include "image/image.h"
#include "moduleaccess.h"
#include "pixelspan.h"
#include "toolfiles.h"

namespace BmpTool {

// What an input holds by its first bytes; Unreadable when it cannot be opened or
// read.
enum class TContent { Bmp, Png, Pnm, Unknown, Unreadable };

// One operand of a command, opened once, when its bytes are first needed: a
// second open of a named pipe would wait for a writer that has gone. A regular
// file (standard input too, when it stands at the file's start) is read where it
// lies, at any position. Anything else (standard input ("-"), a pipe, a character
// device) is read from its start as it comes, and only as far as the command
// needs: the bytes its type was learnt from are kept, and a BMP is held in memory
// as far as its headers say its page reaches, since the module seeks in what it
// reads. Owns the descriptor and those bytes: streams and images opened from them
// must go before the object does.
class CInput {
public:
    explicit CInput(const std::string& operand) : name(operand) {}
    ~CInput();
    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

    // The operand as the user gave it ("-" for standard input).
    const std::string& Name() const { return name; }
    bool IsStandardInput() const { return name == "-"; }

    // What the signature says the input holds.
    TContent Content();
    // The first `count` bytes, fewer when the input is shorter ("" when it cannot
    // be read).
    std::string Head(size_t count);
    // The length of the whole input. An input that cannot seek is read as far as
    // OpenBmp reads it: when it ends before, its length; else it reaches past
    // every part of the page, and counts as endless (UINT64_MAX).
    uint64_t Length();

    // The BMP file through the module. When the input is read where it lies, its
    // reads are told to `count` (see NewDescriptorSource); one held in memory is not.
    // An input that cannot seek and does not begin with "BM" is refused once its
    // first two bytes are read.
    Qrn::CPtr<Image::IImageFile> OpenBmp(CModuleAccess& module, CPixelBytesCount* count = nullptr);
    // Whether the input is read where it lies (a regular file).
    bool IsSeekable();
    // The image of a file holding a DIB after its file header; `memory` as for
    // CModuleAccess::OpenDib. Only the file header and the DIB's span are read; a
    // DIB of more pixels than the host's budget is refused from its header.
    Qrn::CPtr<Image::IImage> OpenDib(CModuleAccess& module, int32_t dpi, std::vector<uint8_t>& memory);
    // A C stream over the input from its start, for the tool's own readers; once.
    CInputFile OpenStream();
    // The same, but one that can seek, for readers that look ahead before they
    // decode: an input that cannot is held in memory as far as the stream has read
    // or sought, and read further only when the stream goes past that.
    CInputFile OpenSeekableStream();

private:
    void Open();
    // Raises why the input could not be opened or read, if it could not.
    void RaiseFailure() const;
    // Reads an input that cannot seek until `count` bytes are held or it ends.
    void Hold(uint64_t count);
    // Holds an input that cannot seek as far as its BMP page reaches.
    TPageReach HoldBmpPage();
    static ssize_t ReadCookie(void* cookie, char* buffer, size_t size);
    static ssize_t ReadHeldCookie(void* cookie, char* buffer, size_t size);
    static int SeekHeldCookie(void* cookie, off64_t* offset, int whence);

    std::string name;
    bool opened = false;
    int fd = -1;
    bool ownsFd = false;
    int openError = 0;
    bool seekable = false;
    int readError = 0;
    CHeldBytes held;       // an input that cannot seek: its bytes from the start
    bool ended = false;    // `held` is all of it
    bool dropped = false;  // `held` was cut back; nothing more is read
    size_t streamAt = 0;   // where OpenStream's stream stands: in `held`, then past it
    uint64_t seekAt = 0;   // where OpenSeekableStream's stream stands
};

}  // namespace BmpTool
