// The choice of the table of pixel kernels: the tables of the levels this build
// and processor have, made once per process from the list of levels, and the cap
// through which tests run each level.
#include "pixelkernels.h"

#include <atomic>

namespace Image {

namespace {

// The build defines BMP_KERNELS_<Name> as 1 for each level whose file it built
// and as 0 for the others; the first of two forms is taken for a built level.
#define BMP_IF_BUILT(built, present, absent) BMP_IF_BUILT_(built, present, absent)
#define BMP_IF_BUILT_(built, present, absent) BMP_IF_BUILT_##built(present, absent)
#define BMP_IF_BUILT_1(present, absent) present
#define BMP_IF_BUILT_0(present, absent) absent

// Whether the processor has every feature named (up to six).
#define BMP_HAS_1(a) __builtin_cpu_supports(a)
#define BMP_HAS_2(a, ...) BMP_HAS_1(a) && BMP_HAS_1(__VA_ARGS__)
#define BMP_HAS_3(a, ...) BMP_HAS_1(a) && BMP_HAS_2(__VA_ARGS__)
#define BMP_HAS_4(a, ...) BMP_HAS_1(a) && BMP_HAS_3(__VA_ARGS__)
#define BMP_HAS_5(a, ...) BMP_HAS_1(a) && BMP_HAS_4(__VA_ARGS__)
#define BMP_HAS_6(a, ...) BMP_HAS_1(a) && BMP_HAS_5(__VA_ARGS__)
#define BMP_HAS_PICK(a, b, c, d, e, f, has, ...) has
#define BMP_HAS_ALL(...)                                                                          \
    BMP_HAS_PICK(__VA_ARGS__, BMP_HAS_6, BMP_HAS_5, BMP_HAS_4, BMP_HAS_3, BMP_HAS_2, BMP_HAS_1, ) \
    (__VA_ARGS__)

// A vector level of the list: its kernels' assignment and its processor check,
// both null where the build has no file of the level.
struct CVectorLevel {
    void (*assign)(CPixelKernels& kernels);
    bool (*processorHas)();
};

#define KERNEL_LEVEL(name, processors, ...)                               \
    BMP_IF_BUILT(BMP_KERNELS_##name,                                      \
                 (CVectorLevel{Assign##name##Kernels,                     \
                               [] {                                       \
                                   __builtin_cpu_init();                  \
                                   return bool(BMP_HAS_ALL(__VA_ARGS__)); \
                               }}),                                       \
                 (CVectorLevel{nullptr, nullptr})),
const CVectorLevel vectorLevels[] = {
#include "kernellevels.def"
    {nullptr, nullptr},  // past the last level
};
#undef KERNEL_LEVEL

static_assert(sizeof vectorLevels / sizeof vectorLevels[0] == SL_Count, "one entry per vector level");

// The table of each level up to the supported one: each is the table below it with
// the level's own kernels assigned.
struct CLevelTables {
    CPixelKernels byLevel[SL_Count];
    TSimdLevel supported = SL_Portable;
};

CLevelTables MakeTables()
{
    CLevelTables tables;
    for (int level = SL_Portable + 1; level < SL_Count; ++level) {
        const CVectorLevel& vector = vectorLevels[level - 1];
        if (!vector.assign || !vector.processorHas()) break;
        tables.byLevel[level] = tables.byLevel[level - 1];
        tables.byLevel[level].level = TSimdLevel(level);
        vector.assign(tables.byLevel[level]);
        tables.supported = TSimdLevel(level);
    }
    return tables;
}

const CLevelTables& Tables()
{
    // Made once; a static local is initialised thread-safely.
    static const CLevelTables tables = MakeTables();
    return tables;
}

// The table under a cap, or null without one.
std::atomic<const CPixelKernels*> cappedTable{nullptr};

}  // namespace

const CPixelKernels& PixelKernels()
{
    const CPixelKernels* capped = cappedTable.load(std::memory_order_relaxed);
    if (capped) return *capped;
    const CLevelTables& tables = Tables();
    return tables.byLevel[tables.supported];
}

TSimdLevel SupportedSimdLevel()
{
    return Tables().supported;
}

TSimdLevel SimdLevel()
{
    return PixelKernels().level;
}

void CapSimdLevel(TSimdLevel level)
{
    const CLevelTables& tables = Tables();
    // Every level up to the supported one has its table.
    cappedTable.store(level >= tables.supported ? nullptr : &tables.byLevel[level],
                      std::memory_order_relaxed);
}

}  // namespace Image
