#pragma once
// Every stage kernel of an x86 tier over its lanes V (x86_lanes_avx2.h,
// x86_lanes_avx512.h): the dot product and update of one sample, the stage
// step, the short stages' runs with their taps in registers and the long
// stages' block runs (x86_long_stage.h). One body for every tier, compiled
// once per tier in that tier's translation unit, which takes the entries of
// the kernel table from StageKernels<its lanes>; in a namespace of that tier
// (x86_tier_namespace.h).
#include <cstdint>
#include <type_traits>

#include "filter_kernel_tiers.h"
#include "filter_stage_avx2.h"
#include "x86_carried_taps.h"
#include "x86_lanes_avx2.h"
#include "x86_long_stage.h"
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
    // then a last whole register and, for lanes wider than 16, half of one.
    static Vec older_sums(const int16_t* inputs, const int16_t* steps, int16_t* coefficients, int32_t taps,
                          typename V::Direction direction) {
        Vec sum0 = V::zero();
        Vec sum1 = V::zero();
        int32_t j = 0;
        for (; j + 2 * kLanes <= taps; j += 2 * kLanes) {
            taps_of(inputs + j, steps + j, coefficients + j, direction, sum0);
            taps_of(inputs + j + kLanes, steps + j + kLanes, coefficients + j + kLanes, direction, sum1);
        }
        if (j + kLanes <= taps) {
            taps_of(inputs + j, steps + j, coefficients + j, direction, sum0);
            j += kLanes;
        }
        if constexpr (kLanes > 16) {
            if (j < taps) {
                Vec c = V::load_half(coefficients + j);
                V::keep(c);
                sum1 = V::add_products(sum1, V::load_half(inputs + j), c);
                V::store_half(coefficients + j, V::adapt(c, V::load_half(steps + j), direction));
            }
        }
        return V::add32(sum0, sum1);
    }

    static void taps_of(const int16_t* inputs, const int16_t* steps, int16_t* coefficients,
                        typename V::Direction direction, Vec& sum) {
        Vec c = V::load(coefficients);
        V::keep(c);
        sum = V::add_products(sum, V::load(inputs), c);
        V::store(coefficients, V::adapt(c, V::load(steps), direction));
    }

    // The direction of dot_adapt (coefficients += steps when positive) as
    // that of a stage's value (+ for a negative value).
    static typename V::Direction direction_of(int32_t direction) {
        return V::direction_of_value(static_cast<int32_t>(direction < 0) - static_cast<int32_t>(direction > 0));
    }

    static int32_t dot_adapt(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                             int32_t direction) {
        const int32_t whole = order > 0 ? order / 16 * 16 : 0;
        const uint32_t sum = V::sum(older_sums(inputs, adapt, coefficients, whole, direction_of(direction)));
        const int32_t sign = static_cast<int32_t>(direction > 0) - static_cast<int32_t>(direction < 0);
        const uint32_t tail = dot_adapt_tail(inputs, adapt, coefficients, whole, order, sign);
        // Dirty upper register halves would slow down SSE code run between
        // calls.
        V::finish();
        return static_cast<int32_t>(sum + tail);
    }

    // One sample of a stage: the older taps in V's registers, the newest
    // sixteen as filter_stage_avx2.h writes them back.
    NOXA_APE_INLINE_STEP static int32_t stage_step(FilterStageState& s, int32_t value) {
        const Vec sums = older_sums(s.inputs - s.order, stage_rules::steps_cursor(s) - s.order, s.coefficients,
                                    s.order - 16, V::direction_of_value(value));
        const int32_t output = stage_avx2::finish_stage_step(
            s, value, _mm256_set1_epi16(static_cast<int16_t>(stage_rules::direction_of(value))), V::sums256(sums));
        V::finish();
        stage_rules::advance(s);
        return output;
    }

    // The lanes that carry a short stage of the order: V's when the order
    // fills two of its registers or more, 256-bit ones otherwise (one
    // 512-bit register of 32 taps measured slower than two of 256 bits: its
    // horizontal sums and shifts take longer, and they are on the way from
    // one output to the next).
    template <int Order>
    using ShortLanes = std::conditional_t<(Order >= 2 * kLanes), V, Avx2Lanes>;
    template <int Order>
    static constexpr int kShortRegisters = Order / ShortLanes<Order>::kLanes;

    template <int Order>
    static void carried_run(FilterStageState& s, int32_t* values, int32_t count) {
        run_carried_by_rule<ShortLanes<Order>, kShortRegisters<Order>>(s, values, count);
    }

    // A pair of stages is carried together where the registers hold both
    // (three per register of taps for each, and a few more), else one after
    // the other.
    template <int Order>
    static void carried_run_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                                 int32_t* second_values, int32_t count) {
        if constexpr (2 * 3 * kShortRegisters<Order> + 4 <= kVectorRegisters) {
            run_carried_pair_by_rule<ShortLanes<Order>, kShortRegisters<Order>>(first, first_values, second,
                                                                                second_values, count);
        } else {
            carried_run<Order>(first, first_values, count);
            carried_run<Order>(second, second_values, count);
        }
    }

    // Orders up to 64 carry their taps; longer ones step through memory.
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
};

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
