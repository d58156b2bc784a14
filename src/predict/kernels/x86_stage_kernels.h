#pragma once
// Every stage kernel of an x86 tier over its lanes V (x86_lanes_avx2.h,
// x86_lanes_avx512.h): the dot product and update of one sample, the stage
// step, the short stages' runs with their taps in registers and the long
// stages' block runs (x86_long_stage.h). One body for every tier, compiled
// once per tier in that tier's translation unit, which takes the entries of
// the kernel table from StageKernels<its lanes>; in a namespace of that tier
// (x86_tier_namespace.h).
#include <cstdint>

#include "filter_kernel_tiers.h"
#include "x86_carried_taps.h"
#include "x86_lanes_avx2.h"
#include "x86_long_compress.h"
#include "x86_long_stage.h"
#include "x86_short_compress.h"
#include "x86_tier_namespace.h"

namespace noxa_ape {
namespace NOXA_APE_X86_TIER {

// The vector registers of the instruction set this translation unit is
// compiled for: AVX-512 has thirty-two (of every width), AVX2 sixteen, and
// 32-bit x86 only eight of either.
#if defined(__x86_64__) && defined(__AVX512F__)
constexpr int kVectorRegisters = 32;
#elif defined(__x86_64__)
constexpr int kVectorRegisters = 16;
#else
constexpr int kVectorRegisters = 8;
#endif

// A short stage between two rolls with all its taps in registers
// (CarriedTaps), Registers of V's lanes, alone and in pairs.
template <class V, int Registers>
void run_carried_by_rule(FilterStageState& s, int32_t* values, int32_t count) {
    if (s.magnitude_rule) {
        stage_rules::run_carried<CarriedTaps<V, Registers, true, -1>>(s, values, count);
    } else {
        stage_rules::run_carried<CarriedTaps<V, Registers, false, -1>>(s, values, count);
    }
    V::finish();
}

template <class V, int Registers>
void run_carried_pair_by_rule(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                              int32_t* second_values, int32_t count) {
    if (first.magnitude_rule != second.magnitude_rule) {
        run_carried_by_rule<V, Registers>(first, first_values, count);
        run_carried_by_rule<V, Registers>(second, second_values, count);
    } else if (first.magnitude_rule) {
        stage_rules::run_carried_pair<CarriedTaps<V, Registers, true, -1>>(first, first_values, second, second_values,
                                                                           count);
    } else {
        stage_rules::run_carried_pair<CarriedTaps<V, Registers, false, -1>>(first, first_values, second, second_values,
                                                                            count);
    }
    V::finish();
}

template <class V>
struct StageKernels {
    using Vec = typename V::Vec;
    static constexpr int kLanes = V::kLanes;

    // The dot product of the first `taps` taps (a multiple of 16) and their
    // update, as 32-bit sums: two registers per loop step with two sums,
    // then a last one. Compressing (AdaptFirst) updates first and takes the
    // product with the updated coefficients.
    template <bool AdaptFirst = false>
    static Vec older_sums(const int16_t* inputs, const int16_t* steps, int16_t* coefficients, int32_t taps,
                          typename V::Direction direction) {
        Vec sum0 = V::zero();
        Vec sum1 = V::zero();
        int32_t j = 0;
        for (; j + 2 * kLanes <= taps; j += 2 * kLanes) {
            taps_of<AdaptFirst>(inputs + j, steps + j, coefficients + j, direction, sum0);
            taps_of<AdaptFirst>(inputs + j + kLanes, steps + j + kLanes, coefficients + j + kLanes, direction, sum1);
        }
        if (j < taps) taps_of<AdaptFirst>(inputs + j, steps + j, coefficients + j, direction, sum0);
        return V::add32(sum0, sum1);
    }

    template <bool AdaptFirst = false>
    static void taps_of(const int16_t* inputs, const int16_t* steps, int16_t* coefficients,
                        typename V::Direction direction, Vec& sum) {
        Vec c = V::load(coefficients);
        V::keep(c);
        const Vec after = V::adapt(c, V::load(steps), direction);
        sum = V::add_products(sum, V::load(inputs), AdaptFirst ? after : c);
        V::store(coefficients, after);
    }

    // The direction of dot_adapt (coefficients += steps when positive) as
    // that of a stage's value (+ for a negative value).
    static typename V::Direction direction_of(int32_t direction) {
        return V::direction_of_value(static_cast<int32_t>(direction < 0) - static_cast<int32_t>(direction > 0));
    }

