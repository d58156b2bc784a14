#pragma once
// Runs of the long stages (256 and 1280 taps) in blocks of samples, over the
// lanes V of an x86 tier: one body for every tier, compiled once per tier in
// that tier's translation unit, in a namespace of that tier
// (x86_tier_namespace.h).
//
// A sample's direction is the sign of its incoming value, known before its
// dot product, and its update of the coefficients is the direction times the
// steps window. So for the taps whose history entries no sample of a block
// changes, one pass serves the whole block: each register of coefficients is
// loaded once, feeds the dot product of the block's first sample, is updated
// by that sample's direction and steps, feeds the second sample's dot
// product, and so on; it is stored once at the end. That saves all but one
// of the loads and stores of the coefficients, and loads are what bounds the
// loop of a sample at a time. The updates are the same 16-bit wrap-around
// additions, in the same order per coefficient, as sample by sample.
//
// An entry is final once it is older than the newest register before the
// block's first cursor, and at least nine places before the cursor of every
// sample of the block: its input was written before the block, and its step
// was last halved eight places on. The newest register of taps is carried
// from one sample to the next (x86_carried_taps.h) and goes sample by
// sample: each sample adds its share of the block's pass, computes its
// output and step, and stores the entries the passes of later blocks read.
// Two stages run together carry theirs in one CarriedPair
// (x86_carried_pair.h), whose scalar work serves both at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "predict/filter_stage_rules.h"
#include "x86_carried_pair.h"
#include "x86_carried_taps.h"
#include "x86_tier_namespace.h"

namespace noxa_ape {
namespace NOXA_APE_X86_TIER {

// Samples per block pass: blocks of two and of eight measured slower.
constexpr int kBlock = 4;

template <class V>
struct LongStage {
    using Vec = typename V::Vec;
    static constexpr int kLanes = V::kLanes;
    // The lane of the newest register whose step each sample stores for the
    // passes: the lowest lane of the low 128 bits that is final (nine places
    // or more before the cursor), so it is written as long before it is read
    // as can be.
    static constexpr int kStoredLane = kLanes - 10 < 7 ? kLanes - 10 : 7;
    template <bool Magnitude>
    using Newest = CarriedTaps<V, 1, Magnitude, kStoredLane>;

    // The sums of a block of four, as one type (a vector type's attributes
    // would be lost in template arguments).
    struct BlockSums {
        Vec v[kBlock];
    };

    // The dot products of K consecutive samples over the taps [0, taps) and
    // the K updates of those coefficients. inputs is the window of the
    // block's first sample, sample k's is k entries on; steps gives the
    // steps windows the same way (the tier's window types: from aligned
    // loads and shifts, or loads); adapt(k, c, steps window) applies sample
    // k's direction.
    template <int K, class Steps, class Adapt>
    NOXA_APE_INLINE_STEP static void pass(const int16_t* inputs, Steps& steps, int16_t* coefficients, int32_t taps,
                                          const Adapt& adapt, Vec (&sums)[K]) {
        // Local sums: the stores of the coefficients (through a type that
        // may alias anything) would otherwise keep the caller's array in
        // memory.
        Vec acc[K];
        for (int k = 0; k < K; ++k) acc[k] = V::zero();
        for (int32_t j = 0; j < taps; j += kLanes) {
            Vec a[K];
            steps.windows(j, a);
            Vec c = V::load(coefficients + j);
            V::keep(c);
            for (int k = 0; k < K; ++k) {
                acc[k] = V::add_products(acc[k], V::load(inputs + j + k), c);
                c = adapt(k, c, a[k]);
            }
            V::store(coefficients + j, c);
        }
        for (int k = 0; k < K; ++k) sums[k] = acc[k];
    }

    // Directions as data, one per sample.
    template <int K>
    struct DirectionsAsData {
        typename V::Direction d[K];
        Vec operator()(int k, Vec c, Vec steps) const { return V::adapt(c, steps, d[k]); }
    };

