#include "filter_kernel_tiers.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>

#include <cstddef>

#include "filter_stage_neon.h"

namespace noxa_ape {
namespace {

using stage_neon::lane_sum;
using stage_neon::Taps16;

// Eight taps of one register, their products into two accumulators (see
// multiply_add8). The update multiplies the steps by the sign of the
// direction (the low 16 bits of −step for −1, nothing for 0) instead of
// branching on it: the sign follows the audio and a branch would mispredict.
// Decompressing multiplies with the coefficients as they were and updates
// them after; compressing (AdaptFirst) updates them first and multiplies
// with the updated ones.
template <bool AdaptFirst>
inline void taps8(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int16x8_t signs, int32x4_t& low,
                  int32x4_t& high) {
    const int16x8_t before = vld1q_s16(coefficients);
    const int16x8_t after = vmlaq_s16(before, vld1q_s16(adapt), signs);
    const int16x8_t c = AdaptFirst ? after : before;
    const int16x8_t x = vld1q_s16(inputs);
    low = vmlal_s16(low, vget_low_s16(x), vget_low_s16(c));
#if defined(__aarch64__)
    high = vmlal_high_s16(high, x, c);
#else
    high = vmlal_s16(high, vget_high_s16(x), vget_high_s16(c));
#endif
    vst1q_s16(coefficients, after);
}

// Sixteen taps per loop step into four accumulators, so that consecutive
// multiply-accumulates do not wait for each other; an order that is an odd
// multiple of 8 ends with one more register of taps. NEON loads need no
// alignment, so inputs at any address are fine.
template <bool AdaptFirst>
int32_t taps_neon(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                  int32_t direction) {
    const int16_t sign = static_cast<int16_t>((direction > 0) - (direction < 0));
    const int16x8_t signs = vdupq_n_s16(sign);
    int32x4_t sum0 = vdupq_n_s32(0);
    int32x4_t sum1 = vdupq_n_s32(0);
    int32x4_t sum2 = vdupq_n_s32(0);
    int32x4_t sum3 = vdupq_n_s32(0);
    int32_t j = 0;
    for (; j + 16 <= order; j += 16) {
        taps8<AdaptFirst>(inputs + j, adapt + j, coefficients + j, signs, sum0, sum1);
        taps8<AdaptFirst>(inputs + j + 8, adapt + j + 8, coefficients + j + 8, signs, sum2, sum3);
    }
    if (j + 8 <= order) {
        taps8<AdaptFirst>(inputs + j, adapt + j, coefficients + j, signs, sum0, sum1);
        j += 8;
    }
    const uint32_t lanes = lane_sum(vaddq_s32(vaddq_s32(sum0, sum1), vaddq_s32(sum2, sum3)));
    return static_cast<int32_t>(lanes + taps_tail<AdaptFirst>(inputs, adapt, coefficients, j, order, sign));
}

int32_t dot_adapt_neon(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                       int32_t direction) {
    return taps_neon<false>(inputs, adapt, coefficients, order, direction);
}

int32_t adapt_dot_neon(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                       int32_t direction) {
    return taps_neon<true>(inputs, adapt, coefficients, order, direction);
}

NOXA_APE_INLINE_STEP int32_t compress_step_neon(FilterStageState& s, int32_t output) {
    return stage_rules::compress_step_through(s, output, &adapt_dot_neon);
}

void compress_run_neon(FilterStageState& s, int32_t* values, int32_t count) {
    stage_rules::run_steps<&compress_step_neon>(s, values, count);
}

void compress_run_pair_neon(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                            int32_t* second_values, int32_t count) {
    stage_rules::run_step_pairs<&compress_step_neon>(first, first_values, second, second_values, count);
}

// One sample of a stage, with the newest sixteen taps of both histories
// loaded and written back whole, as stage_step_avx2 does (see there for
// why): each output and step enters the sixteen entries ending at the
// cursor, one entry on, so that the next sample's loads of its newest taps
// meet whole stores.
NOXA_APE_INLINE_STEP int32_t stage_step_neon(FilterStageState& s, int32_t value) {
    using namespace stage_rules;
    using stage_neon::load16;
    using stage_neon::shift_in;
    using stage_neon::store16;
    const int32_t older = s.order - 16;
    const int16x8_t signs = vdupq_n_s16(static_cast<int16_t>(direction_of(value)));
    int16_t* const input_cursor = s.inputs;
    int16_t* const step_cursor = steps_cursor(s);
    int16_t* const coefficients = s.coefficients;
    int32x4_t sum0 = vdupq_n_s32(0);
    int32x4_t sum1 = vdupq_n_s32(0);
    int32x4_t sum2 = vdupq_n_s32(0);
    int32x4_t sum3 = vdupq_n_s32(0);
    const int16_t* const inputs = input_cursor - s.order;
    const int16_t* const steps = step_cursor - s.order;
    for (int32_t j = 0; j < older; j += 16) {
        taps8<false>(inputs + j, steps + j, coefficients + j, signs, sum0, sum1);
        taps8<false>(inputs + j + 8, steps + j + 8, coefficients + j + 8, signs, sum2, sum3);
    }
    const Taps16 newest_inputs = load16(input_cursor - 16);
    const Taps16 newest_steps = load16(step_cursor - 16);
    const Taps16 c = load16(coefficients + older);
    sum0 = stage_neon::multiply_add8(sum0, newest_inputs.low, c.low);
    sum2 = stage_neon::multiply_add8(sum2, newest_inputs.high, c.high);
    store16(coefficients + older,
            Taps16{vmlaq_s16(c.low, newest_steps.low, signs), vmlaq_s16(c.high, newest_steps.high, signs)});
    const uint32_t dot = lane_sum(vaddq_s32(vaddq_s32(sum0, sum1), vaddq_s32(sum2, sum3)));
    const int32_t output = stage_output(s, value, static_cast<int32_t>(dot));
    const int32_t step = record_step(s, output);
    store16(input_cursor - 15, shift_in(newest_inputs, static_cast<int16_t>(saturated(output))));
    const stage_neon::StepHalvings halvings(s.magnitude_rule != 0);
    store16(step_cursor - 15, halvings.apply(shift_in(newest_steps, static_cast<int16_t>(step))));
    advance(s);
    return output;
}

// A short stage between two rolls with all its taps in registers, as
// CarriedTaps of filter_kernels_avx2.cpp does with AVX2 (see there): eight
// taps per register, Registers × 3 registers, and the newest tap in scalars
// (its input, its step and its coefficient) with zeroes in its lane of the
// newest input and step registers, so that a sample's output reaches the
// next sample's output through one multiply, an add and the shift. The
// registers take an output (and its step) one sample later, when the
// scalars take the next one.
//
// Nothing is written to the histories during the run. Every later reader of
// a stage's histories (the next sample, run or roll) reads only the `order`
// entries before the cursor, and those are exactly the registers and the
// scalars, which finish stores; the entries older than that are never read
// again.
template <int Registers, bool Magnitude>
class CarriedTapsNeon final {
    static constexpr std::ptrdiff_t kLane = 8;
    static constexpr std::ptrdiff_t kTaps = kLane * Registers;
    static constexpr int kNewest = Registers - 1;
    static_assert(Registers >= 2, "the halving 8 places back is in the register before the newest");

public:
    explicit CarriedTapsNeon(const FilterStageState& s)
        : inputs_cursor_(s.inputs),
          steps_cursor_(stage_rules::steps_cursor(s)),
          rounding_(static_cast<uint32_t>(s.rounding)),
          shift_(s.shift),
          running_average_(s.running_average),
          newest_input_(s.inputs[-1]),
          newest_step_(steps_cursor_[-1]),
          newest_coefficient_(s.coefficients[kTaps - 1]),
          // Lane i of the newest register is 7 − i places before the new
          // cursor: halvings at 1 and 2 places before the old one (lanes 6,
          // 5) or 4 (lane 3), and 8 (lane 7 of the register before).
          halve_newest_(Magnitude ? vsetq_lane_s16(-1, vsetq_lane_s16(-1, vdupq_n_s16(0), 5), 6)
                                  : vsetq_lane_s16(-1, vdupq_n_s16(0), 3)),
          halve_eighth_(vsetq_lane_s16(-1, vdupq_n_s16(0), 7)) {
        const int16_t* inputs = inputs_cursor_ - kTaps;
        const int16_t* steps = steps_cursor_ - kTaps;
        for (int k = 0; k < Registers; ++k) {
            inputs_[k] = vld1q_s16(inputs + kLane * k);
            steps_[k] = vld1q_s16(steps + kLane * k);
            coefficients_[k] = vld1q_s16(s.coefficients + kLane * k);
        }
        inputs_[kNewest] = vsetq_lane_s16(0, inputs_[kNewest], 7);
        steps_[kNewest] = vsetq_lane_s16(0, steps_[kNewest], 7);
    }

