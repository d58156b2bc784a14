#include "cpu_features.h"

namespace noxa_ape {
namespace {

CpuFeatures detect_cpu_features() {
    CpuFeatures features{false, false};
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    features.sse2 = __builtin_cpu_supports("sse2");
    // libgcc only reports AVX2 when XGETBV shows that the OS preserves the
    // YMM state, so this also guards against kernels that disabled AVX.
    features.avx2 = __builtin_cpu_supports("avx2");
#endif
    return features;
}

}  // namespace

const CpuFeatures& cpu_features() {
    static const CpuFeatures features = detect_cpu_features();
    return features;
}

}  // namespace noxa_ape
