// The exceptions of the foundation library and the functions that raise them.
// Each raising function lets an open static part record the error first.
#include "quarn/errors.h"
#include <string>
#include "quarn/module.h"

namespace Qrn {

// Builds the library's exceptions and raises them. Each exception composes its message text once,
// in its constructor; each raising function builds the exception, passes it to
// RecordStaticPartError and only then throws it. ErrorKey turns an error number into the text key
// that names its message, and a value without a case gives ERR_UNKNOWN.
const char* ErrorKey(CError error)
{
    switch (error) {
    case ERR_BAD_ARCHIVE: return "ERR_BAD_ARCHIVE";
    case ERR_BAD_ARCHIVE_VERSION: return "ERR_BAD_ARCHIVE_VERSION";
    case ERR_DIVIDE_ZERO: return "ERR_DIVIDE_ZERO";
    }
    return "ERR_UNKNOWN";
}

CCheckException::CCheckException(const std::string& key, const CUnicodeString& p1,
                                 const CUnicodeString& p2, const CUnicodeString& p3)
    : key(key), params{p1, p2, p3}
{
    text = FormatMessageText(key, p1, p2, p3).ToUtf8();
}

// Parameters count from 1; another index gives a shared empty string, static because a reference
// is returned.
const CUnicodeString& CCheckException::GetParam(int i) const
{
    static const CUnicodeString none;
    return i >= 1 && i <= 3 ? params[i - 1] : none;
}

CInternalError::CInternalError(int type, const char* expression, const char* message, const char* file,
                               int line, int code)
    : type(type), line(line), code(code), file(file ? file : "")
{
    text = "internal error at " + this->file + ":" + std::to_string(line);
    if (expression && *expression) text += std::string(" (") + expression + ")";
    if (message && *message) text += std::string(": ") + message;
}

CMemoryException::CMemoryException()
{
    text = "out of memory";
}

void GenerateCheck(const CMessage& message, const CUnicodeString& p1, const CUnicodeString& p2,
                   const CUnicodeString& p3)
{
    CCheckException error(message.GetKey(), p1, p2, p3);
    // Recording must come before the throw, which ends the function.
    RecordStaticPartError(error);
    throw error;
}

void GenerateCheck(CError error, const CUnicodeString& p1, const CUnicodeString& p2,
                   const CUnicodeString& p3)
{
    CCheckException exception(ErrorKey(error), p1, p2, p3);
    RecordStaticPartError(exception);
    throw exception;
}

void GenerateInternalError(int type, const char* expression, const char* message, const char* file,
                           int line, int code)
{
    CInternalError error(type, expression, message, file, line, code);
    RecordStaticPartError(error);
    throw error;
}

void ThrowMemoryException()
{
    CMemoryException error;
    RecordStaticPartError(error);
    throw error;
}

CException::~CException() = default;
CCheckException::~CCheckException() = default;
CInternalError::~CInternalError() = default;
CMemoryException::~CMemoryException() = default;

}  // namespace Qrn
