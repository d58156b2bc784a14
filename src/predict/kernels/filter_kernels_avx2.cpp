#include "filter_kernel_tiers.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "filter_stage_avx2.h"

namespace noxa_ape {
namespace {

using stage_avx2::finish_stage_step;
using stage_avx2::taps16;

int32_t dot_adapt_avx2(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                       int32_t direction) {
    const int16_t sign = static_cast<int16_t>(direction > 0 ? 1 : (direction < 0 ? -1 : 0));
    const __m256i signs = _mm256_set1_epi16(sign);
    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = _mm256_setzero_si256();
    int32_t j = 0;
    for (; j + 32 <= order; j += 32) {
        taps16(inputs + j, adapt + j, coefficients + j, signs, sum0);
        taps16(inputs + j + 16, adapt + j + 16, coefficients + j + 16, signs, sum1);
    }
    if (j + 16 <= order) {
        taps16(inputs + j, adapt + j, coefficients + j, signs, sum0);
        j += 16;
    }
    const __m256i sum8 = _mm256_add_epi32(sum0, sum1);
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum8), _mm256_extracti128_si256(sum8, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    const int32_t result = static_cast<int32_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) +
                                                dot_adapt_tail(inputs, adapt, coefficients, j, order, sign));
    // Dirty upper register halves would slow down SSE code run between calls.
    _mm256_zeroupper();
    return result;
}

NOXA_APE_INLINE_STEP int32_t stage_step_avx2(FilterStageState& s, int32_t value) {
    const int32_t older = s.order - 16;
    const __m256i signs = _mm256_set1_epi16(static_cast<int16_t>(stage_rules::direction_of(value)));
    const int16_t* const inputs = s.inputs - s.order;
    const int16_t* const steps = stage_rules::steps_cursor(s) - s.order;
    int16_t* const coefficients = s.coefficients;
    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = _mm256_setzero_si256();
    int32_t j = 0;
    for (; j + 32 <= older; j += 32) {
        taps16(inputs + j, steps + j, coefficients + j, signs, sum0);
        taps16(inputs + j + 16, steps + j + 16, coefficients + j + 16, signs, sum1);
    }
    if (j < older) taps16(inputs + j, steps + j, coefficients + j, signs, sum0);
    const int32_t output = finish_stage_step(s, value, signs, _mm256_add_epi32(sum0, sum1));
    _mm256_zeroupper();
    stage_rules::advance(s);
    return output;
}

