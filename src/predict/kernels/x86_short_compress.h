#pragma once
// Runs of the short stages (16, 32 and 64 taps) in the compressing
// direction over the lanes V of an x86 tier, with the whole stage in
// registers from one roll to the next: its coefficients and its steps
// window, which moves on by one entry per sample and takes its halvings in
// the register. Compressing knows every output in advance, so the outputs
// enter the inputs history before the run and each sample loads its window
// of them from memory written long before; nothing the next sample needs
// goes through memory, so the samples chain only through the update of the
// coefficients (the direction of the sample before). Two stages run their
// samples in turn, each filling the other's waits. One body for every tier,
// compiled in each tier's translation unit.
#include <cstddef>
#include <cstdint>

#include "predict/filter_stage_rules.h"
#include "x86_tier_namespace.h"

namespace noxa_ape {
namespace NOXA_APE_X86_TIER {

template <class V, class Kernels, int Registers>
class ShortCompress {
public:
    using Vec = typename V::Vec;
    static constexpr int kLanes = V::kLanes;
    static constexpr int32_t kOrder = Registers * kLanes;

    // From the state as a portable run leaves it, for a run that ends at
    // or before the roll.
    NOXA_APE_INLINE_STEP explicit ShortCompress(FilterStageState& s) : s_(s) {
        int16_t* const steps = stage_rules::steps_cursor(s);
        for (ptrdiff_t r = 0; r < Registers; ++r) {
            coefficients_[r] = V::load(s.coefficients + r * kLanes);
            steps_[r] = V::load(steps - 1 - kOrder + r * kLanes);
        }
        // The pending update as a direction vector: that of a value of the
        // update's opposite sign (dot_adapt adds the steps for a negative
        // value).
        update_ = V::direction_of_value(-s.pending_direction);
        direction_ = s.pending_direction;
        halving_ = s.pending_halving;
        rounding_ = V::lanes32(s.rounding);
        shift_ = _mm_cvtsi32_si128(s.shift);
        step_ = steps[-1];
        halved_ = V::halved_lanes(s.magnitude_rule != 0);
        none_ = V::halved_lanes_none();
    }

    // The outputs of the run enter the inputs history.
    // The next sample: its output in, its value out. The chain from one
    // sample to the next stays in vector registers: the dot product's sum,
    // the value and its direction for the next update.
    NOXA_APE_INLINE_STEP int32_t step(int32_t output) {
        using namespace stage_rules;
        // The update of the sample behind, with its window as it was
        // before its halvings; then the dot product with this sample's
        // window of inputs.
        Vec sum = V::zero();
        const int16_t* const inputs = s_.inputs - kOrder;
        for (ptrdiff_t r = 0; r < Registers; ++r) {
            coefficients_[r] = V::adapt(coefficients_[r], steps_[r], update_);
            sum = V::add_products(sum, V::load(inputs + r * kLanes), coefficients_[r]);
        }
        // The window one entry on: the sample behind's step in at the top,
        // its halvings made.
        for (int r = 0; r + 1 < Registers; ++r) steps_[r] = V::shift_in(steps_[r], steps_[r + 1]);
        steps_[Registers - 1] = V::halve(V::shift_in(steps_[Registers - 1], Kernels::entry(step_)),
                                         halving_ != 0 ? halved_ : none_);
        const Vec values = V::sub32(V::lanes32(output),
                                    V::shift_right32(V::add32(V::total_in_lanes(sum), rounding_), shift_));
        update_ = V::direction_of_lanes(values);
        const int32_t value = V::first_lane32(values);
        step_ = record_step(s_, output);
        direction_ = direction_of(value);
        halving_ = 1;
        ++s_.inputs;
        return value;
    }

    // Back to what a portable run leaves: the coefficients, the newest
    // steps (the last sample's window before its halvings, then its own
    // step), the last sample's update and halvings pending.
    void finish() {
        int16_t* const steps = stage_rules::steps_cursor(s_);
        for (ptrdiff_t r = 0; r < Registers; ++r) {
            V::store(s_.coefficients + r * kLanes, coefficients_[r]);
            V::store(steps - 1 - kOrder + r * kLanes, steps_[r]);
        }
        steps[-1] = static_cast<int16_t>(step_);
        s_.pending_direction = direction_;
        s_.pending_halving = halving_;
    }

    static void run(FilterStageState& state, int32_t* values, int32_t count) {
        FilterStageState s = state;
        stage_rules::for_each_piece_between_rolls(s, count, [&](int32_t done, int32_t n) NOXA_APE_INLINE_LAMBDA {
            stage_rules::enter_outputs(s, values + done, n);
            ShortCompress stage(s);
            for (int32_t i = done; i < done + n; ++i) values[i] = stage.step(values[i]);
            stage.finish();
            stage_rules::roll_at_end_compressing(s);
        });
        state = s;
        V::finish();
    }

    static void run_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                         int32_t* second_values, int32_t count) {
        FilterStageState a = first;
        FilterStageState b = second;
        stage_rules::for_each_piece_between_rolls(a, b, count, [&](int32_t done, int32_t n) NOXA_APE_INLINE_LAMBDA {
            int32_t* const first_piece = first_values + done;
            int32_t* const second_piece = second_values + done;
            stage_rules::enter_outputs(a, first_piece, n);
            stage_rules::enter_outputs(b, second_piece, n);
            ShortCompress stage_a(a);
            ShortCompress stage_b(b);
            for (int32_t i = 0; i < n; ++i) {
                first_piece[i] = stage_a.step(first_piece[i]);
                second_piece[i] = stage_b.step(second_piece[i]);
            }
            stage_a.finish();
            stage_b.finish();
            stage_rules::roll_at_end_compressing(a);
            stage_rules::roll_at_end_compressing(b);
        });
        first = a;
        second = b;
        V::finish();
    }

private:
    FilterStageState& s_;
    Vec coefficients_[Registers];
    // The newest kOrder steps of the sample behind, before its halvings.
    Vec steps_[Registers];
    typename V::Direction update_;  // that sample's update, not yet made
    int32_t direction_;             // the same as dot_adapt's direction
    int32_t halving_;               // 1 when its halvings are still to be made
    int32_t step_;                  // its own step
    typename V::LaneMask halved_;
    typename V::LaneMask none_;
    Vec rounding_;
    __m128i shift_;
};

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
