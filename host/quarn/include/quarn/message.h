// Messages: keys into the foundation library's catalogue of texts.
#pragma once
#include <string>
#include "quarn/string.h"

namespace Qrn {

// A message key such as "ERR_IMAGE_INVALID_IMAGE_FILE". The text lives in the
// foundation's catalogue, with %1..%3 standing for the parameters of an error.
class CMessage {
public:
    explicit CMessage(const char* key);
    const std::string& GetKey() const { return key; }
    // The catalogue text for the key; an unknown key gives the key itself.
    CUnicodeString UnicodeStr() const;

private:
    std::string key;
};

// The catalogue text for `key` with %1..%3 replaced by the parameters.
CUnicodeString FormatMessageText(const std::string& key, const CUnicodeString& p1,
                                 const CUnicodeString& p2, const CUnicodeString& p3);

}  // namespace Qrn
