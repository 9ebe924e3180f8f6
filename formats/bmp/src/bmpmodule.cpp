// Load and unload glue of the BMP module: the early entry, the main entry and the
// exported marker. The static objects between the two entries live in bmpstatics.cpp.
//
// Load order, by ELF constructor priority: early entry (101), the module's static
// objects (init_priority 200), main entry (300).
// Unload order: main entry's detach, static destructors, early entry's detach.
// The static objects' destructors run from __cxa_finalize, which the runtime calls
// before any prioritised ELF destructor of a shared object; a destructor(300) would
// therefore run after them. So the main entry registers its detach as an exit
// handler of this library instead: registered after every static object's
// destructor, it runs before all of them at dlclose (or at exit). It names the
// library's own handle explicitly, since a plain atexit may be taken over by a
// runtime (ThreadSanitizer does) that files the handler under the program, where
// it would run at exit, after the library is gone.

#include "bmpformat.h"
#include "bmpstatics.h"
#include "quarn/module.h"
#include "quarn/platform.h"

// Marks the library as a module built against the foundation library: the only
// symbol it exports. No code reads or writes it.
extern "C" {
__attribute__((visibility("default"))) int __QuarnUsed = 0;
}

extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* library);
extern "C" void* __dso_handle;

namespace {

void MainEntryDetach(void*)
{
    Qrn::BeginStaticPart();
    try {
        // A refused load may never have registered the module.
        void* instance = Image::GetModuleInstance();
        if (Qrn::IsModuleRegistered(instance)) Qrn::UnregisterModule(instance);
    } catch (...) {
        // Recorded by the open static part; unloading goes on regardless.
    }
}

__attribute__((constructor(101))) void EarlyEntryAttach()
{
    void* instance = Qrn::GetModuleHandleOf(reinterpret_cast<const void*>(&EarlyEntryAttach));
    // The static part opens first so that a clash of instances is recorded and
    // refuses the load like any other error of the static part.
    Qrn::BeginStaticPart();
    try {
        Image::SetModuleInstance(instance);
    } catch (...) {
    }
}

__attribute__((constructor(300))) void MainEntryAttach()
{
    // Without its detach routine the module must not register at all: the
    // foundation would keep calling into an unloaded library.
    bool detachRegistered = __cxa_atexit(MainEntryDetach, nullptr, &__dso_handle) == 0;
    if (detachRegistered) {
        try {
            Qrn::RegisterModule(Image::GetModuleInstance(), Image::RegisterBmpFormat,
                                Image::UnregisterBmpFormat);
        } catch (...) {
            // Recorded by the open static part.
        }
    }
    Qrn::EndStaticPart();
    if (Qrn::HasStaticPartError()) {
        Qrn::ReportModuleLoadFailure(Qrn::GetStaticPartErrorText());
    } else if (!detachRegistered) {
        Qrn::ReportModuleLoadFailure("the BMP module cannot register its unload routine");
    }
}

__attribute__((destructor(101))) void EarlyEntryDetach()
{
    Qrn::EndStaticPart();
}

}  // namespace
