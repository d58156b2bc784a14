#pragma once
#include <cstdint>

#include "filter_stage_state.h"

// The scalar arithmetic of an adaptive filter stage that every stage kernel
// shares: the output, its saturation and the step rules. Internal linkage
// (static) so that each tier's translation unit keeps its own copy, compiled
// for that tier, and the linker can never hand a portable caller a copy built
// for a wider instruction set.

namespace noxa_ape {
namespace stage_rules {

static inline int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// +1 for a negative value, −1 for a positive one, 0 for zero: a negative
// input pulls the coefficients along the recorded steps.
static inline int32_t direction_of(int32_t value) {
    return static_cast<int32_t>(value < 0) - static_cast<int32_t>(value > 0);
}

// The value plus the rounded, scaled prediction, all modulo 2^32.
static inline int32_t stage_output(const FilterStageState& s, int32_t value, int32_t dot) {
    return wrapping_add(value, wrapping_add(dot, s.rounding) >> s.shift);
}

// What enters the inputs history: the output clamped to 16 bits.
static inline int32_t saturated(int32_t output) {
    const int32_t upper = output > 32767 ? 32767 : output;
    return upper < -32768 ? -32768 : upper;
}

// The step the sign rule (versions before 3980) records for an output.
static inline int32_t sign_rule_step(int32_t output) {
    return 4 * (static_cast<int32_t>(output < 0) - static_cast<int32_t>(output > 0));
}

// The step the magnitude rule (version 3980 and later) records for an
// output, by its magnitude against the running average, which this also
// advances.
static inline int32_t magnitude_rule_step(int32_t& running_average, int32_t output) {
    // The signs of the outputs follow the audio, so everything here is
    // arithmetic rather than branches, which would mispredict about every
    // other sample. negative is all ones for a negative output.
    const uint32_t negative = 0u - static_cast<uint32_t>(output < 0);
    // |−2^31| wraps to itself and stays negative, so it lands in the last case.
    const int32_t magnitude = static_cast<int32_t>((static_cast<uint32_t>(output) ^ negative) - negative);
    const int32_t average = running_average;
    uint32_t step;
    if (static_cast<uint32_t>(average) < (1u << 29)) {
        // The average of real audio: neither multiple wraps, and
        // 0 <= four thirds of it <= three times it, so a magnitude above one
        // threshold is above those below it too, and the step is 8 for each
        // threshold passed (16 for the top one). The only branch is on the
        // average's range, which stays where it is.
        const int32_t four_thirds = static_cast<int32_t>(static_cast<uint32_t>(average) * 4u / 3u);
        const uint32_t passed = static_cast<uint32_t>(magnitude > 0) + static_cast<uint32_t>(magnitude > four_thirds) +
                                2u * static_cast<uint32_t>(magnitude > average * 3);
        step = 8u * passed;
    } else {
        const int32_t four_average = static_cast<int32_t>(static_cast<uint32_t>(average) * 4u);
        const int32_t three_average = static_cast<int32_t>(static_cast<uint32_t>(average) * 3u);
        // 32 above three times the average, else 16 above four thirds of it,
        // else 8 when not zero, else 0; as masks rather than selects, which
        // compilers like to turn back into branches.
        const uint32_t above_zero = 0u - static_cast<uint32_t>(magnitude > 0);
        const uint32_t above_third = 0u - static_cast<uint32_t>(magnitude > four_average / 3);
        const uint32_t above_three = 0u - static_cast<uint32_t>(magnitude > three_average);
        step = 8u & above_zero;
        step = (step & ~above_third) | (16u & above_third);
        step = (step & ~above_three) | (32u & above_three);
    }
    // Truncating division, not a shift: small negative differences leave the
    // average where it is.
    running_average = wrapping_add(
        average, static_cast<int32_t>(static_cast<uint32_t>(magnitude) - static_cast<uint32_t>(average)) / 16);
    // The step for a negative output, its negation otherwise.
    const uint32_t positive = ~negative;
    return static_cast<int32_t>((step ^ positive) - positive);
}

// The step recorded for an output under the stage's rule.
static inline int32_t record_step(FilterStageState& s, int32_t output) {
    return s.magnitude_rule ? magnitude_rule_step(s.running_average, output) : sign_rule_step(output);
}

static inline int16_t halved(int32_t step) { return static_cast<int16_t>(step >> 1); }

static inline int16_t* steps_cursor(const FilterStageState& s) { return s.inputs + s.stride; }

// Moves the cursor on by one, rolling the histories when they are full.
static inline void advance(FilterStageState& s) {
    if (++s.inputs == s.end) roll_stage_histories(s);
}

// Samples a run can take before the cursor reaches the end and the
// histories roll.
static inline int32_t before_roll(const FilterStageState& s) { return static_cast<int32_t>(s.end - s.inputs); }

// The smaller of two counts; std::min is a template with external linkage,
// whose out-of-line copy from a wider tier's file could serve portable code.
static inline int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }

// Rolls the histories when a run has taken the cursor to the end.
static inline void roll_at_end(FilterStageState& s) {
    if (s.inputs == s.end) roll_stage_histories(s);
}

// Splits a run of count samples at the histories' rolls: piece(done, n)
// takes the n samples from done on, which end at or before the next roll,
// and rolls when they reach it.
template <class Piece>
NOXA_APE_INLINE_STEP static void for_each_piece_between_rolls(const FilterStageState& s, int32_t count, Piece piece) {
    for (int32_t done = 0; done < count;) {
        const int32_t n = smaller(count - done, before_roll(s));
        piece(done, n);
        done += n;
    }
}

// The same for two stages run together: each piece ends at or before the
// nearer of their rolls.
template <class Piece>
NOXA_APE_INLINE_STEP static void for_each_piece_between_rolls(const FilterStageState& a, const FilterStageState& b,
                                                              int32_t count, Piece piece) {
    for (int32_t done = 0; done < count;) {
        const int32_t n = smaller(count - done, smaller(before_roll(a), before_roll(b)));
        piece(done, n);
        done += n;
    }
}

// One sample through state.dot_adapt over every tap: what any tier can run.
// It writes single entries into histories that the next sample reads with
// wide loads at once, which the tiers' own stage kernels avoid (see
// filter_kernels_avx2.cpp); the rule uses selects here, which measured
// faster than the masks of record_step around those waits.
static inline int32_t portable_step(FilterStageState& s, int32_t value) {
    int16_t* const inputs = s.inputs;
    int16_t* const steps = steps_cursor(s);
    const int32_t dot = s.dot_adapt(inputs - s.order, steps - s.order, s.coefficients, s.order, direction_of(value));
    const int32_t output = stage_output(s, value, dot);
    inputs[0] = static_cast<int16_t>(saturated(output));
    if (s.magnitude_rule) {
        // |−2^31| wraps to itself and stays negative, so it lands in the last case.
        const int32_t magnitude = output < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(output)) : output;
        const int32_t average = s.running_average;
        int32_t step = magnitude > 0 ? 8 : 0;
        step = magnitude > static_cast<int32_t>(static_cast<uint32_t>(average) * 4u) / 3 ? 16 : step;
        step = magnitude > static_cast<int32_t>(static_cast<uint32_t>(average) * 3u) ? 32 : step;
        steps[0] = static_cast<int16_t>(output < 0 ? step : -step);
        s.running_average = wrapping_add(
            average, static_cast<int32_t>(static_cast<uint32_t>(magnitude) - static_cast<uint32_t>(average)) / 16);
        steps[-1] = halved(steps[-1]);
        steps[-2] = halved(steps[-2]);
    } else {
        steps[0] = static_cast<int16_t>(4 * direction_of(output));
        steps[-4] = halved(steps[-4]);
    }
    steps[-8] = halved(steps[-8]);
    advance(s);
    return output;
}

