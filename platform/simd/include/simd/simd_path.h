#pragma once

// Which implementation of a per-pixel kernel runs. The scalar form is the reference; every
// vector form gives its results bit for bit. SSE2 is the x86-64 baseline; AVX2 kernels are
// compiled beside it and chosen when the processor has AVX2.

namespace zi::simd {

enum class SimdPath {
    Scalar,
    Vector, // the widest set the processor offers
    SSE2,
    AVX2,
};

// The probe may run before the runtime's own start-up has filled in the processor model (from
// a static initialiser), so it asks for that first.
inline bool CpuHasSse2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

inline bool CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// AVX-512 with byte permutes across two registers (VBMI) and 16-bit population counts
// (BITALG), beside the F and BW base. The probe also checks that the system saves the wide
// registers.
inline bool CpuHasAvx512ByteLookups() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bitalg");
#else
    return false;
#endif
}

// The path that really runs for a request: Vector becomes the widest available set, and a set
// the processor lacks falls back to the next narrower one it has.
inline SimdPath ResolveSimdPath(SimdPath requested, bool hasSse2 = CpuHasSse2(),
                                bool hasAvx2 = CpuHasAvx2()) {
    if (requested == SimdPath::Scalar || !hasSse2)
        return SimdPath::Scalar;
    if ((requested == SimdPath::Vector || requested == SimdPath::AVX2) && hasAvx2)
        return SimdPath::AVX2;
    return SimdPath::SSE2;
}

} // namespace zi::simd