    // dot_adapt, or with AdaptFirst its compressing form adapt_dot.
    template <bool AdaptFirst>
    static int32_t dot_and_adapt(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                                 int32_t direction) {
        const int32_t whole = order > 0 ? order / 16 * 16 : 0;
        const uint32_t sum = V::sum(
            older_sums<AdaptFirst>(inputs, adapt, coefficients, whole, direction_of(direction)));
        const int32_t sign = static_cast<int32_t>(direction > 0) - static_cast<int32_t>(direction < 0);
        const uint32_t tail = taps_tail<AdaptFirst>(inputs, adapt, coefficients, whole, order, sign);
        // Dirty upper register halves would slow down SSE code run between
        // calls.
        V::finish();
        return static_cast<int32_t>(sum + tail);
    }

    static int32_t dot_adapt(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                             int32_t direction) {
        return dot_and_adapt<false>(inputs, adapt, coefficients, order, direction);
    }

    static int32_t adapt_dot(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                             int32_t direction) {
        return dot_and_adapt<true>(inputs, adapt, coefficients, order, direction);
    }

    // A sample in the compressing direction, with this tier's update and dot
    // product inlined.
    NOXA_APE_INLINE_STEP static int32_t compress_step(FilterStageState& s, int32_t output) {
        return stage_rules::compress_step_through(s, output, &adapt_dot);
    }
    // Long stages compress in blocks (x86_long_compress.h), shorter ones a
    // sample at a time.
    using LongCompresses = LongCompress<V, V, StageKernels>;
    static constexpr int32_t kBlockCompressOrder = 256;

    template <int Order>
    using ShortCompresses = ShortCompress<V, StageKernels, Order / kLanes>;
    // Orders that fill whole registers of the lanes carry their stage.
    template <int Order>
    static constexpr bool kCarriesCompress = Order % kLanes == 0;

    template <int Order>
    static void short_compress(FilterStageState& s, int32_t* values, int32_t count) {
        if constexpr (kCarriesCompress<Order>) {
            ShortCompresses<Order>::run(s, values, count);
        } else {
            stage_rules::run_steps<&compress_step>(s, values, count);
        }
    }

    static void compress_run(FilterStageState& s, int32_t* values, int32_t count) {
        if (s.order >= kBlockCompressOrder) return LongCompresses::run(s, values, count);
        switch (s.order) {
            case 16: return short_compress<16>(s, values, count);
            case 32: return short_compress<32>(s, values, count);
            case 64: return short_compress<64>(s, values, count);
            default: return stage_rules::run_steps<&compress_step>(s, values, count);
        }
    }

    // A pair is carried together where the registers hold both stages (two
    // per register of taps for each, and a few more), else one after the
    // other.
    template <int Order>
    static void short_compress_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                                    int32_t* second_values, int32_t count) {
        if constexpr (kCarriesCompress<Order> && 2 * 2 * (Order / kLanes) + 4 <= kVectorRegisters) {
            ShortCompresses<Order>::run_pair(first, first_values, second, second_values, count);
        } else if constexpr (kCarriesCompress<Order>) {
            ShortCompresses<Order>::run(first, first_values, count);
            ShortCompresses<Order>::run(second, second_values, count);
        } else {
            stage_rules::run_step_pairs<&compress_step>(first, first_values, second, second_values, count);
        }
    }

    static void compress_run_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                                  int32_t* second_values, int32_t count) {
        if (first.order != second.order) {
            compress_run(first, first_values, count);
            compress_run(second, second_values, count);
            return;
        }
        if (first.order >= kBlockCompressOrder) {
            return LongCompresses::run_pair(first, first_values, second, second_values, count);
        }
        switch (first.order) {
            case 16: return short_compress_pair<16>(first, first_values, second, second_values, count);
            case 32: return short_compress_pair<32>(first, first_values, second, second_values, count);
            case 64: return short_compress_pair<64>(first, first_values, second, second_values, count);
            default: break;
        }
        stage_rules::run_step_pairs<&compress_step>(first, first_values, second, second_values, count);
    }

