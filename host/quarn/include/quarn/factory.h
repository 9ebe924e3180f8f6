// The object factory: creators registered by name, objects created by name.
#pragma once
#include "quarn/object.h"

namespace Qrn {

typedef IObject* (*TObjectCreator)();  // returns a new object with a count of 0

// Registers (or replaces) the creator for `name`. Thread-safe.
void RegisterObjectCreator(const char* name, TObjectCreator creator);
void UnregisterObjectCreator(const char* name);

// A new object registered under `name`; an empty pointer when no creator is known.
CPtr<IObject> DoCreateObject(const char* name);

}  // namespace Qrn