// A short stage between two rolls with all its taps in registers: the
// entries of both histories and the coefficients stay in Registers × 3
// registers of sixteen from one sample to the next, so a sample's dot
// product waits for no load of what the sample before it stored.
//
// The newest tap lives in scalars instead (its input, its step and its
// coefficient), with zeroes in its lane of the newest input and step
// registers. A sample's output then reaches the next sample's output through
// one multiply, an add and the shift: the other taps' dot product, its
// horizontal sum and the coefficient update need nothing from the output
// before, so they run while that output is still being made. The output
// enters the registers one sample later, which leaves the insertion, the
// multiply-adds and the horizontal sum after it the time of two samples.
// The steps go the same way: the newest step updates its coefficient as a
// scalar, so the registers' update waits for no step that the output before
// has just made.
//
// Each sample still writes the newest sixteen entries of both histories
// back, as stage_step_avx2 does; the older entries are final once they leave
// those sixteen, and finish writes the scalars to their places, so the
// histories hold what a call per sample leaves in them. The state's fields
// are copied in for the run: the wide stores into the histories may alias
// anything in memory, and would make the compiler reload every field they
// could have changed after each of them.
template <int Registers, bool Magnitude>
class CarriedTaps final {
    static constexpr std::ptrdiff_t kLane = 16;
    static constexpr std::ptrdiff_t kTaps = kLane * Registers;
    static constexpr int kNewest = Registers - 1;

public:
    explicit CarriedTaps(const FilterStageState& s)
        : inputs_cursor_(s.inputs),
          steps_cursor_(stage_rules::steps_cursor(s)),
          rounding_(s.rounding),
          shift_(s.shift),
          running_average_(s.running_average),
          newest_input_(s.inputs[-1]),
          newest_step_(_mm_cvtsi32_si128(static_cast<uint16_t>(steps_cursor_[-1]))),
          newest_coefficient_(_mm_cvtsi32_si128(static_cast<uint16_t>(s.coefficients[kTaps - 1]))) {
        const int16_t* inputs = inputs_cursor_ - kTaps;
        const int16_t* steps = steps_cursor_ - kTaps;
        for (int k = 0; k < Registers; ++k) {
            inputs_[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs + kLane * k));
            steps_[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps + kLane * k));
            coefficients_[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.coefficients + kLane * k));
        }
        const __m256i older = _mm256_setr_epi16(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
        inputs_[kNewest] = _mm256_and_si256(inputs_[kNewest], older);
        steps_[kNewest] = _mm256_and_si256(steps_[kNewest], older);
    }

    CarriedTaps(const CarriedTaps&) = delete;
    CarriedTaps& operator=(const CarriedTaps&) = delete;
    ~CarriedTaps() = default;

    // Writes back what the run changed: the coefficients, the newest entries
    // of both histories, the running average and the cursor.
    void finish(FilterStageState& s) const {
        for (int k = 0; k < Registers; ++k) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.coefficients + kLane * k), coefficients_[k]);
        }
        s.coefficients[kTaps - 1] = static_cast<int16_t>(_mm_cvtsi128_si32(newest_coefficient_));
        inputs_cursor_[-1] = static_cast<int16_t>(newest_input_);
        steps_cursor_[-1] = static_cast<int16_t>(_mm_cvtsi128_si32(newest_step_));
        s.inputs = inputs_cursor_;
        s.running_average = running_average_;
    }

    // One sample, leaving the cursor one on; the caller rolls at the end.
    int32_t step(int32_t value) { return finish_sample(value, horizontal_sum(older_sums(value))); }

    // The first part of a sample: the registers' dot product, as eight
    // sums, and the update of every coefficient, none of which waits for the
    // output before. finish_sample(value, the sum of those) does the rest.
    __m256i older_sums(int32_t value) {
        // The direction is the sign of value, negated: value clamped to 16
        // bits keeps its sign (and zero), vpsignw applies it to the steps,
        // and the update subtracts them. In registers, since the scalar
        // registers are the busier ones.
        const __m128i clamped = _mm_packs_epi32(_mm_cvtsi32_si128(value), _mm_setzero_si128());
        const __m256i signs = _mm256_broadcastw_epi16(clamped);
        __m256i sum8 = _mm256_madd_epi16(inputs_[0], coefficients_[0]);
        for (int k = 1; k < Registers; ++k)
            sum8 = _mm256_add_epi32(sum8, _mm256_madd_epi16(inputs_[k], coefficients_[k]));
        for (int k = 0; k < Registers; ++k) {
            coefficients_[k] = _mm256_sub_epi16(coefficients_[k], _mm256_sign_epi16(steps_[k], signs));
        }
        // The newest coefficient, in the low lane of its own register, as it
        // is for this sample's product and then updated: its lanes wrap
        // around at 16 bits like those of the others.
        newest_coefficient_now_ = static_cast<int16_t>(_mm_cvtsi128_si32(newest_coefficient_));
        newest_coefficient_ = _mm_sub_epi16(newest_coefficient_, _mm_sign_epi16(newest_step_, clamped));
        return sum8;
    }

    int32_t finish_sample(int32_t value, uint32_t older) {
        using namespace stage_rules;
        // The registers' part and the rounding first, the newest tap last:
        // only its product waits for the output before.
        const uint32_t dot = older + static_cast<uint32_t>(rounding_) +
                             static_cast<uint32_t>(newest_coefficient_now_ * newest_input_);
        const int32_t output = wrapping_add(value, static_cast<int32_t>(dot) >> shift_);
        const int32_t step = Magnitude ? magnitude_rule_step(running_average_, output) : sign_rule_step(output);
        // Every register one entry on: the oldest entry of the next register
        // comes in at the top, or, in the newest register, the scalars' entry
        // below the zero of their lane.
        for (int k = 0; k + 1 < Registers; ++k) {
            inputs_[k] = stage_avx2::shift_in(inputs_[k], _mm256_castsi256_si128(inputs_[k + 1]));
            steps_[k] = stage_avx2::shift_in(steps_[k], _mm256_castsi256_si128(steps_[k + 1]));
        }
        inputs_[kNewest] = below_newest(inputs_[kNewest], _mm_cvtsi32_si128(static_cast<uint16_t>(newest_input_)));
        const __m256i moved_steps = below_newest(steps_[kNewest], newest_step_);
        // As in finish_stage_step: the halvings 1, 2 and 8 or 4 and 8 places back.
        const __m256i halve = Magnitude ? _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, -1, 0)
                                        : _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, 0);
        steps_[kNewest] = _mm256_blendv_epi8(moved_steps, _mm256_srai_epi16(moved_steps, 1), halve);
        newest_input_ = saturated(output);
        newest_step_ = _mm_cvtsi32_si128(static_cast<uint16_t>(step));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(inputs_cursor_ - 15), inputs_[kNewest]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(steps_cursor_ - 15), steps_[kNewest]);
        ++inputs_cursor_;
        ++steps_cursor_;
        return output;
    }

    static uint32_t horizontal_sum(__m256i sum8) {
        __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum8), _mm256_extracti128_si256(sum8, 1));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
    }

    // The horizontal sums of two stages' sums at once, in fewer
    // instructions than one after the other.
    static void horizontal_sums(__m256i a, __m256i b, uint32_t& sum_a, uint32_t& sum_b) {
        // Lanes a0 b0 a1 b1 | a4 b4 a5 b5 plus a2 b2 a3 b3 | a6 b6 a7 b7.
        const __m256i pairs = _mm256_add_epi32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
        __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        sums = _mm_add_epi32(sums, _mm_unpackhi_epi64(sums, sums));
        sum_a = static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
        sum_b = static_cast<uint32_t>(_mm_extract_epi32(sums, 1));
    }

