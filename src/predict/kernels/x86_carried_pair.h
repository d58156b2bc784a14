#pragma once
// Two stages' newest taps carried in registers from one sample to the next
// (as x86_carried_taps.h does for one), with the two stages' scalar work in
// the lanes of one register: the stages of the two channels of a level run
// the same arithmetic on different data, so each instruction of a sample's
// output, saturation and step serves both. One body for every tier, over its
// lanes V; in a namespace of that tier (x86_tier_namespace.h).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "predict/filter_stage_rules.h"
#include "x86_tier_namespace.h"

namespace noxa_ape {
namespace NOXA_APE_X86_TIER {

// The step rules on the two 32-bit lanes 0 and 1 of a register, one stage in
// each, exactly as stage_rules' scalar rules (the other lanes are not used).
struct PairRules {
    // The sign rule: +4 for a negative output, −4 for a positive one, 0 for
    // zero.
    static __m128i sign_rule_steps(__m128i outputs) { return _mm_sign_epi32(_mm_set1_epi32(-4), outputs); }

    // The magnitude rule, which also advances the running averages. The
    // magnitude of −2^31 stays negative, as in the scalar rule, and so passes
    // no threshold. The thresholds are three times the average and four
    // times it divided by three, both products wrapping in 32 bits and the
    // quotient truncated; that division is exact in doubles (the quotient of
    // an integer by three is never within 2^−23 of another integer).
    static __m128i magnitude_rule_steps(__m128i& averages, __m128i outputs) {
        const __m128i magnitudes = _mm_abs_epi32(outputs);
        const __m128i average = averages;
        const __m128i three = _mm_add_epi32(average, _mm_slli_epi32(average, 1));
        const __m128i four_thirds = _mm_cvttpd_epi32(
            _mm_div_pd(_mm_cvtepi32_pd(_mm_slli_epi32(average, 2)), _mm_set1_pd(3.0)));
        // The step the highest threshold passed gives: 32 above three times
        // the average, else 16 above four thirds of it, else 8 above zero,
        // else 0. Each larger step belongs to a later test, so the step is
        // the largest of those whose threshold is passed; negated here, as a
        // positive output's step.
        const __m128i above_zero = _mm_and_si128(_mm_cmpgt_epi32(magnitudes, _mm_setzero_si128()), _mm_set1_epi32(-8));
        const __m128i above_third = _mm_and_si128(_mm_cmpgt_epi32(magnitudes, four_thirds), _mm_set1_epi32(-16));
        const __m128i above_three = _mm_and_si128(_mm_cmpgt_epi32(magnitudes, three), _mm_set1_epi32(-32));
        const __m128i negated = _mm_min_epi32(_mm_min_epi32(above_zero, above_third), above_three);
        // The difference over 16, truncated toward zero: an arithmetic shift
        // after adding 15 to a negative difference.
        const __m128i difference = _mm_sub_epi32(magnitudes, average);
        const __m128i bias = _mm_srli_epi32(_mm_srai_epi32(difference, 31), 28);
        averages = _mm_add_epi32(average, _mm_srai_epi32(_mm_add_epi32(difference, bias), 4));
        // Negated again for a negative output only: a zero output passes the
        // thresholds of a negative average and takes the positive output's
        // step, so its sign is that of one (the low bit set).
        return _mm_sign_epi32(negated, _mm_or_si128(outputs, _mm_set1_epi32(1)));
    }
};

// The newest Registers × V::kLanes taps of two stages in registers between
// two rolls, as CarriedTaps keeps those of one (see there: the newest tap in
// scalars, the entries written back by finish, the Stored lane). The
// scalars of both stages share registers, stage a in 32-bit lane 0 and
// stage b in lane 1: the newest input, step and coefficient as 16-bit
// entries (the lane's upper half zero), the running averages, the rounding
// and the shift. The stages must have the same order of taps in registers
// and the same step rule; their shifts may differ.
template <class V, int Registers, bool Magnitude, int Stored>
class CarriedPair final {
    using Vec = typename V::Vec;
    static constexpr std::ptrdiff_t kLanes = V::kLanes;
    static constexpr std::ptrdiff_t kTaps = kLanes * Registers;
    static constexpr int kNewest = Registers - 1;
    static_assert(Stored < 0 || Stored + 9 <= kLanes - 1, "stored steps are final");

public:
    CarriedPair(const FilterStageState& a, const FilterStageState& b)
        : inputs_cursor_{a.inputs, b.inputs},
          steps_cursor_{stage_rules::steps_cursor(a), stage_rules::steps_cursor(b)},
          coefficients_{a.coefficients + a.order - kTaps, b.coefficients + b.order - kTaps},
          rounding_(_mm_setr_epi32(a.rounding, b.rounding, 0, 0)),
          shift_(_mm_setr_epi32(a.shift, b.shift, 0, 0)),
          running_average_(_mm_setr_epi32(a.running_average, b.running_average, 0, 0)),
          halved_(V::halved_lanes(Magnitude)),
          newest_input_(entries(inputs_cursor_[0][-1], inputs_cursor_[1][-1])),
          newest_step_(entries(steps_cursor_[0][-1], steps_cursor_[1][-1])),
          newest_coefficient_(entries(coefficients_[0][kTaps - 1], coefficients_[1][kTaps - 1])) {
        for (int c = 0; c < 2; ++c) {
            const int16_t* inputs = inputs_cursor_[c] - kTaps;
            const int16_t* steps = steps_cursor_[c] - kTaps;
            for (int k = 0; k < Registers; ++k) {
                inputs_[c][k] = V::load(inputs + kLanes * k);
                steps_[c][k] = V::load(steps + kLanes * k);
                coefficients_v_[c][k] = V::load(coefficients_[c] + kLanes * k);
            }
            inputs_[c][kNewest] = V::without_top(inputs_[c][kNewest]);
            steps_[c][kNewest] = V::without_top(steps_[c][kNewest]);
        }
    }

