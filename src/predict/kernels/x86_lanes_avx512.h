#pragma once
// The lanes of the AVX-512 tiers for the x86 stage templates
// (x86_stage_kernels.h): the 256-bit lanes of AVX2 with what AVX-512 VL, and
// VNNI, add to them, and 512-bit lanes of thirty-two taps. Include only in a
// translation unit compiled for AVX-512 F, BW and VL (the VNNI lanes also
// need VNNI); in a namespace named after the instruction set
// (x86_tier_namespace.h).
//
// Which of the two widths pays depends on the core. One that splits 512-bit
// work in halves (AMD Zen 4) does no more work per cycle with the wider
// register for any kernel, and its unaligned loads of 64 bytes always
// straddle two cache lines where those of 32 do only half the time: there,
// 512-bit lanes measured about 10 % slower than 256-bit ones on a whole
// decode of level 5000, and the dot product of single samples about 15 %
// slower. A core with full-width 512-bit units (AMD Zen 5) does twice the
// multiply-adds per instruction at the same rate, which is what the long
// stages' passes over the older taps are made of: there, they ran in about
// 0.7 of the time of 256-bit ones (x86_wide_tier.h).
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

// 512-bit lanes: thirty-two 16-bit taps per register, the operations of
// Avx2Lanes (see there for what each does) that the long stages' runs take
// (x86_long_stage.h and the newest taps it carries).
struct Avx512Lanes {
    using Vec = __m512i;
    static constexpr int kLanes = 32;

    // There is no vpsignw for 512-bit registers: a sample's direction is two
    // masks instead, the lanes that add the steps (a negative value) and
    // those that subtract them (a positive one); zero has neither.
    struct Direction {
        __mmask32 rising;
        __mmask32 falling;
    };
    using LaneMask = __mmask32;