    // One sample of a stage. Each output enters the inputs history that the
    // next sample reads at once, and each step the steps history, read just
    // as soon. Written there as single entries, they would meet a wide load
    // that covers several recent narrow stores: the store queue cannot serve
    // such a load, so it waits until those stores reach the cache, which
    // chains every sample to the retirement of the one before and costs more
    // than the arithmetic of a short filter.
    //
    // So the newest register of taps of both histories, loaded once each for
    // the dot product and the update, is written back whole: shifted one
    // entry on, with the new output (or step) in the last lane, to the
    // entries ending at the cursor. The next sample's load of its newest taps
    // is then exactly that store, which the store queue serves. The older
    // taps are at least two samples old when read, and the step halvings
    // happen in the register before it is stored. The histories hold the
    // same entries as if written one by one.
    NOXA_APE_INLINE_STEP static int32_t stage_step(FilterStageState& s, int32_t value) {
        using namespace stage_rules;
        const typename V::Direction direction = V::direction_of_value(value);
        const int32_t older = s.order - kLanes;
        int16_t* const input_cursor = s.inputs;
        int16_t* const step_cursor = steps_cursor(s);
        const Vec older_part = older_sums(input_cursor - s.order, step_cursor - s.order, s.coefficients, older,
                                          direction);
        const Vec newest_inputs = V::load(input_cursor - kLanes);
        const Vec newest_steps = V::load(step_cursor - kLanes);
        Vec c = V::load(s.coefficients + older);
        V::keep(c);
        const uint32_t dot = V::sum(V::add_products(older_part, newest_inputs, c));
        V::store(s.coefficients + older, V::adapt(c, newest_steps, direction));
        const int32_t output = stage_output(s, value, static_cast<int32_t>(dot));
        const int32_t step = record_step(s, output);
        // Lane i of the stored registers is the entry kLanes − 1 − i places
        // before the new cursor's.
        V::store(input_cursor - kLanes + 1, V::shift_in(newest_inputs, entry(saturated(output))));
        V::store(step_cursor - kLanes + 1,
                 V::halve(V::shift_in(newest_steps, entry(step)), V::halved_lanes(s.magnitude_rule != 0)));
        V::finish();
        advance(s);
        return output;
    }

    // A register whose low lane is the low 16 bits of value; the other lanes
    // are not read.
    static Vec entry(int32_t value) { return _mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<uint16_t>(value))); }

    // Registers of lanes that carry a short stage of the order.
    template <int Order>
    static constexpr int kShortRegisters = Order / kLanes;

    template <int Order>
    static void carried_run(FilterStageState& s, int32_t* values, int32_t count) {
        run_carried_by_rule<V, kShortRegisters<Order>>(s, values, count);
    }

    // A pair of stages is carried together where the registers hold both
    // (three per register of taps for each, and a few more), else one after
    // the other.
    template <int Order>
    static void carried_run_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                                 int32_t* second_values, int32_t count) {
        if constexpr (2 * 3 * kShortRegisters<Order> + 4 <= kVectorRegisters) {
            run_carried_pair_by_rule<V, kShortRegisters<Order>>(first, first_values, second, second_values, count);
        } else {
            carried_run<Order>(first, first_values, count);
            carried_run<Order>(second, second_values, count);
        }
    }

    // Orders up to 64 carry their taps; longer ones step through memory,
    // a sample at a time (runs of the long stages are LongStage's).
    static void stage_run(FilterStageState& s, int32_t* values, int32_t count) {
        switch (s.order) {
            case 16: return carried_run<16>(s, values, count);
            case 32: return carried_run<32>(s, values, count);
            case 64: return carried_run<64>(s, values, count);
            default: return stage_rules::run_steps<&stage_step>(s, values, count);
        }
    }

    static void stage_run_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                               int32_t* second_values, int32_t count) {
        if (first.order == second.order) {
            switch (first.order) {
                case 16: return carried_run_pair<16>(first, first_values, second, second_values, count);
                case 32: return carried_run_pair<32>(first, first_values, second, second_values, count);
                case 64: return carried_run_pair<64>(first, first_values, second, second_values, count);
                default: break;
            }
        }
        stage_rules::run_step_pairs<&stage_step>(first, first_values, second, second_values, count);
    }

    using LongStages = LongStage<V>;
};

// The short-stage runs of an AVX-512 tier: those of AVX2 (its entries, from
// the AVX2 translation unit) for the orders where the tier's own measured no
// faster, its own for the others. A stage of 16 taps, alone or in a pair, and
// one of 32 alone run no faster with AVX-512's lane moves and registers (16
// taps: 22.1 against 21.8 cycles a sample alone, 17.2 against 17.3 in pairs;
// 32 taps alone 22.6 against 21.5), pairs of 32 and 64 taps do (17.6 against
// 19.7 and 21.2 against 25.1).
template <class Kernels>
struct ShortRunsBesideAvx2 {
    static void stage_run(FilterStageState& s, int32_t* values, int32_t count) {
        if (s.order == 16 || s.order == 32) return stage_run_avx2_entry(s, values, count);
        Kernels::stage_run(s, values, count);
    }
    static void stage_run_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                               int32_t* second_values, int32_t count) {
        if (first.order == 16 && second.order == 16) {
            return stage_run_pair_avx2_entry(first, first_values, second, second_values, count);
        }
        Kernels::stage_run_pair(first, first_values, second, second_values, count);
    }
};

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
