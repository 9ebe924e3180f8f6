// A small JSON writer for the tool's machine-readable output.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace BmpTool {

// `bytes` as a JSON string, quoted. Valid UTF-8 passes as it is (control
// characters, quotes and backslashes escaped); a byte that is not part of valid
// UTF-8 becomes the escape \udcXX (XX its value), as file names that are not
// UTF-8 are carried by other tools, so that a reader can give the bytes back.
std::string JsonString(const std::string& bytes);

// A JSON array of values already written as JSON.
std::string JsonArray(const std::vector<std::string>& values);

// One JSON object, its members in the order added; values are written as JSON
// when they are added.
class CJsonObject {
public:
    CJsonObject& String(const std::string& key, const std::string& value)
    {
        return Raw(key, JsonString(value));
    }
    CJsonObject& Integer(const std::string& key, int64_t value)
    {
        return Raw(key, std::to_string(value));
    }
    CJsonObject& Raw(const std::string& key, const std::string& json);
    // The object: {"key":value,...}.
    std::string Text() const { return "{" + members + "}"; }

private:
    std::string members;
};

}  // namespace BmpTool
