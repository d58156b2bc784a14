#pragma once
// The 256-bit lanes the x86 stage templates (x86_carried_taps.h,
// x86_long_stage.h) run on in the AVX2 tier: sixteen 16-bit taps per
// register. Include only in a translation unit compiled for AVX2 or more.
// In a namespace named after the instruction set (x86_tier_namespace.h), so
// that the linker can never hand code of another tier a copy compiled for
// this one.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "x86_tier_namespace.h"

namespace noxa_ape {
namespace NOXA_APE_X86_TIER {

// The windows of the K samples of a block, each one entry on from the one
// before, from unaligned loads of the lanes V: the steps windows of a pass
// over the taps (x86_long_stage.h) where no aligned form serves.
template <class V, int K>
class UnalignedWindows final {
public:
    explicit UnalignedWindows(const int16_t* first) : first_(first) {}
    void windows(int32_t j, typename V::Vec (&out)[K]) const {
        for (int k = 0; k < K; ++k) out[k] = V::load(first_ + j + k);
    }

private:
    const int16_t* first_;
};

struct Avx2Lanes {
    using Vec = __m256i;
    static constexpr int kLanes = 16;

    // A sample's direction as the updates apply it: the sample's value
    // clamped to 16 bits in every lane, whose sign vpsignw gives the steps
    // before they are subtracted, so a negative value adds them, a positive
    // one subtracts them and zero leaves the coefficients alone.
    using Direction = __m256i;
    // Lanes whose steps are halved after a sample (see halve).
    using LaneMask = __m256i;

    static Vec load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(int16_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static Vec zero() { return _mm256_setzero_si256(); }
    static Vec add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    static Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
    static Vec sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
    // The products of x and c summed in pairs, eight 32-bit sums modulo 2^32
    // (pmaddwd wraps only for two products of −32768 × −32768, as the sum
    // modulo 2^32 does).
    static Vec products(Vec x, Vec c) { return _mm256_madd_epi16(x, c); }
    static Vec add_products(Vec sums, Vec x, Vec c) { return _mm256_add_epi32(sums, _mm256_madd_epi16(x, c)); }
    // Keeps v in a register: left alone, the compiler reads an array of
    // coefficients from memory twice (for the product and for the update),
    // and loads are what the passes are short of.
    static void keep(Vec& v) { __asm__("" : "+x"(v)); }

    static Direction direction_of_value(int32_t value) {
        return _mm256_broadcastw_epi16(_mm_packs_epi32(_mm_cvtsi32_si128(value), _mm_setzero_si128()));
    }
    // c plus the steps times the direction, with 16-bit wrap-around.
    static Vec adapt(Vec c, Vec steps, Direction d) { return _mm256_sub_epi16(c, _mm256_sign_epi16(steps, d)); }

    // The compressing direction's chain in registers: the sum of the eight
    // 32-bit lanes in every lane, a value's lanes less a scaled, rounded
    // prediction, that value as a direction (clamped to 16 bits in every
    // lane, as direction_of_value gives it), and its first lane.
    static Vec total_in_lanes(Vec v) {
        const __m256i t = _mm256_add_epi32(v, _mm256_permute2x128_si256(v, v, 0x01));
        const __m256i u = _mm256_add_epi32(t, _mm256_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
        return _mm256_add_epi32(u, _mm256_shuffle_epi32(u, _MM_SHUFFLE(2, 3, 0, 1)));
    }
    static Vec lanes32(int32_t value) { return _mm256_set1_epi32(value); }
    static Vec sub32(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
    // a with the sign of b's lanes applied: a, −a or 0.
    static Vec sign32(Vec a, Vec b) { return _mm256_sign_epi32(a, b); }
    static Vec shift_right32(Vec v, __m128i count) { return _mm256_sra_epi32(v, count); }
    static Direction direction_of_lanes(Vec value) { return _mm256_packs_epi32(value, value); }
    static int32_t first_lane32(Vec v) { return _mm256_cvtsi256_si32(v); }

    static uint32_t sum(Vec v) {
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
    }
    // The sums of two registers at once, in fewer instructions than one
    // after the other: lanes a0 b0 a1 b1 | a4 b4 a5 b5 plus a2 b2 a3 b3 |
    // a6 b6 a7 b7, then the halves and the pairs.
    static void sums2(Vec a, Vec b, uint32_t& sum_a, uint32_t& sum_b) {
        const __m256i pairs = _mm256_add_epi32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        s = _mm_add_epi32(s, _mm_unpackhi_epi64(s, s));
        sum_a = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
        sum_b = static_cast<uint32_t>(_mm_extract_epi32(s, 1));
    }
    // The same in lanes 0 (a) and 1 (b) of a register.
    static __m128i sums2_lanes(Vec a, Vec b) {
        const __m256i pairs = _mm256_add_epi32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
        const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        return _mm_add_epi32(s, _mm_unpackhi_epi64(s, s));
    }
    // The sums of four registers, sum k in lane k.
    static __m128i sums4(Vec a, Vec b, Vec c, Vec d) {
        const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(a, b), _mm256_hadd_epi32(c, d));
        return _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    }

    // The sums of K registers, sum k in lane k.
    template <int K>
    static __m128i sum_lanes(const Vec (&sums)[K]) {
        static_assert(K == 1 || K == 4, "blocks of 1 or 4");
        if constexpr (K == 1) {
            __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sums[0]), _mm256_extracti128_si256(sums[0], 1));
            s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
            return _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
        } else {
            return sums4(sums[0], sums[1], sums[2], sums[3]);
        }
    }

