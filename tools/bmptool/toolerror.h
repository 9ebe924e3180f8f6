// Errors of the tool itself, reported in the same form as the host's check errors.
#pragma once
#include <stdexcept>
#include <string>

namespace BmpTool {

// A failure the tool detects (unknown file type, bad PNM data, a truncated DIB):
// a text for people and a key that names the failure for scripts.
class CToolError : public std::runtime_error {
public:
    CToolError(const std::string& key, const std::string& text) : std::runtime_error(text), key(key) {}
    const std::string& GetKey() const { return key; }

private:
    std::string key;
};

// The text and bracketed tag of any exception the tool may meet:
// "TEXT [KEY]", or "TEXT [internal PATH:LINE]" for internal errors.
std::string DescribeError(const std::exception& error);

// Prints "bmptool: PATH: TEXT [KEY]" on standard error.
void ReportError(const std::string& path, const std::exception& error);

}  // namespace BmpTool
