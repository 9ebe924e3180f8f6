// Damage that a reader met in its input and read past.
#pragma once
#include <string>
#include <vector>

namespace BmpTool {

// One kind of damage, as convert reports it: a warning, after which the output is
// written as decoded, or under --strict a failure.
struct CReadDamage {
    std::string key;   // the key without its WARN_ or ERR_: "BMPTOOL_PNG_DAMAGED"
    std::string text;  // what is wrong: "the PNG data is damaged (...)"
};

using CReadDamages = std::vector<CReadDamage>;

}  // namespace BmpTool