    // The sixteen entries Offset places on from the start of v, given mid
    // (the high half of v and the low half of next) and next, the sixteen
    // after v.
    template <int Offset>
    static Vec window(Vec v, Vec mid, Vec next) {
        if constexpr (Offset == 0) return v;
        else if constexpr (Offset < 8) return _mm256_alignr_epi8(mid, v, 2 * Offset);
        else if constexpr (Offset == 8) return mid;
        else return _mm256_alignr_epi8(next, mid, 2 * (Offset - 8));
    }

    // The steps windows of the K samples of a block for a pass over the
    // taps (x86_long_stage.h), the first starting Phase entries after a
    // register boundary of the history: from aligned loads and shifts
    // instead of unaligned loads, about half of which would straddle cache
    // lines (the histories start on a line, so the boundaries are aligned;
    // unaligned moves keep any other start safe). The inputs stay unaligned
    // loads: shifting those too measured slower.
    template <int Phase, int K>
    class BoundarySteps final {
        static_assert(Phase + K <= 16, "windows within two registers");

    public:
        explicit BoundarySteps(const int16_t* first) : base_(first - Phase), a_(load(base_)) {}
        void windows(int32_t j, Vec (&out)[K]) {
            Vec next = load(base_ + j + kLanes);
            // Loaded once: left alone, the compiler loads it again for the
            // permute.
            keep(next);
            fill(out, _mm256_permute2x128_si256(a_, next, 0x21), next, std::make_index_sequence<K>());
            a_ = next;
        }

    private:
        template <size_t... Ks>
        void fill(Vec (&out)[K], Vec mid, Vec next, std::index_sequence<Ks...>) const {
            ((out[Ks] = window<Phase + static_cast<int>(Ks)>(a_, mid, next)), ...);
        }
        const int16_t* base_;
        Vec a_;
    };

    // The same from unaligned loads, for blocks at any other offset.
    template <int K>
    using UnalignedSteps = UnalignedWindows<Avx2Lanes, K>;

    // Calls pass with the steps windows for a block whose first window is at
    // first, phase entries after a register boundary: blocks that start at a
    // multiple of four samples after a roll (all but those after a run of
    // another length) get aligned loads.
    template <int K, class Pass>
    NOXA_APE_INLINE_STEP static void with_steps(const int16_t* first, int32_t phase, const Pass& pass) {
        if constexpr (K == 4) {
            switch (phase) {
                case 0: return run_with<BoundarySteps<0, K>>(first, pass);
                case 4: return run_with<BoundarySteps<4, K>>(first, pass);
                case 8: return run_with<BoundarySteps<8, K>>(first, pass);
                case 12: return run_with<BoundarySteps<12, K>>(first, pass);
                default: break;
            }
        }
        run_with<UnalignedSteps<K>>(first, pass);
    }
    template <class Steps, class Pass>
    NOXA_APE_INLINE_STEP static void run_with(const int16_t* first, const Pass& pass) {
        Steps steps(first);
        pass(steps);
    }

    // Every lane one on (lane i takes lane i + 1), the top lane taking the
    // low lane of next.
    static Vec shift_in(Vec v, Vec next) { return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, next, 0x21), v, 2); }
    // v one lane on with the low 16 bits of entry (zero above them) in the
    // lane below the top one and a zero in the top lane.
    static Vec below_newest(Vec v, __m128i entry) { return below_newest_of_lane<0>(v, entry); }
    // The same with the entry in 32-bit lane Lane of entries.
    template <int Lane>
    static Vec below_newest_of_lane(Vec v, __m128i entries) {
        // Lanes 14 and 15 as one 32-bit lane: entry and a zero.
        const __m256i moved = shift_in(v, _mm256_setzero_si256());
        const __m256i entry = Lane == 0 ? _mm256_broadcastd_epi32(entries)
                                        : _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(entries),
                                                                      _mm256_set1_epi32(Lane));
        return _mm256_blend_epi32(moved, entry, 0x80);
    }
    // The direction of a value clamped to 16 bits in the low lane of entry.
    static Direction direction_of_entry(__m128i entry) { return _mm256_broadcastw_epi16(entry); }
    static Vec without_top(Vec v) {
        return _mm256_and_si256(v, _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0));
    }
    // The lanes 1, 2 and 8 (magnitude rule) or 4 and 8 (sign rule) below the
    // top one: the steps a sample halves, in a register whose top lane is
    // that sample's own entry.
    static LaneMask halved_lanes(bool magnitude) {
        return magnitude ? _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, -1, 0)
                         : _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, 0);
    }
    static Vec halve(Vec v, LaneMask lanes) { return _mm256_blendv_epi8(v, _mm256_srai_epi16(v, 1), lanes); }
    // No lane halved.
    static LaneMask halved_lanes_none() { return _mm256_setzero_si256(); }
    // The magnitude of each 16-bit lane, as an unsigned number (−32768 gives
    // 32768), the larger of two such lanes, and the largest lane.
    static Vec abs16(Vec v) { return _mm256_abs_epi16(v); }
    static Vec max16u(Vec a, Vec b) { return _mm256_max_epu16(a, b); }
    static uint32_t max_lane16u(Vec v) {
        __m128i m = _mm_max_epu16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        // The largest is the smallest of its complement.
        m = _mm_minpos_epu16(_mm_xor_si128(m, _mm_set1_epi16(-1)));
        return 0xFFFFu - static_cast<uint32_t>(_mm_extract_epi16(m, 0));
    }
    template <int Lane>
    static int16_t lane(Vec v) {
        static_assert(Lane >= 0 && Lane < 8, "a lane of the low half");
        return static_cast<int16_t>(_mm_extract_epi16(_mm256_castsi256_si128(v), Lane));
    }
    static void finish() { _mm256_zeroupper(); }
};

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
