#pragma once
// The instruction set of the cancellation walk, chosen once per process.

#if defined(__x86_64__) || defined(__i386__)
#define VISCORA_KERNEL_X86 1
#include <immintrin.h>  // __m256i, for the AVX2 walk
#else
#define VISCORA_KERNEL_X86 0
#endif

namespace viscora::kernel {

// The instruction set of the cancellation walk. The build targets the
// baseline of its architecture; the AVX2 walk is compiled for AVX2 on its
// own and taken where the processor runs it. Both give the same bits.
enum class SimdPath { baseline, avx2 };
// The processor and the operating system run the AVX2 walk (AVX2, POPCNT).
bool cpu_has_avx2();
// The path for a VISCORA_SIMD value (null when unset): "baseline" forces the
// portable walk; otherwise AVX2 wherever the processor has it.
SimdPath choose_simd_path(const char* setting, bool has_avx2);
// The path of this process, chosen on first use from VISCORA_SIMD and the
// processor, then fixed.
SimdPath simd_path();
const char* simd_path_name(SimdPath path);  // "baseline" or "avx2"

}  // namespace viscora::kernel
