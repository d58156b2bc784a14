#include "cpu_features.h"

#if defined(__arm__) && defined(__linux__)
#include <sys/auxv.h>  // getauxval: glibc and Android's bionic both have it
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <cstdint>
#endif

namespace noxa_ape {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// AVX-512 needs more than the instruction bits: the operating system must
// have enabled saving the SSE, AVX, mask and both halves of the ZMM state
// (XCR0 bits 1, 2, 5, 6, 7), or the first instruction faults or the upper
// registers are lost on a context switch.
bool avx512_state_enabled() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool osxsave = (ecx & (1u << 27)) != 0;
    if (!osxsave) return false;
    uint32_t xcr0_low = 0;
    uint32_t xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    const uint32_t needed = 0xe6;
    return (xcr0_low & needed) == needed;
}
#endif

CpuFeatures detect_cpu_features() {
    CpuFeatures features{false, false, false, false, false};
#if defined(__x86_64__) || defined(__i386__)
    // On i686 this is a real question: SSE2 is not part of that target, so
    // nothing is compiled assuming it and cpuid decides.
    __builtin_cpu_init();
    features.sse2 = __builtin_cpu_supports("sse2");
    // libgcc only reports AVX2 when XGETBV shows that the OS preserves the
    // YMM state, so this also guards against kernels that disabled AVX.
    features.avx2 = __builtin_cpu_supports("avx2");
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (features.avx2 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && avx512_state_enabled()) {
        const bool f = (ebx & (1u << 16)) != 0;
        const bool bw = (ebx & (1u << 30)) != 0;
        const bool vl = (ebx & (1u << 31)) != 0;
        const bool vnni = (ecx & (1u << 11)) != 0;
        features.avx512bw = f && bw && vl;
        features.avx512vnni = features.avx512bw && vnni;
    }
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
    CpuFeatures features{false, false, false, false, false};
    features.neon = (hwcap & kArmHwcapNeon) != 0;
    return features;
}

const CpuFeatures& cpu_features() {
    static const CpuFeatures features = detect_cpu_features();
    return features;
}

}  // namespace noxa_ape
