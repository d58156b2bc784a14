#pragma once
#include <cstdint>

namespace noxa_ape {

// The maker of an x86 processor, from the vendor string of cpuid leaf 0.
enum class CpuVendor : int32_t { other = 0, intel = 1, amd = 2 };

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
    // The core runs 512-bit vector operations at full width
    // (runs_512_bits_at_full_width of the three below).
    bool avx512_full_width;
    // An x86 processor's maker, family and model as cpuid leaves 0 and 1
    // give them (cpu_family_and_model); other, 0 and 0 elsewhere.
    CpuVendor vendor;
    int32_t family;
    int32_t model;
};

const CpuFeatures& cpu_features();

// The family and model that cpuid leaf 1 reports in eax: the base family in
// bits 8-11, with the extended family (bits 20-27) added when the base is 15;
// the base model in bits 4-7, with the extended model (bits 16-19) as its
// high digit when the base family is 6 or 15. (AMD family 26, model 2, for
// example, is 0x00b00f2s, s the stepping.) Portable, for tests.
void cpu_family_and_model(uint32_t leaf1_eax, int32_t* family, int32_t* model);

// The maker named by the vendor string of cpuid leaf 0 (its twelve
// characters in ebx, edx, ecx).
CpuVendor cpu_vendor_from_cpuid(uint32_t ebx, uint32_t edx, uint32_t ecx);

// Whether cores of this maker, family and model execute 512-bit vector
// operations at full width: as many 512-bit multiply-adds, shuffles and
// additions per cycle as 256-bit ones, so that each does twice the work.
// Cores that split them into two 256-bit halves (or have a single 512-bit
// multiply unit beside two 256-bit ones) gain nothing from the wider
// registers and lose on their loads, which always straddle two cache lines
// when unaligned. Known to be full width:
//   - AMD family 26 (Zen 5) and every later family, except the mobile Zen 5
//     parts of family 26 models 0x20-0x2f (Strix Point) and 0x60-0x6f
//     (Krackan Point), whose cores keep 256-bit data paths. Family 25
//     (Zen 3, Zen 4) splits them.
//   - Intel family 6, the server cores with two 512-bit FMA units: model
//     0x55 (Skylake-SP, Cascade Lake, Cooper Lake; also the Skylake-X
//     desktops; the lowest Xeon models of that line have one unit, which
//     cpuid does not tell apart), 0x6a and 0x6c (Ice Lake-SP, -D), 0x8f
//     (Sapphire Rapids), 0xcf (Emerald Rapids), 0xad and 0xae (Granite
//     Rapids). The client cores with AVX-512 (Cannon Lake, Ice Lake, Tiger
//     Lake, Rocket Lake) have a single 512-bit unit, and Intel families
//     other than 6 are not known yet.
//   - No other maker.
// Portable, so that the rule is tested on any machine.
bool runs_512_bits_at_full_width(CpuVendor vendor, int32_t family, int32_t model);

// The Linux kernel's capability bit for NEON on 32-bit ARM, in the AT_HWCAP
// entry of the auxiliary vector. Spelt out here because the C libraries name
// it differently (HWCAP_ARM_NEON in glibc, HWCAP_NEON in the kernel headers
// that Android uses) while the bit is the kernel's ABI and the same for both.
constexpr unsigned long kArmHwcapNeon = 1UL << 12;

// The features of a 32-bit ARM processor whose kernel reports these
// capability bits. Portable, so it can be checked on any machine.
CpuFeatures cpu_features_from_arm_hwcap(unsigned long hwcap);

}  // namespace noxa_ape
