#pragma once
// The newest taps of an adaptive filter stage carried in registers from one
// sample to the next, over the lanes V of an x86 tier (x86_lanes_avx2.h,
// x86_lanes_avx512.h): all the taps of a short stage, the newest register of
// a long one (x86_long_stage.h). One body for every tier, compiled once per
// tier in that tier's translation unit; in a namespace of
// that tier (x86_tier_namespace.h).
#include <cstddef>
#include <cstdint>

#include "predict/filter_stage_rules.h"
#include "x86_tier_namespace.h"

namespace noxa_ape {
namespace NOXA_APE_X86_TIER {

// Between two rolls, the entries of both histories and the coefficients of
// the last Registers × V::kLanes taps stay in registers, so a sample's dot
// product waits for no load of what the sample before it stored.
//
// The newest tap lives in scalars instead (its input, its step and its
// coefficient), with zeroes in its lane of the input and step registers. A
// sample's output then reaches the next sample's output through one
// multiply, an add and the shift: the other taps' dot product, its
// horizontal sum and the coefficient update need nothing from the output
// before, so they run while that output is still being made. The output
// enters the registers one sample later, which leaves the insertion, the
// multiply-adds and the horizontal sum after it the time of two samples.
// The steps go the same way: the newest step updates its coefficient as a
// scalar, so the registers' update waits for no step that the output before
// has just made.
//
// finish writes the registers and the scalars back, so the histories then
// hold what a call per sample leaves in them. With Stored, a lane index,
// each sample also writes the step that leaves that lane for good (its last
// halving is eight places on, the lane at least nine below the top) and its
// input: what a pass over the older taps of a long stage reads from memory
// a few samples later. Single entries, long before they are read: a wide
// load that covers a recent narrow store waits until the store reaches the
// cache, while one written samples earlier is there already. Without
// Stored (-1), nothing is written until finish. The state's fields are
// copied in for the run: stores may alias anything in memory and would make
// the compiler reload every field they could have changed.
template <class V, int Registers, bool Magnitude, int Stored>
class CarriedTaps final {
    using Vec = typename V::Vec;
    static constexpr std::ptrdiff_t kLanes = V::kLanes;
    static constexpr std::ptrdiff_t kTaps = kLanes * Registers;
    static constexpr int kNewest = Registers - 1;
    static_assert(Stored < 0 || Stored + 9 <= kLanes - 1, "stored steps are final");

public:
    explicit CarriedTaps(const FilterStageState& s)
        : inputs_cursor_(s.inputs),
          steps_cursor_(stage_rules::steps_cursor(s)),
          coefficients_(s.coefficients + s.order - kTaps),
          rounding_(s.rounding),
          shift_(s.shift),
          running_average_(s.running_average),
          halved_(V::halved_lanes(Magnitude)),
          newest_input_(s.inputs[-1]),
          newest_step_(_mm_cvtsi32_si128(static_cast<uint16_t>(steps_cursor_[-1]))),
          newest_coefficient_(_mm_cvtsi32_si128(static_cast<uint16_t>(coefficients_[kTaps - 1]))) {
        const int16_t* inputs = inputs_cursor_ - kTaps;
        const int16_t* steps = steps_cursor_ - kTaps;
        for (int k = 0; k < Registers; ++k) {
            inputs_[k] = V::load(inputs + kLanes * k);
            steps_[k] = V::load(steps + kLanes * k);
            coefficients_v_[k] = V::load(coefficients_ + kLanes * k);
        }
        inputs_[kNewest] = V::without_top(inputs_[kNewest]);
        steps_[kNewest] = V::without_top(steps_[kNewest]);
    }

    CarriedTaps(const CarriedTaps&) = delete;
    CarriedTaps& operator=(const CarriedTaps&) = delete;
    ~CarriedTaps() = default;

    // Writes back what the run changed: the coefficients, the carried
    // entries of both histories, the running average and the cursor (which
    // has moved on by the samples run).
    void finish(FilterStageState& s, int32_t /*samples*/ = 0) const {
        int16_t* const inputs = inputs_cursor_ - kTaps;
        int16_t* const steps = steps_cursor_ - kTaps;
        for (int k = 0; k < Registers; ++k) {
            V::store(coefficients_ + kLanes * k, coefficients_v_[k]);
            V::store(inputs + kLanes * k, inputs_[k]);
            V::store(steps + kLanes * k, steps_[k]);
        }
        coefficients_[kTaps - 1] = static_cast<int16_t>(_mm_cvtsi128_si32(newest_coefficient_));
        inputs_cursor_[-1] = static_cast<int16_t>(newest_input_);
        steps_cursor_[-1] = static_cast<int16_t>(_mm_cvtsi128_si32(newest_step_));
        s.inputs = inputs_cursor_;
        s.running_average = running_average_;
    }

