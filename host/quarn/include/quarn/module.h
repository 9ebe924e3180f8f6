// Module registration and the static part of a loadable module.
#pragma once
#include <string>
#include "quarn/errors.h"

namespace Qrn {

typedef void (*TModuleRoutine)();

// Remembers the module and calls onLoad at once; UnregisterModule calls its
// onUnload and forgets it. Exceptions of the routines reach the caller.
void RegisterModule(void* module, TModuleRoutine onLoad, TModuleRoutine onUnload);
void UnregisterModule(void* module);
bool IsModuleRegistered(void* module);

// The static part of a module: between BeginStaticPart and EndStaticPart every
// error raised on this thread (check, internal or out-of-memory) is recorded, so
// that static constructors, which must not let exceptions escape, can report them.
// Static parts nest. BeginStaticPart clears an earlier record.
void BeginStaticPart();
void EndStaticPart();
bool HasStaticPartError();
std::string GetStaticPartErrorText();                 // what() of the first recorded error
void RecordStaticPartError(const CException& error);  // called by the raising functions

// Resource modules: modules whose resources stay registered until removed.
void AddNotUnloadingResourceModule(void* instance);
void RemoveResourceModule(void* instance);
bool IsResourceModuleRegistered(void* instance);

// The version of the foundation library these headers declare. A module built
// against them refuses a library that reports another.
constexpr int QuarnObjectsVersion = 1198;

// QuarnObjectsVersion, unless a test made it report another value (0 restores the
// real one).
int GetQuarnObjectsVersion();
void SetReportedQuarnObjectsVersion(int version);

}  // namespace Qrn