    CarriedPair(const CarriedPair&) = delete;
    CarriedPair& operator=(const CarriedPair&) = delete;
    ~CarriedPair() = default;

    // Writes back what the run changed in both stages (see CarriedTaps).
    void finish(FilterStageState& a, FilterStageState& b) const {
        store_stage<0>(a);
        store_stage<1>(b);
    }

    const int16_t* cursor_a() const { return inputs_cursor_[0]; }
    const int16_t* cursor_b() const { return inputs_cursor_[1]; }

    // One sample of both stages: values in lanes 0 (stage a) and 1 (stage
    // b), older the dot products of their other taps (none for short
    // stages) likewise; returns the outputs likewise and leaves the cursors
    // one on (the caller rolls at the end).
    NOXA_APE_INLINE_STEP __m128i step(__m128i values, __m128i older) {
        // Each value clamped to 16 bits, in the low half of its lane: its
        // sign is the direction, which vpsignw applies to the steps before
        // the updates subtract them.
        const __m128i clamped = _mm_cvtepi16_epi32(_mm_packs_epi32(values, values));
        const typename V::Direction direction_a = V::direction_of_entry(clamped);
        const typename V::Direction direction_b = V::direction_of_entry(_mm_srli_si128(clamped, 4));
        const Vec sums_a = older_sums(0, direction_a);
        const Vec sums_b = older_sums(1, direction_b);
        // The newest taps' products, with their coefficients before this
        // sample's update, then the update.
        const __m128i newest = _mm_madd_epi16(newest_coefficient_, newest_input_);
        newest_coefficient_ = _mm_sub_epi16(newest_coefficient_, _mm_sign_epi16(newest_step_, clamped));
        const __m128i dots = _mm_add_epi32(_mm_add_epi32(V::sums2_lanes(sums_a, sums_b), older),
                                           _mm_add_epi32(rounding_, newest));
        const __m128i outputs = _mm_add_epi32(values, _mm_srav_epi32(dots, shift_));
        const __m128i steps = Magnitude ? PairRules::magnitude_rule_steps(running_average_, outputs)
                                        : PairRules::sign_rule_steps(outputs);
        // Every register one entry on (see CarriedTaps::finish_sample).
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < kNewest; ++k) {
                inputs_[c][k] = V::shift_in(inputs_[c][k], inputs_[c][k + 1]);
                steps_[c][k] = V::shift_in(steps_[c][k], steps_[c][k + 1]);
            }
        }
        inputs_[0][kNewest] = V::template below_newest_of_lane<0>(inputs_[0][kNewest], newest_input_);
        inputs_[1][kNewest] = V::template below_newest_of_lane<1>(inputs_[1][kNewest], newest_input_);
        steps_[0][kNewest] = V::halve(V::template below_newest_of_lane<0>(steps_[0][kNewest], newest_step_), halved_);
        steps_[1][kNewest] = V::halve(V::template below_newest_of_lane<1>(steps_[1][kNewest], newest_step_), halved_);
        // Saturated to 16 bits, each in the low half of its lane.
        newest_input_ = _mm_cvtepu16_epi32(_mm_packs_epi32(outputs, outputs));
        newest_step_ = _mm_blend_epi16(steps, _mm_setzero_si128(), 0xaa);
        if constexpr (Stored >= 0) {
            inputs_cursor_[0][0] = static_cast<int16_t>(_mm_extract_epi16(newest_input_, 0));
            inputs_cursor_[1][0] = static_cast<int16_t>(_mm_extract_epi16(newest_input_, 2));
            steps_cursor_[0][Stored - kTaps + 1] = V::template lane<Stored>(steps_[0][kNewest]);
            steps_cursor_[1][Stored - kTaps + 1] = V::template lane<Stored>(steps_[1][kNewest]);
        }
        for (int c = 0; c < 2; ++c) {
            ++inputs_cursor_[c];
            ++steps_cursor_[c];
        }
        return outputs;
    }

private:
    // Two 16-bit entries as the scalars' registers hold them.
    static __m128i entries(int16_t a, int16_t b) {
        return _mm_setr_epi32(static_cast<uint16_t>(a), static_cast<uint16_t>(b), 0, 0);
    }

