// The platform layer for loadable modules on Linux.
#pragma once
#include <string>

namespace Qrn {

// The load base of the shared object that holds `address` (dladdr), or null.
void* GetModuleHandleOf(const void* address);
// The handle of the process's main program (dlopen of no name), looked up once.
void* GetMainModuleHandle();

// A module whose main entry refuses the load reports it here; the loader takes the
// report after dlopen returns, unloads the module and raises a clear error.
void ReportModuleLoadFailure(const std::string& reason);
// Takes (and clears) a pending report; false when there is none.
bool TakeModuleLoadFailure(std::string& reason);

}  // namespace Qrn