    // Directions as constants, for a block whose directions are all nonzero:
    // bit k of Rising set when sample k adds the steps, clear when it
    // subtracts them. One instruction per sample and register of taps fewer
    // than applying the directions as data; a table of these is chosen from
    // at run time, once per block.
    template <int Rising>
    struct DirectionsAsConstants {
        Vec operator()(int k, Vec c, Vec steps) const {
            return (Rising >> k) & 1 ? V::add16(c, steps) : V::sub16(c, steps);
        }
    };

    template <int Rising>
    static void directed_pass(const int16_t* inputs, const int16_t* steps, int16_t* coefficients, int32_t taps,
                              int32_t phase, BlockSums& sums) {
        V::template with_steps<kBlock>(steps, phase, [&](auto& windows) NOXA_APE_INLINE_LAMBDA {
            pass<kBlock>(inputs, windows, coefficients, taps, DirectionsAsConstants<Rising>{}, sums.v);
        });
    }

    using DirectedPass = void (*)(const int16_t* inputs, const int16_t* steps, int16_t* coefficients, int32_t taps,
                                  int32_t phase, BlockSums& sums);

    template <size_t... Rising>
    static constexpr std::array<DirectedPass, 16> directed_passes(std::index_sequence<Rising...>) {
        return {&directed_pass<static_cast<int>(Rising)>...};
    }

    // Orders from which the directed passes pay: the indirect call to one of
    // them mispredicts about every block, which a short pass does not cover
    // (order 256 measured slower with them, 1280 about 10 % faster).
    static constexpr int32_t kDirectedPassOrder = 512;

    // The dot products over the older taps of the K samples of a block whose
    // first cursor is cursor, dot k in 32-bit lane k, and the updates of
    // those taps' coefficients.
    template <int K>
    NOXA_APE_INLINE_STEP static __m128i older_dots(const FilterStageState& s, const int16_t* cursor,
                                                   const int32_t* values) {
        const int16_t* const inputs = cursor - s.order;
        const int16_t* const steps = cursor + s.stride - s.order;
        const int32_t taps = s.order - kLanes;
        // The offset of the windows from a register boundary of the
        // histories, which start on a cache line.
        const auto phase = static_cast<int32_t>(inputs - s.base) & (kLanes - 1);
        Vec sums[K];
        if constexpr (K == kBlock) {
            int rising = 0;
            bool nonzero = true;
            for (int k = 0; k < K; ++k) {
                rising |= static_cast<int>(values[k] < 0) << k;
                nonzero = nonzero && values[k] != 0;
            }
            if (s.order >= kDirectedPassOrder && nonzero) {
                static constexpr std::array<DirectedPass, 16> kDirected = directed_passes(
                    std::make_index_sequence<16>());
                BlockSums block;
                kDirected[rising](inputs, steps, s.coefficients, taps, phase, block);
                for (int k = 0; k < K; ++k) sums[k] = block.v[k];
                return V::template sum_lanes<K>(sums);
            }
        }
        DirectionsAsData<K> directions;
        for (int k = 0; k < K; ++k) directions.d[k] = V::direction_of_value(values[k]);
        V::template with_steps<K>(steps, phase, [&](auto& windows) NOXA_APE_INLINE_LAMBDA {
            pass<K>(inputs, windows, s.coefficients, taps, directions, sums);
        });
        return V::template sum_lanes<K>(sums);
    }

    // n samples that end at or before the next roll.
    template <bool Magnitude>
    static void run_between_rolls(FilterStageState& s, int32_t* values, int32_t n) {
        Newest<Magnitude> newest(s);
        int32_t i = 0;
        for (; i + kBlock <= n; i += kBlock) run_block<kBlock>(s, newest, values + i);
        for (; i < n; ++i) run_block<1>(s, newest, values + i);
        newest.finish(s);
    }

    template <int K, bool Magnitude>
    NOXA_APE_INLINE_STEP static void run_block(const FilterStageState& s, Newest<Magnitude>& newest, int32_t* values) {
        const __m128i older = older_dots<K>(s, newest.cursor(), values);
        alignas(16) uint32_t dots[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(dots), older);
        for (int k = 0; k < K; ++k) values[k] = newest.step(values[k], dots[k]);
    }

    // The same for two stages: both passes, then the samples of both in
    // turn with the two stages' scalar work in one register (CarriedPair).
    template <bool Magnitude>
    using NewestPair = CarriedPair<V, 1, Magnitude, kStoredLane>;