private:
    // The newest register one entry on, with the low entry of entry (the
    // scalars' entry before they take the new one) in lane 14 and the zero
    // kept in lane 15.
    static __m256i below_newest(__m256i v, __m128i entry) {
        // Lanes 14 and 15 as one 32-bit lane: entry and a zero.
        const __m256i moved = stage_avx2::shift_in(v, _mm_setzero_si128());
        return _mm256_blend_epi32(moved, _mm256_broadcastd_epi32(entry), 0x80);
    }

    int16_t* inputs_cursor_;
    int16_t* steps_cursor_;
    const int32_t rounding_;
    const int32_t shift_;
    int32_t running_average_;
    // The newest tap: its saturated output, its step and its coefficient
    // (both in the low lane of a register, the other lanes zero), and the
    // coefficient as this sample's product takes it.
    int32_t newest_input_;
    __m128i newest_step_;
    __m128i newest_coefficient_;
    int32_t newest_coefficient_now_ = 0;
    __m256i inputs_[Registers];
    __m256i steps_[Registers];
    __m256i coefficients_[Registers];
};

template <int Registers, bool Magnitude>
void run_carried(FilterStageState& state, int32_t* values, int32_t count) {
    FilterStageState s = state;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, stage_rules::before_roll(s));
        CarriedTaps<Registers, Magnitude> stage(s);
        for (int32_t i = done; i < done + n; ++i) values[i] = stage.step(values[i]);
        stage.finish(s);
        stage_rules::roll_at_end(s);
        done += n;
    }
    state = s;
    _mm256_zeroupper();
}

