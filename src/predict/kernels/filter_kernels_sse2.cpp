#include "filter_kernel_tiers.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstddef>

#include "predict/filter_stage_rules.h"

namespace noxa_ape {
namespace {

// One pass over the taps: each coefficient vector is loaded once, feeds the
// multiply-add and is then updated and stored (compressing, AdaptFirst: it is
// updated first and the updated one feeds the multiply-add). pmaddwd adds adjacent product
// pairs with wrap-around (only −32768 × −32768 twice can overflow), and paddd
// wraps, so the result equals the scalar modulo-2^32 sum.
//
// The update multiplies the steps by the direction's sign (pmullw keeps the
// low 16 bits, which is the wrapped negation for −1) instead of branching:
// the sign follows the audio and a branch on it would mispredict about every
// other sample, throwing away the work already started on the taps.
template <bool AdaptFirst>
inline void taps16(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, __m128i signs, __m128i& sum0,
                   __m128i& sum1) {
    __m128i* c = reinterpret_cast<__m128i*>(coefficients);
    __m128i c0 = _mm_load_si128(c);
    __m128i c1 = _mm_load_si128(c + 1);
    // Keeps the coefficients in registers: left alone, the compiler reads
    // them from memory twice (for the multiply-add and for the update),
    // and loads are what this loop is short of.
    __asm__("" : "+x"(c0), "+x"(c1));
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + 8));
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adapt));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adapt + 8));
    const __m128i after0 = _mm_add_epi16(c0, _mm_mullo_epi16(a0, signs));
    const __m128i after1 = _mm_add_epi16(c1, _mm_mullo_epi16(a1, signs));
    sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(x0, AdaptFirst ? after0 : c0));
    sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(x1, AdaptFirst ? after1 : c1));
    _mm_store_si128(c, after0);
    _mm_store_si128(c + 1, after1);
}

inline uint32_t horizontal_sum(__m128i sum) {
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

// One pass over the taps for either direction (AdaptFirst: compressing).
template <bool AdaptFirst>
int32_t taps_sse2(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                  int32_t direction) {
    const int16_t sign = static_cast<int16_t>((direction > 0) - (direction < 0));
    const __m128i signs = _mm_set1_epi16(sign);
    __m128i sum0 = _mm_setzero_si128();
    __m128i sum1 = _mm_setzero_si128();
    int32_t j = 0;
    for (; j + 16 <= order; j += 16) {
        taps16<AdaptFirst>(inputs + j, adapt + j, coefficients + j, signs, sum0, sum1);
    }
    return static_cast<int32_t>(horizontal_sum(_mm_add_epi32(sum0, sum1)) +
                                taps_tail<AdaptFirst>(inputs, adapt, coefficients, j, order, sign));
}

int32_t dot_adapt_sse2(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                       int32_t direction) {
    return taps_sse2<false>(inputs, adapt, coefficients, order, direction);
}

int32_t adapt_dot_sse2(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                       int32_t direction) {
    return taps_sse2<true>(inputs, adapt, coefficients, order, direction);
}

NOXA_APE_INLINE_STEP int32_t compress_step_sse2(FilterStageState& s, int32_t output) {
    return stage_rules::compress_step_through(s, output, &adapt_dot_sse2);
}

void compress_run_sse2(FilterStageState& s, int32_t* values, int32_t count) {
    stage_rules::run_steps<&compress_step_sse2>(s, values, count);
}

void compress_run_pair_sse2(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                            int32_t* second_values, int32_t count) {
    stage_rules::run_step_pairs<&compress_step_sse2>(first, first_values, second, second_values, count);
}

// The lanes of a where mask is clear and of b where it is set.
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_andnot_si128(mask, a), _mm_and_si128(mask, b));
}

