// The foundation's message catalogue: English texts keyed by message key, with
// %1..%3 standing for the parameters of an error.
#include "quarn/message.h"
#include <cstring>
#include <string>

namespace Qrn {

namespace {

struct TMessageText {
    const char* key;
    const wchar_t* text;
};

const TMessageText Catalogue[] = {
    {"MSG_IMAGE_BMP_FORMAT_DESCRIPTION", L"Windows Bitmap"},
    {"ERR_IMAGE_UNSUPPORTED_IMAGE_FILE_FORMAT",
     L"The file %1 is stored in an image format that is not supported."},
    {"ERR_IMAGE_INVALID_IMAGE_FILE", L"The file %1 is not a valid image file."},
    {"ERR_IMAGE_BAD_PARAM_CALL", L"Bad argument %3 in the call of %1::%2."},
    {"ERR_IMAGE_INVALID_IMAGE_DOCUMENT_FILE", L"The file %1 is not a valid image document."},
    {"ERR_IMAGE_SIZE_OF_IMAGE_TOO_BIG", L"The image in %1 is too big: the largest size is %2."},
    {"ERR_IMAGE_COMPONENT_NOT_AVAILABLE", L"A component needed for %1 is not available."},
    {"ERR_IMAGE_ZIP_CODEC_ERROR", L"The compressed (deflate) data in %1 could not be decoded."},
    {"ERR_IMAGE_CCITT_CODEC_ERROR", L"The fax-compressed data in %1 could not be decoded."},
    {"ERR_IMAGE_JPEG_CODEC_ERROR", L"The JPEG data in %1 could not be decoded."},
    {"ERR_BAD_ARCHIVE", L"The archive %1 is damaged or ends too early."},
    {"ERR_BAD_ARCHIVE_VERSION", L"The archive %1 was written by a newer version and cannot be read."},
    {"ERR_DIVIDE_ZERO", L"Division by zero."},
    {"ERR_FILE_OPEN", L"The file %1 could not be opened: %2."},
    {"ERR_FILE_READ", L"The file %1 could not be read: %2."},
    {"ERR_FILE_WRITE", L"The file %1 could not be written: %2."},
    {"ERR_FILE_SEEK", L"The position in the file %1 could not be set: %2."},
    {"ERR_FILE_LENGTH", L"The length of the file %1 could not be set: %2."},
    {"ERR_MODULE_LOAD", L"%1: the module could not be loaded: %2"},
    {"ERR_IMAGE_PIXEL_BUDGET",
     L"An image of %1 x %2 pixels is larger than the application's pixel budget of %3 pixels."},
};

const wchar_t* FindText(const std::string& key)
{
    for (const TMessageText& entry : Catalogue) {
        if (key == entry.key) return entry.text;
    }
    return nullptr;
}

}  // namespace

CMessage::CMessage(const char* key) : key(key ? key : "") {}

CUnicodeString CMessage::UnicodeStr() const
{
    const wchar_t* text = FindText(key);
    return text ? CUnicodeString(text) : CUnicodeString::FromUtf8(key);
}

CUnicodeString FormatMessageText(const std::string& key, const CUnicodeString& p1,
                                 const CUnicodeString& p2, const CUnicodeString& p3)
{
    const wchar_t* text = FindText(key);
    if (!text) return CUnicodeString::FromUtf8(key);
    const CUnicodeString* params[3] = {&p1, &p2, &p3};
    std::wstring out;
    for (const wchar_t* p = text; *p; ++p) {
        if (p[0] == L'%' && p[1] >= L'1' && p[1] <= L'3') {
            const CUnicodeString& param = *params[p[1] - L'1'];
            out.append(param.c_str(), param.GetLength());
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return CUnicodeString(out.data(), out.size());
}

}  // namespace Qrn
