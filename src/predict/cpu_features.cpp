#include "cpu_features.h"

#if defined(__arm__) && defined(__linux__)
#include <sys/auxv.h>  // getauxval: glibc and Android's bionic both have it
#endif

namespace noxa_ape {
namespace {

CpuFeatures detect_cpu_features() {
    CpuFeatures features{false, false, false};
#if defined(__x86_64__) || defined(__i386__)
    // On i686 this is a real question: SSE2 is not part of that target, so
    // nothing is compiled assuming it and cpuid decides.
    __builtin_cpu_init();
    features.sse2 = __builtin_cpu_supports("sse2");
    // libgcc only reports AVX2 when XGETBV shows that the OS preserves the
    // YMM state, so this also guards against kernels that disabled AVX.
    features.avx2 = __builtin_cpu_supports("avx2");
#elif defined(__aarch64__)
    // Advanced SIMD is part of every 64-bit ARM processor that Linux and
    // Android run on.
    features.neon = true;
#elif defined(__arm__) && defined(__linux__)
    features = cpu_features_from_arm_hwcap(getauxval(AT_HWCAP));
#endif
    return features;
}

}  // namespace

CpuFeatures cpu_features_from_arm_hwcap(unsigned long hwcap) {
    CpuFeatures features{false, false, false};
    features.neon = (hwcap & kArmHwcapNeon) != 0;
    return features;
}

const CpuFeatures& cpu_features() {
    static const CpuFeatures features = detect_cpu_features();
    return features;
}

}  // namespace noxa_ape