// One sample of a stage, with the newest sixteen taps of both histories
// loaded and written back whole as stage_step_avx2 does (see there for why),
// in two halves of eight.
NOXA_APE_INLINE_STEP int32_t stage_step_sse2(FilterStageState& s, int32_t value) {
    using namespace stage_rules;
    const int32_t order = s.order;
    const int32_t older = order - 16;
    int16_t* const coefficients = s.coefficients;
    const __m128i signs = _mm_set1_epi16(static_cast<int16_t>(direction_of(value)));
    int16_t* const input_cursor = s.inputs;
    int16_t* const step_cursor = steps_cursor(s);
    const int16_t* const inputs = input_cursor - order;
    const int16_t* const steps = step_cursor - order;

    __m128i sum0 = _mm_setzero_si128();
    __m128i sum1 = _mm_setzero_si128();
    for (int32_t j = 0; j < older; j += 16) taps16<false>(inputs + j, steps + j, coefficients + j, signs, sum0, sum1);

    const __m128i inputs_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input_cursor - 16));
    const __m128i inputs_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input_cursor - 8));
    const __m128i steps_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step_cursor - 16));
    const __m128i steps_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step_cursor - 8));
    __m128i* const c = reinterpret_cast<__m128i*>(coefficients + older);
    __m128i c0 = _mm_load_si128(c);
    __m128i c1 = _mm_load_si128(c + 1);
    __asm__("" : "+x"(c0), "+x"(c1));
    sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(inputs_low, c0));
    sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(inputs_high, c1));
    _mm_store_si128(c, _mm_add_epi16(c0, _mm_mullo_epi16(steps_low, signs)));
    _mm_store_si128(c + 1, _mm_add_epi16(c1, _mm_mullo_epi16(steps_high, signs)));

    const int32_t output = stage_output(s, value, static_cast<int32_t>(horizontal_sum(_mm_add_epi32(sum0, sum1))));
    const int32_t step = record_step(s, output);

    // One entry on across both halves, the new entry into the last lane,
    // then the halvings (lane i of the upper half is 7 − i places back).
    const __m128i next_inputs_low = _mm_or_si128(_mm_srli_si128(inputs_low, 2), _mm_slli_si128(inputs_high, 14));
    const __m128i next_inputs_high = _mm_insert_epi16(_mm_srli_si128(inputs_high, 2), saturated(output), 7);
    const __m128i moved_low = _mm_or_si128(_mm_srli_si128(steps_low, 2), _mm_slli_si128(steps_high, 14));
    const __m128i moved_high = _mm_insert_epi16(_mm_srli_si128(steps_high, 2), step, 7);
    const __m128i halve_low = _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1);
    const __m128i halve_high = s.magnitude_rule ? _mm_setr_epi16(0, 0, 0, 0, 0, -1, -1, 0)
                                                : _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(input_cursor - 15), next_inputs_low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(input_cursor - 7), next_inputs_high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(step_cursor - 15),
                     select(halve_low, moved_low, _mm_srai_epi16(moved_low, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(step_cursor - 7),
                     select(halve_high, moved_high, _mm_srai_epi16(moved_high, 1)));
    advance(s);
    return output;
}

