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

constexpr CpuFeatures kNoFeatures{false, false, false, false, false, false, CpuVendor::other, 0, 0};

CpuFeatures detect_cpu_features() {
    CpuFeatures features = kNoFeatures;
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
    unsigned highest = 0;
    if (__get_cpuid(0, &highest, &ebx, &ecx, &edx) != 0) {
        features.vendor = cpu_vendor_from_cpuid(ebx, edx, ecx);
        if (highest >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
            cpu_family_and_model(eax, &features.family, &features.model);
        }
    }
    features.avx512_full_width = runs_512_bits_at_full_width(features.vendor, features.family, features.model);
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

void cpu_family_and_model(uint32_t leaf1_eax, int32_t* family, int32_t* model) {
    const auto base_family = static_cast<int32_t>((leaf1_eax >> 8) & 0xf);
    const auto base_model = static_cast<int32_t>((leaf1_eax >> 4) & 0xf);
    const auto extended_family = static_cast<int32_t>((leaf1_eax >> 20) & 0xff);
    const auto extended_model = static_cast<int32_t>((leaf1_eax >> 16) & 0xf);
    *family = base_family == 15 ? base_family + extended_family : base_family;
    *model = base_family == 6 || base_family == 15 ? (extended_model << 4) + base_model : base_model;
}

CpuVendor cpu_vendor_from_cpuid(uint32_t ebx, uint32_t edx, uint32_t ecx) {
    // Four characters per register, the first in the low byte.
    const auto is = [&](const char* name) {
        uint32_t words[3] = {0, 0, 0};
        for (int i = 0; i < 12; ++i) {
            words[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(name[i])) << (8 * (i % 4));
        }
        return words[0] == ebx && words[1] == edx && words[2] == ecx;
    };
    if (is("GenuineIntel")) return CpuVendor::intel;
    if (is("AuthenticAMD")) return CpuVendor::amd;
    return CpuVendor::other;
}

bool runs_512_bits_at_full_width(CpuVendor vendor, int32_t family, int32_t model) {
    switch (vendor) {
        case CpuVendor::amd:
            if (family == 26) return !((model >= 0x20 && model <= 0x2f) || (model >= 0x60 && model <= 0x6f));
            return family > 26;
        case CpuVendor::intel:
            if (family != 6) return false;
            switch (model) {
                case 0x55:
                case 0x6a:
                case 0x6c:
                case 0x8f:
                case 0xcf:
                case 0xad:
                case 0xae: return true;
                default: return false;
            }
        case CpuVendor::other: break;
    }
    return false;
}

CpuFeatures cpu_features_from_arm_hwcap(unsigned long hwcap) {
    CpuFeatures features = kNoFeatures;
    features.neon = (hwcap & kArmHwcapNeon) != 0;
    return features;
}

const CpuFeatures& cpu_features() {
    static const CpuFeatures features = detect_cpu_features();
    return features;
}

}  // namespace noxa_ape