// The value that decompressing turns into output: the output less the
// rounded, scaled prediction, modulo 2^32.
static inline int32_t stage_value(const FilterStageState& s, int32_t output, int32_t dot) {
    return static_cast<int32_t>(static_cast<uint32_t>(output) -
                                static_cast<uint32_t>(wrapping_add(dot, s.rounding) >> s.shift));
}

// Makes the halvings of older steps that the sample just behind the cursor
// left pending, as decompressing makes them right after that sample's
// update (a shift by pending_halving, which is 1 unless they were made).
static inline void halve_behind(FilterStageState& s) {
    int16_t* const steps = steps_cursor(s) - 1;
    const int32_t by = s.pending_halving;
    if (s.magnitude_rule) {
        steps[-1] = static_cast<int16_t>(steps[-1] >> by);
        steps[-2] = static_cast<int16_t>(steps[-2] >> by);
    } else {
        steps[-4] = static_cast<int16_t>(steps[-4] >> by);
    }
    steps[-8] = static_cast<int16_t>(steps[-8] >> by);
    s.pending_halving = 0;
}

// Applies the update a compressing run left pending (with the steps window
// of the sample just behind the cursor); its halvings stay pending, and
// the next sample makes them.
static inline void settle_pending_update(FilterStageState& s) {
    if (s.pending_direction == 0) return;
    int16_t* const steps = steps_cursor(s) - 1;
    s.adapt_dot(s.inputs - 1 - s.order, steps - s.order, s.coefficients, s.order, s.pending_direction);
    s.pending_direction = 0;
}

