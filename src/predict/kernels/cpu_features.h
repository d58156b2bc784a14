#pragma once

namespace noxa_ape {

// What the processor running this process offers, detected once on first
// use (thread-safe) and cached.
struct CpuFeatures {
    bool sse2;
    bool avx2;  // includes the operating system saving the wide registers
    bool neon;  // Advanced SIMD: always on 64-bit ARM, optional on 32-bit ARM
    // AVX-512 F, BW and VL, and VNNI on top: the processor has the
    // instructions and the operating system saves the ZMM and mask
    // registers.
    bool avx512bw;
    bool avx512vnni;
};

const CpuFeatures& cpu_features();

// The Linux kernel's capability bit for NEON on 32-bit ARM, in the AT_HWCAP
// entry of the auxiliary vector. Spelt out here because the C libraries name
// it differently (HWCAP_ARM_NEON in glibc, HWCAP_NEON in the kernel headers
// that Android uses) while the bit is the kernel's ABI and the same for both.
constexpr unsigned long kArmHwcapNeon = 1UL << 12;

// The features of a 32-bit ARM processor whose kernel reports these
// capability bits. Portable, so it can be checked on any machine.
CpuFeatures cpu_features_from_arm_hwcap(unsigned long hwcap);

}  // namespace noxa_ape
