// The source paths that the foundation library's internal errors name, as its
// callers know them (an inline header's path, or a source's); tests expect
// internal errors through these same names.
#pragma once

namespace Qrn {
namespace QuarnErrorSource {

constexpr const char* Object = "quarnobjects/inc/object";
constexpr const char* Errors = "quarnobjects/inc/errors";
constexpr const char* Archive = "quarnobjects/inc/archive";
constexpr const char* QuarnStatic = "quarnobjects/src/quarnstatic";
constexpr const char* UnicodeStr = "quarnobjects/src/unicodestr";
constexpr const char* PtrOwner = "inc/ptrowner";

}  // namespace QuarnErrorSource
}  // namespace Qrn