// Rolls the histories of a compressing run when its cursor has reached the
// end, the pending update settled first: the roll keeps only the next
// sample's window.
static inline void roll_at_end_compressing(FilterStageState& s) {
    if (s.inputs != s.end) return;
    settle_pending_update(s);
    roll_stage_histories(s);
}

// A compressing run's n outputs into the inputs history ahead of their
// samples: each is known before its sample runs.
static inline void enter_outputs(FilterStageState& s, const int32_t* outputs, int32_t n) {
    for (int32_t i = 0; i < n; ++i) s.inputs[i] = static_cast<int16_t>(saturated(outputs[i]));
}

// One output through the stage in the compressing direction, with
// adapt_dot the tier's form of the update and dot product: the previous
// sample's update and this sample's dot product in one pass, then the
// halvings the previous sample left, then this sample's value, entries and
// steps. The update must be settled before the histories roll, since the
// roll keeps only the taps of the next sample. After a flush, nothing is
// pending and the halvings meet zeroes.
template <class AdaptDot>
static inline int32_t compress_step_through(FilterStageState& s, int32_t output, AdaptDot adapt_dot) {
    int16_t* const inputs = s.inputs;
    int16_t* const steps = steps_cursor(s);
    const int32_t dot = adapt_dot(inputs - s.order, steps - 1 - s.order, s.coefficients, s.order, s.pending_direction);
    halve_behind(s);
    const int32_t value = stage_value(s, output, dot);
    inputs[0] = static_cast<int16_t>(saturated(output));
    steps[0] = static_cast<int16_t>(record_step(s, output));
    // dot_adapt's direction: the steps are added for a negative value.
    s.pending_direction = direction_of(value);
    s.pending_halving = 1;
    ++s.inputs;
    roll_at_end_compressing(s);
    return value;
}

static inline int32_t portable_compress_step(FilterStageState& s, int32_t output) {
    return compress_step_through(s, output, s.adapt_dot);
}

// count samples through Step, in place. The state lives in a local copy for
// the run, so its fields stay in registers from one sample to the next
// instead of being reloaded after every history store.
template <int32_t (*Step)(FilterStageState&, int32_t)>
static inline void run_steps(FilterStageState& s, int32_t* values, int32_t count) {
    FilterStageState local = s;
    for (int32_t i = 0; i < count; ++i) values[i] = Step(local, values[i]);
    s = local;
}

// Two stages through Step in turn, as run_steps does for one.
template <int32_t (*Step)(FilterStageState&, int32_t)>
static inline void run_step_pairs(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                                  int32_t* second_values, int32_t count) {
    FilterStageState a = first;
    FilterStageState b = second;
    for (int32_t i = 0; i < count; ++i) {
        first_values[i] = Step(a, first_values[i]);
        second_values[i] = Step(b, second_values[i]);
    }
    first = a;
    second = b;
}

// count samples through a stage whose kernel carries it in registers from
// one roll to the next: Carried takes the state at the run's start or just
// after a roll, runs samples through step(value), and writes back with
// finish(state, samples).
template <class Carried>
static inline void run_carried(FilterStageState& state, int32_t* values, int32_t count) {
    FilterStageState s = state;
    for_each_piece_between_rolls(s, count, [&](int32_t done, int32_t n) NOXA_APE_INLINE_LAMBDA {
        Carried stage(s);
        for (int32_t i = done; i < done + n; ++i) values[i] = stage.step(values[i]);
        stage.finish(s, n);
        roll_at_end(s);
    });
    state = s;
}

// Two stages as run_carried does one, sample by sample in turn, with each
// sample in two parts so that both stages' vector sums come first:
// older_sums(value), then Carried::lane_sums of both stages' sums at once,
// then finish_sample(value, its lane sum).
template <class Carried>
static inline void run_carried_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                                    int32_t* second_values, int32_t count) {
    FilterStageState a = first;
    FilterStageState b = second;
    for_each_piece_between_rolls(a, b, count, [&](int32_t done, int32_t n) NOXA_APE_INLINE_LAMBDA {
        Carried stage_a(a);
        Carried stage_b(b);
        for (int32_t i = done; i < done + n; ++i) {
            const int32_t value_a = first_values[i];
            const int32_t value_b = second_values[i];
            const auto sums_a = stage_a.older_sums(value_a);
            const auto sums_b = stage_b.older_sums(value_b);
            uint32_t older_a;
            uint32_t older_b;
            Carried::lane_sums(sums_a, sums_b, older_a, older_b);
            first_values[i] = stage_a.finish_sample(value_a, older_a);
            second_values[i] = stage_b.finish_sample(value_b, older_b);
        }
        stage_a.finish(a, n);
        stage_b.finish(b, n);
        roll_at_end(a);
        roll_at_end(b);
    });
    first = a;
    second = b;
}

}  // namespace stage_rules
}  // namespace noxa_ape
