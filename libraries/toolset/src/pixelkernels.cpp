// The choice of the table of pixel kernels: the processor's best level, found once
// per process, and the cap through which tests run each level.
#include "pixelkernels.h"

#include <atomic>

#include "kernelarch.h"

namespace Image {

namespace {

// The tables by level; a level the build has no kernels of is null.
const CPixelKernels* TableOf(int level)
{
    const CPixelKernels* const tables[] = {&PortableKernels, Ssse3Kernels, Avx2Kernels};
    return tables[level];
}

TSimdLevel FindSupportedLevel()
{
    TSimdLevel level = SL_Portable;
#ifdef BMP_ARCH_X86
    __builtin_cpu_init();
    if (Ssse3Kernels && __builtin_cpu_supports("ssse3")) level = SL_Ssse3;
    // The AVX2 kernels also count bits (BMI, POPCNT), which every processor with
    // AVX2 has.
    if (level == SL_Ssse3 && Avx2Kernels && __builtin_cpu_supports("avx2") &&
        __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt")) {
        level = SL_Avx2;
    }
#endif
    return level;
}

const CPixelKernels& SupportedKernels()
{
    // Decided once; a static local is initialised thread-safely.
    static const CPixelKernels& supported = *TableOf(FindSupportedLevel());
    return supported;
}

// The table under a cap, or null without one.
std::atomic<const CPixelKernels*> cappedTable{nullptr};

}  // namespace

const CPixelKernels& PixelKernels()
{
    const CPixelKernels* capped = cappedTable.load(std::memory_order_relaxed);
    return capped ? *capped : SupportedKernels();
}

TSimdLevel SupportedSimdLevel()
{
    return SupportedKernels().level;
}

TSimdLevel SimdLevel()
{
    return PixelKernels().level;
}

void CapSimdLevel(TSimdLevel level)
{
    const TSimdLevel supported = SupportedSimdLevel();
    if (level >= supported) {
        cappedTable.store(nullptr, std::memory_order_relaxed);
        return;
    }
    // Every level below the supported one has its table, the level below AVX2
    // being the SSSE3 one the processor was found to have first.
    cappedTable.store(TableOf(level), std::memory_order_relaxed);
}

}  // namespace Image