    // Stage c's products of the registers' taps and their update.
    NOXA_APE_INLINE_STEP Vec older_sums(int c, typename V::Direction direction) {
        Vec sums = V::products(inputs_[c][0], coefficients_v_[c][0]);
        for (int k = 1; k < Registers; ++k) sums = V::add32(sums, V::products(inputs_[c][k], coefficients_v_[c][k]));
        for (int k = 0; k < Registers; ++k) {
            coefficients_v_[c][k] = V::adapt(coefficients_v_[c][k], steps_[c][k], direction);
        }
        return sums;
    }

    template <int C>
    void store_stage(FilterStageState& s) const {
        int16_t* const inputs = inputs_cursor_[C] - kTaps;
        int16_t* const steps = steps_cursor_[C] - kTaps;
        for (int k = 0; k < Registers; ++k) {
            V::store(coefficients_[C] + kLanes * k, coefficients_v_[C][k]);
            V::store(inputs + kLanes * k, inputs_[C][k]);
            V::store(steps + kLanes * k, steps_[C][k]);
        }
        coefficients_[C][kTaps - 1] = static_cast<int16_t>(_mm_extract_epi16(newest_coefficient_, 2 * C));
        inputs_cursor_[C][-1] = static_cast<int16_t>(_mm_extract_epi16(newest_input_, 2 * C));
        steps_cursor_[C][-1] = static_cast<int16_t>(_mm_extract_epi16(newest_step_, 2 * C));
        s.inputs = inputs_cursor_[C];
        s.running_average = _mm_extract_epi32(running_average_, C);
    }

    int16_t* inputs_cursor_[2];
    int16_t* steps_cursor_[2];
    int16_t* const coefficients_[2];
    const __m128i rounding_;
    const __m128i shift_;
    __m128i running_average_;
    const typename V::LaneMask halved_;
    __m128i newest_input_;
    __m128i newest_step_;
    __m128i newest_coefficient_;
    Vec inputs_[2][Registers];
    Vec steps_[2][Registers];
    Vec coefficients_v_[2][Registers];
};

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
