#pragma once
// The lanes of the AVX-512 tiers for the x86 stage templates
// (x86_stage_kernels.h): the 256-bit lanes of AVX2 with what AVX-512 VL, and
// VNNI, add to them. Include only in a translation unit compiled for AVX-512
// F, BW and VL (the VNNI lanes also need VNNI); in a namespace named after
// the instruction set (x86_tier_namespace.h).
//
// Not 512-bit registers: on the processor the tiers were measured on (AMD
// Zen 4), which splits 512-bit work in halves, a wider register did no more
// work per cycle for any kernel, and its unaligned loads of 64 bytes always
// straddle two cache lines where those of 32 do only half the time. 512-bit
// lanes measured about 10 % slower than these on a whole decode of level
// 5000, and the dot product of single samples about 15 % slower.
#include <immintrin.h>

#include <cstdint>

#include "x86_lanes_avx2.h"
#include "x86_tier_namespace.h"

namespace noxa_ape {
namespace NOXA_APE_X86_TIER {

// The 256-bit lanes of AVX2 with what AVX-512 VL adds to them: moving the
// lanes of a register one on is one vpermt2w instead of a permute, a shift
// and a blend, and halving steps one masked shift instead of a shift and a
// blend. Shifts, permutes and multiplies share the same two execution units
// on processors that split 512-bit work in halves, so that is fewer of the
// instructions a sample waits for; and the compiler has thirty-two
// registers for them.
struct Avx512VlLanes : Avx2Lanes {
    using LaneMask = __mmask16;

    static Vec ramp(int16_t start) {
        return _mm256_add_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                _mm256_set1_epi16(start));
    }
    static Vec shift_in(Vec v, Vec next) { return _mm256_permutex2var_epi16(v, ramp(1), next); }
    static Vec below_newest(Vec v, __m128i entry) { return below_newest_of_lane<0>(v, entry); }
    template <int Lane>
    static Vec below_newest_of_lane(Vec v, __m128i entries) {
        // Lanes 1 … 14 of v, then the 16-bit lanes 2 × Lane and 2 × Lane + 1
        // of entries (the entry and a zero).
        const Vec index = _mm256_mask_blend_epi16(0xc000, ramp(1), ramp(static_cast<int16_t>(2 + 2 * Lane)));
        return _mm256_permutex2var_epi16(v, index, _mm256_castsi128_si256(entries));
    }
    static LaneMask halved_lanes(bool magnitude) {
        return static_cast<LaneMask>(magnitude ? (1u << 14) | (1u << 13) | (1u << 7) : (1u << 11) | (1u << 7));
    }
    static Vec halve(Vec v, LaneMask lanes) { return _mm256_mask_srai_epi16(v, lanes, v, 1); }
    static LaneMask halved_lanes_none() { return 0; }
};

#if defined(__AVX512VNNI__)
// vpdpwssd adds the pair sums of the products into the accumulator modulo
// 2^32, just as pmaddwd followed by paddd does, in one instruction: one
// fewer per register of taps and sample in the passes of the long stages.
// Written in place, as the instruction is: through the intrinsic, GCC 12
// writes the sums to a new register and moves them back after every one.
struct Avx512VlVnniLanes : Avx512VlLanes {
    static Vec add_products(Vec sums, Vec x, Vec c) {
        __asm__("vpdpwssd %2, %1, %0" : "+v"(sums) : "v"(c), "vm"(x));
        return sums;
    }
};
#endif

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
