// The vector instruction level the pixel loops use, and its cap for tests.
#include "simdlevel.h"

#include <atomic>

namespace Image {

namespace {

std::atomic<int> levelCap{SL_Avx2};

TSimdLevel FindSupportedLevel()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // The AVX2 loops also count bits (BMI, POPCNT), which every processor with AVX2 has.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("popcnt")) {
        return SL_Avx2;
    }
    if (__builtin_cpu_supports("ssse3")) return SL_Ssse3;
#endif
    return SL_Portable;
}

}  // namespace

TSimdLevel SupportedSimdLevel()
{
    // Decided once; a static local is initialised thread-safely.
    static const TSimdLevel supported = FindSupportedLevel();
    return supported;
}

TSimdLevel SimdLevel()
{
    const int cap = levelCap.load(std::memory_order_relaxed);
    const TSimdLevel supported = SupportedSimdLevel();
    return cap < supported ? TSimdLevel(cap) : supported;
}

void CapSimdLevel(TSimdLevel level)
{
    levelCap.store(level, std::memory_order_relaxed);
}

}  // namespace Image
