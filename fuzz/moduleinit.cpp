// The fuzzer's initialisation of the targets that go through the loaded module:
// the module is loaded before the first input, so that its coverage counters are
// registered with the fuzzer from the start.
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::LoadedFormat();
    return 0;
}