    CarriedTapsNeon(const CarriedTapsNeon&) = delete;
    CarriedTapsNeon& operator=(const CarriedTapsNeon&) = delete;
    ~CarriedTapsNeon() = default;

    // Writes back what samples steps changed: the coefficients, the newest
    // `order` entries of both histories, the running average and the cursor.
    void finish(FilterStageState& s, int32_t samples) const {
        int16_t* const inputs_cursor = inputs_cursor_ + samples;
        int16_t* const steps_cursor = steps_cursor_ + samples;
        for (int k = 0; k < Registers; ++k) {
            vst1q_s16(inputs_cursor - kTaps + kLane * k, inputs_[k]);
            vst1q_s16(steps_cursor - kTaps + kLane * k, steps_[k]);
            vst1q_s16(s.coefficients + kLane * k, coefficients_[k]);
        }
        inputs_cursor[-1] = static_cast<int16_t>(newest_input_);
        steps_cursor[-1] = static_cast<int16_t>(newest_step_);
        s.coefficients[kTaps - 1] = static_cast<int16_t>(newest_coefficient_);
        s.inputs = inputs_cursor;
        s.running_average = running_average_;
    }

    // One sample; the caller rolls at the end of the run.
    int32_t step(int32_t value) { return finish_sample(value, lane_sum(older_sums(value))); }

