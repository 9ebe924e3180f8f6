// The processor family the build is for, worked out in this one place so that the
// vector kernel files, the tables they fill and the processor checks agree.
#pragma once

// The AVX2 kernels count and clear bits of 64-bit words (BMI, POPCNT) and take
// 64-bit lanes apart, which only 64-bit code has; the SSSE3 kernels need neither.
#if defined(__x86_64__)
#define BMP_ARCH_X86_64 1
#endif
#if defined(__x86_64__) || defined(__i386__)
#define BMP_ARCH_X86 1
#endif
