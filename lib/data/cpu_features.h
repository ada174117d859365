#pragma once
// What the processor offers beyond baseline x86-64, asked once per process.
// The decoders with vector loops compile them for these instruction sets
// only (function target attributes) and call them when the answer is yes.
#include <cstdint>

namespace tn {

// The two forms of a decoder's inner loop: plain, which is the reference,
// and vector, the loop this processor can run (the plain one where it lacks
// the instructions). The decoders take the vector form; tests hold the two
// against each other.
enum class LoopForm : std::uint8_t { plain, vector };

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TN_X86_VECTOR 1

inline bool cpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// AVX-512 with byte and word lanes and two-register byte permutes.
inline bool cpuHasAvx512Vbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}
#endif

}  // namespace tn