    template <bool Magnitude>
    static void run_pair_between_rolls(FilterStageState& a, int32_t* a_values, FilterStageState& b, int32_t* b_values,
                                       int32_t n) {
        NewestPair<Magnitude> newest(a, b);
        int32_t i = 0;
        for (; i + kBlock <= n; i += kBlock) run_block_pair(a, b, newest, a_values + i, b_values + i);
        for (; i < n; ++i) {
            const __m128i older = _mm_unpacklo_epi32(older_dots<1>(a, newest.cursor_a(), a_values + i),
                                                     older_dots<1>(b, newest.cursor_b(), b_values + i));
            const __m128i values = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a_values[i]), _mm_cvtsi32_si128(b_values[i]));
            store_pair(newest.step(values, older), a_values + i, b_values + i);
        }
        newest.finish(a, b);
    }

    template <bool Magnitude>
    NOXA_APE_INLINE_STEP static void run_block_pair(const FilterStageState& a, const FilterStageState& b,
                                                    NewestPair<Magnitude>& newest, int32_t* a_values,
                                                    int32_t* b_values) {
        const __m128i older_a = older_dots<kBlock>(a, newest.cursor_a(), a_values);
        const __m128i older_b = older_dots<kBlock>(b, newest.cursor_b(), b_values);
        const __m128i values_a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a_values));
        const __m128i values_b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_values));
        // Samples 0 and 1 of both stages, then 2 and 3: a0 b0 a1 b1.
        const __m128i values_low = _mm_unpacklo_epi32(values_a, values_b);
        const __m128i values_high = _mm_unpackhi_epi32(values_a, values_b);
        const __m128i older_low = _mm_unpacklo_epi32(older_a, older_b);
        const __m128i older_high = _mm_unpackhi_epi32(older_a, older_b);
        const __m128i out0 = newest.step(values_low, older_low);
        const __m128i out1 = newest.step(_mm_srli_si128(values_low, 8), _mm_srli_si128(older_low, 8));
        const __m128i out2 = newest.step(values_high, older_high);
        const __m128i out3 = newest.step(_mm_srli_si128(values_high, 8), _mm_srli_si128(older_high, 8));
        // Back to a0 a1 a2 a3 and b0 b1 b2 b3.
        const __m128 low = _mm_castsi128_ps(_mm_unpacklo_epi64(out0, out1));
        const __m128 high = _mm_castsi128_ps(_mm_unpacklo_epi64(out2, out3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a_values),
                         _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b_values),
                         _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
    }

    static void store_pair(__m128i outputs, int32_t* a_value, int32_t* b_value) {
        *a_value = _mm_cvtsi128_si32(outputs);
        *b_value = _mm_extract_epi32(outputs, 1);
    }

    static void run(FilterStageState& state, int32_t* values, int32_t count) {
        FilterStageState s = state;
        stage_rules::for_each_piece_between_rolls(s, count, [&](int32_t done, int32_t n) NOXA_APE_INLINE_LAMBDA {
            if (s.magnitude_rule) {
                run_between_rolls<true>(s, values + done, n);
            } else {
                run_between_rolls<false>(s, values + done, n);
            }
            stage_rules::roll_at_end(s);
        });
        state = s;
        V::finish();
    }

    static void run_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                         int32_t* second_values, int32_t count) {
        if (first.magnitude_rule != second.magnitude_rule) {
            run(first, first_values, count);
            run(second, second_values, count);
            return;
        }
        FilterStageState a = first;
        FilterStageState b = second;
        stage_rules::for_each_piece_between_rolls(a, b, count, [&](int32_t done, int32_t n) NOXA_APE_INLINE_LAMBDA {
            if (a.magnitude_rule) {
                run_pair_between_rolls<true>(a, first_values + done, b, second_values + done, n);
            } else {
                run_pair_between_rolls<false>(a, first_values + done, b, second_values + done, n);
            }
            stage_rules::roll_at_end(a);
            stage_rules::roll_at_end(b);
        });
        first = a;
        second = b;
        V::finish();
    }
};

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
