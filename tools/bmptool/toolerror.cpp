// Describing host, module and tool errors for people.
#include "toolerror.h"

#include <cctype>
#include <cstdio>

#include "quarn/errors.h"
#include "quarn/message.h"

namespace BmpTool {
namespace {

// The host's texts for errors whose first parameter is the file, without it: the
// report names the file in front. %2 and %3 stand for the other parameters.
struct CNameFreeText {
    const char* key;
    const char* text;
};

const CNameFreeText NameFreeTexts[] = {
    {"ERR_IMAGE_INVALID_IMAGE_FILE", "not a valid image file"},
    {"ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT", "stored in an image format that is not supported"},
    {"ERR_IMAGE_INVALID_IMAGE_DOCUMENT_FILE", "not a valid image document"},
    {"ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG", "the image is too big: the largest size is %2"},
    {"ERR_IMAGE_ZIP_CODEC_ERROR", "the compressed (deflate) data could not be decoded"},
    {"ERR_IMAGE_CCITT_CODEC_ERROR", "the fax-compressed data could not be decoded"},
    {"ERR_IMAGE_JPEG_CODEC_ERROR", "the JPEG data could not be decoded"},
    {"ERR_FILE_OPEN", "could not be opened: %2"},
    {"ERR_FILE_READ", "could not be read: %2"},
    {"ERR_FILE_WRITE", "could not be written: %2"},
    {"ERR_FILE_SEEK", "the position could not be set: %2"},
    {"ERR_FILE_LENGTH", "the length could not be set: %2"},
};

// The text of a host error. Parameters become their bytes again (ToFileName): a
// file name that is not UTF-8 shows as the system gave it, as in the report's
// prefix, not with replacement characters.
std::string CheckText(const Qrn::CCheckException& check, const std::string& path)
{
    if (check.GetParam(1) == Qrn::CUnicodeString::FromFileName(path)) {
        for (const CNameFreeText& entry : NameFreeTexts) {
            if (check.GetKey() != entry.key) continue;
            std::string text;
            for (const char* p = entry.text; *p; ++p) {
                if (p[0] == '%' && (p[1] == '2' || p[1] == '3')) {
                    text += check.GetParam(p[1] - '0').ToFileName();
                    ++p;
                } else {
                    text += *p;
                }
            }
            return text;
        }
    }
    // The catalogue's texts are sentences; in a report, after the file's name,
    // they read as the tool's own texts do: from a small letter (unless the word
    // is an abbreviation, or a parameter such as a file name), without the full
    // stop.
    std::string text =
        Qrn::FormatMessageText(check.GetKey(), check.GetParam(1), check.GetParam(2), check.GetParam(3))
            .ToFileName();
    const Qrn::CUnicodeString catalogue = Qrn::CMessage(check.GetKey().c_str()).UnicodeStr();
    const bool fromWord = catalogue.GetLength() > 0 && catalogue.c_str()[0] != L'%';
    if (fromWord && text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
        !std::isupper(static_cast<unsigned char>(text[1])))
        text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::string DescribeError(const std::exception& error, const std::string& path,
                          const std::string& detail)
{
    const std::string more = detail.empty() ? "" : ": " + detail;
    if (auto* check = dynamic_cast<const Qrn::CCheckException*>(&error)) {
        // The host refuses the image; only the tool knows how its user raises the budget.
        std::string hint = check->GetKey() == "ERR_IMAGE_PIXEL_BUDGET"
                               ? "; --max-pixels N raises the budget, --max-pixels 0 lifts it"
                               : "";
        return CheckText(*check, path) + more + hint + " [" + check->GetKey() + "]";
    }
    if (auto* internal = dynamic_cast<const Qrn::CInternalError*>(&error))
        return std::string(internal->what()) + more + " [internal " + internal->GetFile() + ":" +
               std::to_string(internal->GetLine()) + "]";
    if (dynamic_cast<const Qrn::CMemoryException*>(&error))
        return std::string(error.what()) + more + " [out of memory]";
    if (auto* tool = dynamic_cast<const CToolError*>(&error)) {
        const std::string& subject = tool->GetSubject();
        const std::string about = subject.empty() || subject == path ? "" : subject + ": ";
        return about + tool->what() + more + " [" + tool->GetKey() + "]";
    }
    return error.what() + more;
}

void ReportError(const std::string& path, const std::exception& error)
{
    ReportError(path, DescribeError(error, path));
}

void ReportError(const std::string& path, const std::string& text)
{
    std::fprintf(stderr, "bmptool: %s: %s\n", path.c_str(), text.c_str());
}

}  // namespace BmpTool
