// The inputs of the commands: files by name and standard input ("-"), and what
// their first bytes say they hold.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "image/image.h"
#include "moduleaccess.h"
#include "toolfiles.h"

namespace BmpTool {

// What an input holds by its first bytes; Unreadable when it cannot be opened or
// read.
enum class TContent { Bmp, Png, Pnm, Unknown, Unreadable };

// One operand of a command. A name is read from its file when asked; standard
// input ("-") is read whole into memory the first time its bytes are needed,
// since the module seeks in what it reads and a pipe cannot seek. Owns those
// bytes: images opened from them must go before the object does.
class CInput {
public:
    explicit CInput(const std::string& operand) : name(operand) {}
    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

    // The operand as the user gave it ("-" for standard input).
    const std::string& Name() const { return name; }
    bool IsStandardInput() const { return name == "-"; }

    // What the signature says the input holds.
    TContent Content();
    // The first `count` bytes, fewer when the input is shorter.
    std::string Head(size_t count);

    // The BMP file through the module.
    Qrn::CPtr<Image::IImageFile> OpenBmp(CModuleAccess& module);
    // The image of a file holding a DIB after its file header; `memory` as for
    // CModuleAccess::OpenDib.
    Qrn::CPtr<Image::IImage> OpenDib(CModuleAccess& module, int32_t dpi, std::vector<uint8_t>& memory);
    // A C stream over the input, for the tool's own readers.
    CInputFile OpenStream();

private:
    const std::string& Bytes();

    std::string name;
    bool read = false;
    std::string bytes;  // standard input, once read
};

}  // namespace BmpTool