    // Where the next sample's output goes in the inputs history.
    const int16_t* cursor() const { return inputs_cursor_; }

    // One sample whose other taps (none for a short stage) give older;
    // leaves the cursor one on, the caller rolls at the end.
    NOXA_APE_INLINE_STEP int32_t step(int32_t value, uint32_t older = 0) {
        return finish_sample(value, older + V::sum(older_sums(value)));
    }

    // The first part of a sample: the dot product of the registers' taps
    // (all but the newest, older than it), as 32-bit sums, and the update of
    // every coefficient, none of which waits for the output before.
    // finish_sample(value, the sum of those) does the rest.
    NOXA_APE_INLINE_STEP Vec older_sums(int32_t value) {
        // The direction is the sign of value, negated: value clamped to 16
        // bits keeps its sign (and zero), vpsignw applies it to the steps,
        // and the update subtracts them. In registers, since the scalar
        // registers are the busier ones.
        const __m128i clamped = _mm_packs_epi32(_mm_cvtsi32_si128(value), _mm_setzero_si128());
        const typename V::Direction direction = V::direction_of_value(value);
        // Products added pairwise, not accumulated one after the other: the
        // sum is on the way from one output to the next.
        Vec sums = V::products(inputs_[0], coefficients_v_[0]);
        for (int k = 1; k < Registers; ++k) sums = V::add32(sums, V::products(inputs_[k], coefficients_v_[k]));
        for (int k = 0; k < Registers; ++k) coefficients_v_[k] = V::adapt(coefficients_v_[k], steps_[k], direction);
        // The newest coefficient, in the low lane of its own register, as it
        // is for this sample's product and then updated: its lanes wrap
        // around at 16 bits like those of the others.
        newest_coefficient_now_ = static_cast<int16_t>(_mm_cvtsi128_si32(newest_coefficient_));
        newest_coefficient_ = _mm_sub_epi16(newest_coefficient_, _mm_sign_epi16(newest_step_, clamped));
        return sums;
    }

    NOXA_APE_INLINE_STEP int32_t finish_sample(int32_t value, uint32_t known) {
        using namespace stage_rules;
        // The other taps' part and the rounding first, the newest tap last:
        // only its product waits for the output before.
        const uint32_t dot = known + static_cast<uint32_t>(rounding_) +
                             static_cast<uint32_t>(newest_coefficient_now_ * newest_input_);
        const int32_t output = wrapping_add(value, static_cast<int32_t>(dot) >> shift_);
        const int32_t step = Magnitude ? magnitude_rule_step(running_average_, output) : sign_rule_step(output);
        // Every register one entry on: the oldest entry of the next register
        // comes in at the top, or, in the newest register, the scalars' entry
        // below the zero of their lane.
        for (int k = 0; k < kNewest; ++k) {
            inputs_[k] = V::shift_in(inputs_[k], inputs_[k + 1]);
            steps_[k] = V::shift_in(steps_[k], steps_[k + 1]);
        }
        inputs_[kNewest] = V::below_newest(inputs_[kNewest], _mm_cvtsi32_si128(static_cast<uint16_t>(newest_input_)));
        steps_[kNewest] = V::halve(V::below_newest(steps_[kNewest], newest_step_), halved_);
        newest_input_ = saturated(output);
        newest_step_ = _mm_cvtsi32_si128(static_cast<uint16_t>(step));
        if constexpr (Stored >= 0) {
            // The register now ends one entry before the new cursor: lane i
            // is the entry kTaps − i places before it.
            inputs_cursor_[0] = static_cast<int16_t>(newest_input_);
            steps_cursor_[Stored - kTaps + 1] = V::template lane<Stored>(steps_[kNewest]);
        }
        ++inputs_cursor_;
        ++steps_cursor_;
        return output;
    }

    // The sums of two stages' older_sums at once.
    static void lane_sums(Vec a, Vec b, uint32_t& sum_a, uint32_t& sum_b) { V::sums2(a, b, sum_a, sum_b); }

private:
    int16_t* inputs_cursor_;
    int16_t* steps_cursor_;
    int16_t* const coefficients_;
    const int32_t rounding_;
    const int32_t shift_;
    int32_t running_average_;
    const typename V::LaneMask halved_;
    // The newest tap: its saturated output, its step and its coefficient
    // (both in the low lane of a register, the other lanes zero), and the
    // coefficient as this sample's product takes it.
    int32_t newest_input_;
    __m128i newest_step_;
    __m128i newest_coefficient_;
    int32_t newest_coefficient_now_ = 0;
    Vec inputs_[Registers];
    Vec steps_[Registers];
    Vec coefficients_v_[Registers];
};

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