    static Vec load(const int16_t* p) { return _mm512_loadu_si512(p); }
    static void store(int16_t* p, Vec v) { _mm512_storeu_si512(p, v); }
    static Vec zero() { return _mm512_setzero_si512(); }
    static Vec add32(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
    static Vec add16(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
    static Vec sub16(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
    static Vec products(Vec x, Vec c) { return _mm512_madd_epi16(x, c); }
    static Vec add_products(Vec sums, Vec x, Vec c) { return _mm512_add_epi32(sums, _mm512_madd_epi16(x, c)); }
    static void keep(Vec& v) { __asm__("" : "+v"(v)); }

    static Direction direction_of_value(int32_t value) {
        return Direction{_cvtu32_mask32(0u - static_cast<uint32_t>(value < 0)),
                         _cvtu32_mask32(0u - static_cast<uint32_t>(value > 0))};
    }
    // The same for a value clamped to 16 bits in the low lane of entry.
    static Direction direction_of_entry(__m128i entry) {
        // Zero-masking with every lane on: the plain broadcast trips GCC 12's
        // -Wmaybe-uninitialized, as the casts below do.
        const Vec all = _mm512_maskz_broadcastw_epi16(_cvtu32_mask32(~0u), entry);
        return Direction{_mm512_movepi16_mask(all), _mm512_cmpgt_epi16_mask(all, zero())};
    }
    static Vec adapt(Vec c, Vec steps, Direction d) {
        const Vec added = _mm512_mask_add_epi16(c, d.rising, c, steps);
        return _mm512_mask_sub_epi16(added, d.falling, c, steps);
    }

    // The sixteen 32-bit sums of v with those of the upper half added to
    // the lower, as Avx2Lanes' sums take them. Zero-masking extracts of
    // every lane: the cast and the plain extract fill with an undefined
    // value that trips GCC 12's -Wmaybe-uninitialized; the same
    // vextracti64x4.
    static __m256i folded(Vec v) {
        return _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(0xff, v, 0),
                                _mm512_maskz_extracti64x4_epi64(0xff, v, 1));
    }
    static uint32_t sum(Vec v) { return Avx2Lanes::sum(folded(v)); }
    static __m128i sums2_lanes(Vec a, Vec b) { return Avx2Lanes::sums2_lanes(folded(a), folded(b)); }
    template <int K>
    static __m128i sum_lanes(const Vec (&sums)[K]) {
        static_assert(K == 1 || K == 4, "blocks of 1 or 4");
        if constexpr (K == 1) {
            const __m256i one[1] = {folded(sums[0])};
            return Avx2Lanes::sum_lanes<1>(one);
        } else {
            return Avx2Lanes::sums4(folded(sums[0]), folded(sums[1]), folded(sums[2]), folded(sums[3]));
        }
    }

    // Lane i of the two registers a, b taken together (b's lanes numbered
    // from 32) for index lane i: one vpermt2w.
    static Vec lanes_from(Vec a, Vec index, Vec b) { return _mm512_permutex2var_epi16(a, index, b); }
    static Vec ramp(int16_t start) {
        return _mm512_add_epi16(_mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                                 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                                _mm512_set1_epi16(start));
    }

    // The steps windows of the K samples of a block for a pass over the
    // taps (x86_long_stage.h), the first starting phase entries after a
    // register boundary of the history: each a vpermt2w of two aligned
    // loads, where unaligned loads of 64 bytes would all straddle cache
    // lines.
    template <int K>
    class PermutedSteps final {
    public:
        PermutedSteps(const int16_t* first, int32_t phase) : base_(first - phase), a_(load(base_)) {
            for (int k = 0; k < K; ++k) index_[k] = ramp(static_cast<int16_t>(phase + k));
        }
        void windows(int32_t j, Vec (&out)[K]) {
            Vec next = load(base_ + j + kLanes);
            // Loaded once: left alone, the compiler loads it again for each
            // permute.
            keep(next);
            for (int k = 0; k < K; ++k) out[k] = lanes_from(a_, index_[k], next);
            a_ = next;
        }

    private:
        const int16_t* base_;
        Vec a_;
        Vec index_[K];
    };

    // The same from unaligned loads.
    template <int K>
    using UnalignedSteps = UnalignedWindows<Avx512Lanes, K>;

    // Calls pass with the steps windows for a block whose first window is at
    // first, phase entries after a register boundary: permutes for blocks of
    // four whose windows lie within two boundary registers (all but those
    // that start in the last three entries of one), loads for the others.
    // The inputs stay unaligned loads: windows of them from permutes, for
    // all four samples of a block or for two, measured slower (the permutes
    // share their units with the multiply-adds).
    template <int K, class Pass>
    NOXA_APE_INLINE_STEP static void with_steps(const int16_t* first, int32_t phase, const Pass& pass) {
        if (K == 4 && phase + K <= kLanes + 1) {
            PermutedSteps<K> steps(first, phase);
            return pass(steps);
        }
        UnalignedSteps<K> steps(first);
        pass(steps);
    }

    static Vec shift_in(Vec v, Vec next) { return lanes_from(v, ramp(1), next); }
    static Vec below_newest(Vec v, __m128i entry) { return below_newest_of_lane<0>(v, entry); }
    template <int Lane>
    static Vec below_newest_of_lane(Vec v, __m128i entries) {
        // Lanes 1 … 30 of v, then the 16-bit lanes 2 × Lane and 2 × Lane + 1
        // of entries (the entry and a zero).
        const Vec index = _mm512_mask_blend_epi16(0xc0000000, ramp(1), ramp(static_cast<int16_t>(2 + 2 * Lane)));
        return lanes_from(v, index, _mm512_zextsi128_si512(entries));
    }
    static Vec without_top(Vec v) { return _mm512_maskz_mov_epi16(0x7fffffff, v); }
    static LaneMask halved_lanes(bool magnitude) {
        return _cvtu32_mask32(magnitude ? (1u << 30) | (1u << 29) | (1u << 23) : (1u << 27) | (1u << 23));
    }
    static Vec halve(Vec v, LaneMask lanes) { return _mm512_mask_srai_epi16(v, lanes, v, 1); }
    // The compressing direction's passes (x86_long_compress.h): magnitudes
    // and their largest lane, as Avx2Lanes gives them.
    static Vec abs16(Vec v) { return _mm512_abs_epi16(v); }
    static Vec max16u(Vec a, Vec b) { return _mm512_max_epu16(a, b); }
    static uint32_t max_lane16u(Vec v) {
        return Avx2Lanes::max_lane16u(
            _mm256_max_epu16(_mm512_maskz_extracti64x4_epi64(0xff, v, 0), _mm512_maskz_extracti64x4_epi64(0xff, v, 1)));
    }
    template <int Lane>
    static int16_t lane(Vec v) {
        static_assert(Lane >= 0 && Lane < 8, "a lane of the low 128 bits");
        // An element of the vector type rather than an extract from
        // _mm512_castsi512_si128, whose undefined upper lanes trip GCC 12's
        // -Wmaybe-uninitialized; the same vpextrw.
        using Words = int16_t __attribute__((vector_size(64)));
        return ((Words)v)[Lane];  // NOLINT(google-readability-casting): a vector conversion
    }
    static void finish() { _mm256_zeroupper(); }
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

// The 512-bit lanes with vpdpwssd, through the intrinsic: with 512-bit
// registers GCC 12 accumulates in place that way (the inline form above
// measured the same).
struct Avx512VnniLanes : Avx512Lanes {
    static Vec add_products(Vec sums, Vec x, Vec c) { return _mm512_dpwssd_epi32(sums, x, c); }
};
#endif

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