#if defined(__x86_64__)
// A short stage between two rolls with all its taps in registers, as
// CarriedTaps of filter_kernels_avx2.cpp does with AVX2 (see there): eight
// taps per register, Registers × 3 registers (16 of them at 32 taps, which
// x86-64 has; 32-bit x86 has 8 and keeps stepping through memory), and the
// newest tap in scalars with a zero in its lane. SSE2 has neither vpsignw
// nor a byte shift across two registers, so the update multiplies the steps
// by the direction as taps16 does, and a register moves one entry on with
// two shifts and an or.
template <int Registers, bool Magnitude>
class CarriedTapsSse2 final {
    static constexpr std::ptrdiff_t kLane = 8;
    static constexpr std::ptrdiff_t kTaps = kLane * Registers;
    static constexpr int kNewest = Registers - 1;

public:
    explicit CarriedTapsSse2(const FilterStageState& s)
        : inputs_cursor_(s.inputs),
          steps_cursor_(stage_rules::steps_cursor(s)),
          rounding_(s.rounding),
          shift_(s.shift),
          running_average_(s.running_average),
          newest_input_(s.inputs[-1]),
          newest_step_(steps_cursor_[-1]),
          newest_coefficient_(s.coefficients[kTaps - 1]) {
        const int16_t* inputs = inputs_cursor_ - kTaps;
        const int16_t* steps = steps_cursor_ - kTaps;
        for (int k = 0; k < Registers; ++k) {
            inputs_[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + kLane * k));
            steps_[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + kLane * k));
            coefficients_[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(s.coefficients + kLane * k));
        }
        const __m128i older = _mm_setr_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
        inputs_[kNewest] = _mm_and_si128(inputs_[kNewest], older);
        steps_[kNewest] = _mm_and_si128(steps_[kNewest], older);
    }

    CarriedTapsSse2(const CarriedTapsSse2&) = delete;
    CarriedTapsSse2& operator=(const CarriedTapsSse2&) = delete;
    ~CarriedTapsSse2() = default;

    // Writes back what the run changed: the coefficients, the newest entries
    // of both histories, the running average and the cursor.
    void finish(FilterStageState& s) const {
        for (int k = 0; k < Registers; ++k) {
            _mm_store_si128(reinterpret_cast<__m128i*>(s.coefficients + kLane * k), coefficients_[k]);
        }
        s.coefficients[kTaps - 1] = static_cast<int16_t>(newest_coefficient_);
        inputs_cursor_[-1] = static_cast<int16_t>(newest_input_);
        steps_cursor_[-1] = static_cast<int16_t>(newest_step_);
        s.inputs = inputs_cursor_;
        s.running_average = running_average_;
    }

    // One sample, leaving the cursor one on; the caller rolls at the end.
    int32_t step(int32_t value) {
        using namespace stage_rules;
        const int32_t direction = direction_of(value);
        const __m128i signs = _mm_set1_epi16(static_cast<int16_t>(direction));
        __m128i sum = _mm_madd_epi16(inputs_[0], coefficients_[0]);
        for (int k = 1; k < Registers; ++k) sum = _mm_add_epi32(sum, _mm_madd_epi16(inputs_[k], coefficients_[k]));
        for (int k = 0; k < Registers; ++k) {
            coefficients_[k] = _mm_add_epi16(coefficients_[k], _mm_mullo_epi16(steps_[k], signs));
        }
        // The registers' part and the rounding first, the newest tap last:
        // only its product waits for the output before.
        const uint32_t dot = horizontal_sum(sum) + static_cast<uint32_t>(rounding_) +
                             static_cast<uint32_t>(newest_coefficient_ * newest_input_);
        // The coefficient wraps around at 16 bits like those in the registers.
        newest_coefficient_ = static_cast<int16_t>(static_cast<uint16_t>(newest_coefficient_) +
                                                   static_cast<uint16_t>(direction * newest_step_));
        const int32_t output = wrapping_add(value, static_cast<int32_t>(dot) >> shift_);
        const int32_t step = Magnitude ? magnitude_rule_step(running_average_, output) : sign_rule_step(output);
        // Every register one entry on; the newest takes the scalars' entry
        // in lane 6, below the zero of their lane.
        for (int k = 0; k + 1 < Registers; ++k) {
            inputs_[k] = _mm_or_si128(_mm_srli_si128(inputs_[k], 2), _mm_slli_si128(inputs_[k + 1], 14));
            steps_[k] = _mm_or_si128(_mm_srli_si128(steps_[k], 2), _mm_slli_si128(steps_[k + 1], 14));
        }
        inputs_[kNewest] = _mm_insert_epi16(_mm_srli_si128(inputs_[kNewest], 2), newest_input_, 6);
        const __m128i moved_steps = _mm_insert_epi16(_mm_srli_si128(steps_[kNewest], 2), newest_step_, 6);
        // Halvings 1, 2 and 8 or 4 and 8 places back: lane i of the newest
        // register is 7 − i places back, and at 16 taps the one 8 back is
        // the top lane of the register before it.
        const __m128i halve = Magnitude ? _mm_setr_epi16(0, 0, 0, 0, 0, -1, -1, 0)
                                        : _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, 0);
        steps_[kNewest] = select(halve, moved_steps, _mm_srai_epi16(moved_steps, 1));
        const __m128i eighth = _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1);
        steps_[kNewest - 1] = select(eighth, steps_[kNewest - 1], _mm_srai_epi16(steps_[kNewest - 1], 1));
        newest_input_ = saturated(output);
        newest_step_ = step;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(inputs_cursor_ - 15), inputs_[kNewest - 1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(inputs_cursor_ - 7), inputs_[kNewest]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(steps_cursor_ - 15), steps_[kNewest - 1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(steps_cursor_ - 7), steps_[kNewest]);
        ++inputs_cursor_;
        ++steps_cursor_;
        return output;
    }

