// Errors of the tool itself, reported in the same form as the host's check errors.
#pragma once
#include <stdexcept>
#include <string>

namespace BmpTool {

// A failure the tool detects (unknown file type, bad PNM data, a truncated DIB):
// a text for people, a key that names the failure for scripts and, for a failure
// of one file, that file: the subject, which reports name in front of the text.
class CToolError : public std::runtime_error {
public:
    CToolError(const std::string& key, const std::string& text) : std::runtime_error(text), key(key) {}
    CToolError(const std::string& key, const std::string& subject, const std::string& text)
        : std::runtime_error(text), key(key), subject(subject)
    {
    }
    const std::string& GetKey() const { return key; }
    const std::string& GetSubject() const { return subject; }

private:
    std::string key;
    std::string subject;  // "" when the failure is no file's
};

// The text and bracketed tag of any exception the tool may meet while working on
// `path`: "TEXT [KEY]", or "TEXT [internal PATH:LINE]" for internal errors. Every
// report already names `path` in front, so a host error about that file says what
// went wrong without naming it again; a host error about another file names it.
// File names keep their bytes, whether or not they are UTF-8. `detail`, when not
// empty, follows the text, after a colon.
std::string DescribeError(const std::exception& error, const std::string& path,
                          const std::string& detail = "");

// Prints "bmptool: PATH: TEXT [KEY]" on standard error; the second form takes
// the text and tag as DescribeError gave them.
void ReportError(const std::string& path, const std::exception& error);
void ReportError(const std::string& path, const std::string& text);

}  // namespace BmpTool
