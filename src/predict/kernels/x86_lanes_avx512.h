#pragma once
// The 512-bit lanes the x86 stage templates (x86_carried_taps.h,
// x86_long_stage.h) run on in the AVX-512 tiers: thirty-two 16-bit taps per
// register, the same operations as Avx2Lanes (x86_lanes_avx2.h). Include
// only in a translation unit compiled for AVX-512 F, BW and VL (the VNNI
// lanes also need VNNI); in a namespace of
// that tier (x86_tier_namespace.h).
#include <immintrin.h>

#include <cstdint>

#include "x86_lanes_avx2.h"
#include "x86_tier_namespace.h"

namespace noxa_ape {
namespace NOXA_APE_X86_TIER {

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
    // The first 16 entries at p, the rest zero, and their store: the last
    // register of a pass over a number of taps that is an odd multiple of 16.
    static Vec load_half(const int16_t* p) { return _mm512_maskz_loadu_epi16(0xffff, p); }
    static void store_half(int16_t* p, Vec v) { _mm512_mask_storeu_epi16(p, 0xffff, v); }
    static Vec zero() { return _mm512_setzero_si512(); }
    static Vec add32(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
    static Vec add16(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
    static Vec sub16(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
    static Vec products(Vec x, Vec c) { return _mm512_madd_epi16(x, c); }
    static Vec add_products(Vec sums, Vec x, Vec c) { return _mm512_add_epi32(sums, _mm512_madd_epi16(x, c)); }
    static void keep(Vec& v) { __asm__("" : "+v"(v)); }

    static Direction direction_of_value(int32_t value) {
        return Direction{static_cast<__mmask32>(0u - static_cast<uint32_t>(value < 0)),
                         static_cast<__mmask32>(0u - static_cast<uint32_t>(value > 0))};
    }
    static Vec adapt(Vec c, Vec steps, Direction d) {
        return _mm512_mask_sub_epi16(_mm512_mask_add_epi16(c, d.rising, c, steps), d.falling, c, steps);
    }

    // The eight 32-bit sums of each half added lane by lane. Zero-masking
    // extracts: the cast and the plain extract fill with an undefined value
    // that trips GCC 12's -Wuninitialized.
    static __m256i folded(Vec v) {
        return _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(0xff, v, 0),
                                _mm512_maskz_extracti64x4_epi64(0xff, v, 1));
    }
    static __m256i sums256(Vec v) { return folded(v); }
    static uint32_t sum(Vec v) { return Avx2Lanes::sum(folded(v)); }
    static void sums2(Vec a, Vec b, uint32_t& sum_a, uint32_t& sum_b) {
        Avx2Lanes::sums2(folded(a), folded(b), sum_a, sum_b);
    }
    static __m128i sums4(Vec a, Vec b, Vec c, Vec d) {
        return Avx2Lanes::sums4(folded(a), folded(b), folded(c), folded(d));
    }

    template <int K>
    static void sum_each(const Vec (&sums)[K], uint32_t (&dots)[K]) {
        __m256i folded_sums[K];
        for (int k = 0; k < K; ++k) folded_sums[k] = folded(sums[k]);
        Avx2Lanes::sum_each<K>(folded_sums, dots);
    }

    // The steps windows of the K samples of a block for a pass over the
    // taps (x86_long_stage.h), the first starting phase entries after a
    // register boundary of the history: each a vpermt2w of two aligned
    // loads, where unaligned loads of 64 bytes would all straddle cache
    // lines. The windows of the inputs stay loads: the permutes compete
    // with the multiply-adds for the same units.
    template <int K>
    class PermutedSteps final {
    public:
        PermutedSteps(const int16_t* first, int32_t phase) : first_(first), base_(first - phase), a_(load(base_)) {
            for (int k = 0; k < K; ++k) index_[k] = ramp(static_cast<int16_t>(phase + k));
        }
        void windows(int32_t j, Vec (&out)[K]) {
            const Vec next = load(base_ + j + kLanes);
            for (int k = 0; k < K; ++k) out[k] = lanes_from(a_, index_[k], next);
            a_ = next;
        }
        // The windows at j from loads of their own, and the first half of
        // each, the rest zero (the last register of a pass over an odd
        // multiple of 16 taps).
        void near(int32_t j, Vec (&out)[K]) const {
            for (int k = 0; k < K; ++k) out[k] = load(first_ + j + k);
        }
        void near_half(int32_t j, Vec (&out)[K]) const {
            for (int k = 0; k < K; ++k) out[k] = load_half(first_ + j + k);
        }

    private:
        const int16_t* first_;
        const int16_t* base_;
        Vec a_;
        Vec index_[K];
    };

    template <int K>
    class UnalignedSteps final {
    public:
        UnalignedSteps(const int16_t* first, int32_t) : first_(first) {}
        void windows(int32_t j, Vec (&out)[K]) const {
            for (int k = 0; k < K; ++k) out[k] = load(first_ + j + k);
        }
        void near(int32_t j, Vec (&out)[K]) const { windows(j, out); }
        void near_half(int32_t j, Vec (&out)[K]) const {
            for (int k = 0; k < K; ++k) out[k] = load_half(first_ + j + k);
        }

    private:
        const int16_t* first_;
    };

    // Calls pass with the steps windows for a block whose first window is at
    // first, phase entries after a register boundary: permutes wherever the
    // windows lie within two boundary registers.
    template <int K, class Pass>
    NOXA_APE_INLINE_STEP static void with_steps(const int16_t* first, int32_t phase, const Pass& pass) {
        if (phase + K <= kLanes + 1) {
            PermutedSteps<K> steps(first, phase);
            return pass(steps);
        }
        UnalignedSteps<K> steps(first, phase);
        pass(steps);
    }

    // Lane i of the two registers a, b taken together (b's lanes numbered
    // from 32) for index lane i: one vpermt2w.
    static Vec lanes_from(Vec a, Vec index, Vec b) { return _mm512_permutex2var_epi16(a, index, b); }
    static Vec ramp(int16_t start) {
        return _mm512_add_epi16(_mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                                 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                                _mm512_set1_epi16(start));
    }
    static Vec shift_in(Vec v, Vec next) { return lanes_from(v, ramp(1), next); }
    static Vec below_newest(Vec v, __m128i entry) {
        // Lanes 1 … 30 of v, then entry's lanes 0 and 1 (a zero).
        const Vec index = _mm512_mask_blend_epi16(0xc0000000, ramp(1), ramp(2));
        return lanes_from(v, index, _mm512_zextsi128_si512(entry));
    }
    static Vec without_top(Vec v) { return _mm512_maskz_mov_epi16(0x7fffffff, v); }
    static LaneMask halved_lanes(bool magnitude) {
        return magnitude ? (1u << 30) | (1u << 29) | (1u << 23) : (1u << 27) | (1u << 23);
    }
    static Vec halve(Vec v, LaneMask lanes) { return _mm512_mask_srai_epi16(v, lanes, v, 1); }
    template <int Lane>
    static int16_t lane(Vec v) {
        static_assert(Lane >= 0 && Lane < 8, "a lane of the low quarter");
        // An element of the vector type rather than an extract from
        // _mm512_castsi512_si128, whose undefined upper lanes trip GCC 12's
        // -Wmaybe-uninitialized; the same vpextrw.
        using Words = int16_t __attribute__((vector_size(64)));
        return ((Words)v)[Lane];
    }
    static void finish() { _mm256_zeroupper(); }
};

// The 256-bit lanes of AVX2 with what AVX-512 VL adds to them: moving the
// lanes of a register one on is one vpermt2w instead of a permute, a shift
// and a blend, halving steps one masked shift, and applying a direction two
// masked additions instead of vpsignw. Shifts, permutes, multiplies and
// vpsignw share the same two execution units on processors that split
// 512-bit work in halves, so that is one fewer of the instructions a sample
// waits for.
struct Avx512VlLanes : Avx2Lanes {
    using LaneMask = __mmask16;
    static Vec ramp(int16_t start) {
        return _mm256_add_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                _mm256_set1_epi16(start));
    }
    static Vec shift_in(Vec v, Vec next) { return _mm256_permutex2var_epi16(v, ramp(1), next); }
    static Vec below_newest(Vec v, __m128i entry) {
        const Vec index = _mm256_mask_blend_epi16(0xc000, ramp(1), ramp(2));
        return _mm256_permutex2var_epi16(v, index, _mm256_zextsi128_si256(entry));
    }
    static LaneMask halved_lanes(bool magnitude) {
        return static_cast<LaneMask>(magnitude ? (1u << 14) | (1u << 13) | (1u << 7) : (1u << 11) | (1u << 7));
    }
    static Vec halve(Vec v, LaneMask lanes) { return _mm256_mask_srai_epi16(v, lanes, v, 1); }
};

#if defined(__AVX512VNNI__)
// The same with vpdpwssd, which adds the pair sums into the accumulator
// modulo 2^32 just as pmaddwd followed by paddd does, in one instruction.
struct Avx512VnniLanes : Avx512Lanes {
    static Vec add_products(Vec sums, Vec x, Vec c) { return _mm512_dpwssd_epi32(sums, x, c); }
};
struct Avx512VlVnniLanes : Avx512VlLanes {
    static Vec add_products(Vec sums, Vec x, Vec c) { return _mm256_dpwssd_epi32(sums, x, c); }
};
#endif

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