    // The first part of a sample: the registers' dot product, as four sums,
    // and the update of every coefficient, none of which waits for the
    // output before. finish_sample(value, the sum of those) does the rest.
    int32x4_t older_sums(int32_t value) {
        // The update subtracts the steps times the sign of value (the
        // direction is its negation).
        const int32_t sign = static_cast<int32_t>(value > 0) - static_cast<int32_t>(value < 0);
        const int16x8_t signs = vdupq_n_s16(static_cast<int16_t>(sign));
        int32x4_t sum = stage_neon::multiply8(inputs_[0], coefficients_[0]);
        for (int k = 1; k < Registers; ++k) sum = stage_neon::multiply_add8(sum, inputs_[k], coefficients_[k]);
        for (int k = 0; k < Registers; ++k) coefficients_[k] = vmlsq_s16(coefficients_[k], steps_[k], signs);
        // The newest coefficient as this sample's product takes it, then
        // updated, wrapping around at 16 bits like those in the registers.
        newest_coefficient_now_ = newest_coefficient_;
        newest_coefficient_ = static_cast<int16_t>(static_cast<uint32_t>(newest_coefficient_) -
                                                   static_cast<uint32_t>(sign * newest_step_));
        return sum;
    }

    static void lane_sums(int32x4_t a, int32x4_t b, uint32_t& sum_a, uint32_t& sum_b) {
        stage_neon::lane_sums(a, b, sum_a, sum_b);
    }

