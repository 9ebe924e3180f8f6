// Exceptions of the foundation library. Errors are raised as C++ exceptions thrown
// by value; every one derives from CException.
#pragma once
#include <exception>
#include <string>
#include "quarn/message.h"
#include "quarn/string.h"

namespace Qrn {

// Predefined check errors; their message keys are their names.
enum CError {
    ERR_BAD_ARCHIVE = 1,
    ERR_BAD_ARCHIVE_VERSION = 2,
    ERR_DIVIDE_ZERO = 3,
};
const char* ErrorKey(CError error);

class CException : public std::exception {
public:
    // Out of line, so that the type information of every exception class lives in
    // the foundation library and catching works the same in every module.
    ~CException() override;
    // Text for people (UTF-8), complete with parameters or source position.
    const char* what() const noexcept override { return text.c_str(); }
    CUnicodeString GetText() const { return CUnicodeString::FromUtf8(text); }
    // Disposes of a caught exception. Exceptions are values here, so this only
    // exists for callers written against heap-allocated exceptions; it is harmless.
    void Delete() noexcept {}

protected:
    std::string text;
};

// Bad data or a bad call: a message key (or predefined error) and three parameters.
class CCheckException : public CException {
public:
    CCheckException(const std::string& key, const CUnicodeString& p1, const CUnicodeString& p2,
                    const CUnicodeString& p3);
    ~CCheckException() override;
    const std::string& GetKey() const { return key; }
    // i is 1, 2 or 3.
    const CUnicodeString& GetParam(int i) const;

private:
    std::string key;
    CUnicodeString params[3];
};

// A broken precondition: the source path of the component that detected it and
// the number that the component gives the check. Both are fixed names, not
// positions in this tree: a path names a component (whichever file raises it, see
// the errorsources headers) and a line stays the same when the code around it
// moves.
class CInternalError : public CException {
public:
    CInternalError(int type, const char* expression, const char* message, const char* file, int line,
                   int code);
    ~CInternalError() override;
    const std::string& GetFile() const { return file; }
    int GetLine() const { return line; }
    int GetType() const { return type; }
    int GetCode() const { return code; }

private:
    int type;
    int line;
    int code;
    std::string file;
};

// Exhausted memory.
class CMemoryException : public CException {
public:
    CMemoryException();
    ~CMemoryException() override;
};

[[noreturn]] void GenerateCheck(const CMessage& message, const CUnicodeString& p1,
                                const CUnicodeString& p2, const CUnicodeString& p3);
[[noreturn]] void GenerateCheck(CError error, const CUnicodeString& p1, const CUnicodeString& p2,
                                const CUnicodeString& p3);
[[noreturn]] void GenerateInternalError(int type, const char* expression, const char* message,
                                        const char* file, int line, int code);
[[noreturn]] void ThrowMemoryException();

// Shorthand used everywhere: an internal error of a component's source path, with
// the check's fixed line number.
[[noreturn]] inline void InternalError(const char* file, int line)
{
    GenerateInternalError(0, "", "", file, line, 0);
}

}  // namespace Qrn