private:
    int16_t* inputs_cursor_;
    int16_t* steps_cursor_;
    const int32_t rounding_;
    const int32_t shift_;
    int32_t running_average_;
    // The newest tap: its saturated output, step and coefficient.
    int32_t newest_input_;
    int32_t newest_step_;
    int32_t newest_coefficient_;
    __m128i inputs_[Registers];
    __m128i steps_[Registers];
    __m128i coefficients_[Registers];
};

template <int Registers, bool Magnitude>
void run_carried(FilterStageState& state, int32_t* values, int32_t count) {
    FilterStageState s = state;
    stage_rules::for_each_piece_between_rolls(s, count, [&](int32_t done, int32_t n) NOXA_APE_INLINE_LAMBDA {
        CarriedTapsSse2<Registers, Magnitude> stage(s);
        for (int32_t i = done; i < done + n; ++i) values[i] = stage.step(values[i]);
        stage.finish(s);
        stage_rules::roll_at_end(s);
    });
    state = s;
}

template <int Registers>
void run_carried_by_rule(FilterStageState& s, int32_t* values, int32_t count) {
    if (s.magnitude_rule) return run_carried<Registers, true>(s, values, count);
    run_carried<Registers, false>(s, values, count);
}

void stage_run_sse2(FilterStageState& s, int32_t* values, int32_t count) {
    switch (s.order) {
        case 16: return run_carried_by_rule<2>(s, values, count);
        case 32: return run_carried_by_rule<4>(s, values, count);
        default: return stage_rules::run_steps<&stage_step_sse2>(s, values, count);
    }
}

// A pair of carried stages would need twice the registers there are, so
// the pairs of orders that carry run one stage after the other.
void stage_run_pair_sse2(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                         int32_t* second_values, int32_t count) {
    if (first.order == second.order && (first.order == 16 || first.order == 32)) {
        stage_run_sse2(first, first_values, count);
        stage_run_sse2(second, second_values, count);
        return;
    }
    stage_rules::run_step_pairs<&stage_step_sse2>(first, first_values, second, second_values, count);
}
#else
void stage_run_sse2(FilterStageState& s, int32_t* values, int32_t count) {
    stage_rules::run_steps<&stage_step_sse2>(s, values, count);
}

void stage_run_pair_sse2(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                         int32_t* second_values, int32_t count) {
    stage_rules::run_step_pairs<&stage_step_sse2>(first, first_values, second, second_values, count);
}
#endif

}  // namespace

const decltype(&dot_adapt_scalar) dot_adapt_sse2_entry = &dot_adapt_sse2;
const decltype(&dot_adapt_scalar) adapt_dot_sse2_entry = &adapt_dot_sse2;
const StageRunFn compress_run_sse2_entry = &compress_run_sse2;
const StagePairRunFn compress_run_pair_sse2_entry = &compress_run_pair_sse2;
const StageStepFn stage_step_sse2_entry = &stage_step_sse2;
const StageRunFn stage_run_sse2_entry = &stage_run_sse2;
const StagePairRunFn stage_run_pair_sse2_entry = &stage_run_pair_sse2;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_sse2_entry = nullptr;
const decltype(&dot_adapt_scalar) adapt_dot_sse2_entry = nullptr;
const StageRunFn compress_run_sse2_entry = nullptr;
const StagePairRunFn compress_run_pair_sse2_entry = nullptr;
const StageStepFn stage_step_sse2_entry = nullptr;
const StageRunFn stage_run_sse2_entry = nullptr;
const StagePairRunFn stage_run_pair_sse2_entry = nullptr;
}  // namespace noxa_ape

#endif