template <int Registers, bool Magnitude>
void run_carried_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second, int32_t* second_values,
                      int32_t count) {
    FilterStageState a = first;
    FilterStageState b = second;
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, std::min(stage_rules::before_roll(a), stage_rules::before_roll(b)));
        CarriedTaps<Registers, Magnitude> stage_a(a);
        CarriedTaps<Registers, Magnitude> stage_b(b);
        for (int32_t i = done; i < done + n; ++i) {
            const int32_t value_a = first_values[i];
            const int32_t value_b = second_values[i];
            const __m256i sums_a = stage_a.older_sums(value_a);
            const __m256i sums_b = stage_b.older_sums(value_b);
            uint32_t older_a;
            uint32_t older_b;
            CarriedTaps<Registers, Magnitude>::horizontal_sums(sums_a, sums_b, older_a, older_b);
            first_values[i] = stage_a.finish_sample(value_a, older_a);
            second_values[i] = stage_b.finish_sample(value_b, older_b);
        }
        stage_a.finish(a);
        stage_b.finish(b);
        stage_rules::roll_at_end(a);
        stage_rules::roll_at_end(b);
        done += n;
    }
    first = a;
    second = b;
    _mm256_zeroupper();
}

template <int Registers>
void run_carried_by_rule(FilterStageState& s, int32_t* values, int32_t count) {
    if (s.magnitude_rule) return run_carried<Registers, true>(s, values, count);
    run_carried<Registers, false>(s, values, count);
}

template <int Registers>
void run_carried_pair_by_rule(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                              int32_t* second_values, int32_t count) {
    if (first.magnitude_rule != second.magnitude_rule) {
        run_carried_by_rule<Registers>(first, first_values, count);
        run_carried_by_rule<Registers>(second, second_values, count);
    } else if (first.magnitude_rule) {
        run_carried_pair<Registers, true>(first, first_values, second, second_values, count);
    } else {
        run_carried_pair<Registers, false>(first, first_values, second, second_values, count);
    }
}

// Orders up to 64 carry their taps (4 × 3 registers of the 16; a pair of
// stages only up to 32); longer ones step through memory.
void stage_run_avx2(FilterStageState& s, int32_t* values, int32_t count) {
    switch (s.order) {
        case 16: return run_carried_by_rule<1>(s, values, count);
        case 32: return run_carried_by_rule<2>(s, values, count);
        case 64: return run_carried_by_rule<4>(s, values, count);
        default: return stage_rules::run_steps<&stage_step_avx2>(s, values, count);
    }
}

void stage_run_pair_avx2(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                         int32_t* second_values, int32_t count) {
    if (first.order == second.order) {
        if (first.order == 16) return run_carried_pair_by_rule<1>(first, first_values, second, second_values, count);
        if (first.order == 32) return run_carried_pair_by_rule<2>(first, first_values, second, second_values, count);
    }
    if (first.order == second.order && first.order <= 64) {
        stage_run_avx2(first, first_values, count);
        stage_run_avx2(second, second_values, count);
        return;
    }
    stage_rules::run_step_pairs<&stage_step_avx2>(first, first_values, second, second_values, count);
}

}  // namespace

const decltype(&dot_adapt_scalar) dot_adapt_avx2_entry = &dot_adapt_avx2;
const StageStepFn stage_step_avx2_entry = &stage_step_avx2;
const StageRunFn stage_run_avx2_entry = &stage_run_avx2;
const StagePairRunFn stage_run_pair_avx2_entry = &stage_run_pair_avx2;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_avx2_entry = nullptr;
const StageStepFn stage_step_avx2_entry = nullptr;
const StageRunFn stage_run_avx2_entry = nullptr;
const StagePairRunFn stage_run_pair_avx2_entry = nullptr;
}  // namespace noxa_ape

#endif