    int32_t finish_sample(int32_t value, uint32_t older) {
        using namespace stage_rules;
        // The registers' part and the rounding first, the newest tap last:
        // only its product waits for the output before.
        const uint32_t dot = older + rounding_ + static_cast<uint32_t>(newest_coefficient_now_ * newest_input_);
        const int32_t output = wrapping_add(value, static_cast<int32_t>(dot) >> shift_);
        const int32_t step = Magnitude ? magnitude_rule_step(running_average_, output) : sign_rule_step(output);
        // Every register one entry on: the oldest entry of the next register
        // comes in at the top, or, in the newest register, the scalars'
        // entry below the zero of their lane.
        for (int k = 0; k < kNewest; ++k) {
            inputs_[k] = vextq_s16(inputs_[k], inputs_[k + 1], 1);
            steps_[k] = vextq_s16(steps_[k], steps_[k + 1], 1);
        }
        const int16x8_t zero = vdupq_n_s16(0);
        inputs_[kNewest] = vsetq_lane_s16(static_cast<int16_t>(newest_input_), vextq_s16(inputs_[kNewest], zero, 1), 6);
        const int16x8_t moved = vsetq_lane_s16(static_cast<int16_t>(newest_step_), vextq_s16(steps_[kNewest], zero, 1),
                                               6);
        // A lane shift by −1 is the halving (see StepHalvings).
        steps_[kNewest] = vshlq_s16(moved, halve_newest_);
        steps_[kNewest - 1] = vshlq_s16(steps_[kNewest - 1], halve_eighth_);
        newest_input_ = saturated(output);
        newest_step_ = step;
        return output;
    }

private:
    int16_t* const inputs_cursor_;
    int16_t* const steps_cursor_;
    const uint32_t rounding_;
    const int32_t shift_;
    int32_t running_average_;
    // The newest tap: its saturated output, step and coefficient, and the
    // coefficient as this sample's product takes it.
    int32_t newest_input_;
    int32_t newest_step_;
    int32_t newest_coefficient_;
    int32_t newest_coefficient_now_ = 0;
    const int16x8_t halve_newest_;
    const int16x8_t halve_eighth_;
    int16x8_t inputs_[Registers];
    int16x8_t steps_[Registers];
    int16x8_t coefficients_[Registers];
};

template <int Registers>
void run_carried_by_rule(FilterStageState& s, int32_t* values, int32_t count) {
    if (s.magnitude_rule) return stage_rules::run_carried<CarriedTapsNeon<Registers, true>>(s, values, count);
    stage_rules::run_carried<CarriedTapsNeon<Registers, false>>(s, values, count);
}

template <int Registers>
void run_carried_pair_by_rule(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                              int32_t* second_values, int32_t count) {
    if (first.magnitude_rule != second.magnitude_rule) {
        run_carried_by_rule<Registers>(first, first_values, count);
        run_carried_by_rule<Registers>(second, second_values, count);
    } else if (first.magnitude_rule) {
        stage_rules::run_carried_pair<CarriedTapsNeon<Registers, true>>(first, first_values, second, second_values,
                                                                        count);
    } else {
        stage_rules::run_carried_pair<CarriedTapsNeon<Registers, false>>(first, first_values, second, second_values,
                                                                         count);
    }
}

// The orders whose taps are carried in registers, alone and in pairs: with
// the 32 vector registers of aarch64 a stage of up to 64 taps (8 × 3
// registers) and a pair of up to 32; with the 16 of 32-bit ARM a stage of up
// to 32 and a pair of 16. A pair of an order that carries only alone runs
// one stage after the other.
#if defined(__aarch64__)
constexpr int32_t kLongestCarried = 64;
#else
constexpr int32_t kLongestCarried = 32;
#endif

void stage_run_neon(FilterStageState& s, int32_t* values, int32_t count) {
    switch (s.order) {
        case 16: return run_carried_by_rule<2>(s, values, count);
        case 32: return run_carried_by_rule<4>(s, values, count);
#if defined(__aarch64__)
        case 64: return run_carried_by_rule<8>(s, values, count);
#endif
        default: return stage_rules::run_steps<&stage_step_neon>(s, values, count);
    }
}

void stage_run_pair_neon(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                         int32_t* second_values, int32_t count) {
    const int32_t order = first.order == second.order ? first.order : 0;
    if (order == 16) return run_carried_pair_by_rule<2>(first, first_values, second, second_values, count);
#if defined(__aarch64__)
    if (order == 32) return run_carried_pair_by_rule<4>(first, first_values, second, second_values, count);
#endif
    if (order == 32 || order == kLongestCarried) {
        stage_run_neon(first, first_values, count);
        stage_run_neon(second, second_values, count);
        return;
    }
    stage_rules::run_step_pairs<&stage_step_neon>(first, first_values, second, second_values, count);
}

}  // namespace

const decltype(&dot_adapt_scalar) dot_adapt_neon_entry = &dot_adapt_neon;
const decltype(&dot_adapt_scalar) adapt_dot_neon_entry = &adapt_dot_neon;
const StageRunFn compress_run_neon_entry = &compress_run_neon;
const StagePairRunFn compress_run_pair_neon_entry = &compress_run_pair_neon;
const StageStepFn stage_step_neon_entry = &stage_step_neon;
const StageRunFn stage_run_neon_entry = &stage_run_neon;
const StagePairRunFn stage_run_pair_neon_entry = &stage_run_pair_neon;

}  // namespace noxa_ape

#elif defined(__aarch64__) || defined(__arm__)

// A 32-bit ARM build whose compiler was not told about NEON (no -mfpu=neon
// for this file) has no NEON tier; the table then keeps the scalar kernel.
namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_neon_entry = nullptr;
const decltype(&dot_adapt_scalar) adapt_dot_neon_entry = nullptr;
const StageRunFn compress_run_neon_entry = nullptr;
const StagePairRunFn compress_run_pair_neon_entry = nullptr;
const StageStepFn stage_step_neon_entry = nullptr;
const StageRunFn stage_run_neon_entry = nullptr;
const StagePairRunFn stage_run_pair_neon_entry = nullptr;
}  // namespace noxa_ape

#endif
