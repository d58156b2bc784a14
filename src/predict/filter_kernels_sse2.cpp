#include "filter_kernel_tiers.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "filter_stage_rules.h"

namespace noxa_ape {
namespace {

// One pass over the taps: each coefficient vector is loaded once, feeds the
// multiply-add and is then updated and stored. pmaddwd adds adjacent product
// pairs with wrap-around (only −32768 × −32768 twice can overflow), and paddd
// wraps, so the result equals the scalar modulo-2^32 sum.
//
// The update multiplies the steps by the direction's sign (pmullw keeps the
// low 16 bits, which is the wrapped negation for −1) instead of branching:
// the sign follows the audio and a branch on it would mispredict about every
// other sample, throwing away the work already started on the taps.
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
    sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(x0, c0));
    sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(x1, c1));
    _mm_store_si128(c, _mm_add_epi16(c0, _mm_mullo_epi16(a0, signs)));
    _mm_store_si128(c + 1, _mm_add_epi16(c1, _mm_mullo_epi16(a1, signs)));
}

inline uint32_t horizontal_sum(__m128i sum) {
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

int32_t dot_adapt_sse2(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                       int32_t direction) {
    const int16_t sign = static_cast<int16_t>((direction > 0) - (direction < 0));
    const __m128i signs = _mm_set1_epi16(sign);
    __m128i sum0 = _mm_setzero_si128();
    __m128i sum1 = _mm_setzero_si128();
    int32_t j = 0;
    for (; j + 16 <= order; j += 16) taps16(inputs + j, adapt + j, coefficients + j, signs, sum0, sum1);
    return static_cast<int32_t>(horizontal_sum(_mm_add_epi32(sum0, sum1)) +
                                dot_adapt_tail(inputs, adapt, coefficients, j, order, sign));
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
    for (int32_t j = 0; j < older; j += 16) taps16(inputs + j, steps + j, coefficients + j, signs, sum0, sum1);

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

void stage_run_sse2(FilterStageState& s, int32_t* values, int32_t count) {
    stage_rules::run_steps<&stage_step_sse2>(s, values, count);
}

void stage_run_pair_sse2(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                         int32_t* second_values, int32_t count) {
    stage_rules::run_step_pairs<&stage_step_sse2>(first, first_values, second, second_values, count);
}

}  // namespace

const decltype(&dot_adapt_scalar) dot_adapt_sse2_entry = &dot_adapt_sse2;
const StageStepFn stage_step_sse2_entry = &stage_step_sse2;
const StageRunFn stage_run_sse2_entry = &stage_run_sse2;
const StagePairRunFn stage_run_pair_sse2_entry = &stage_run_pair_sse2;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_sse2_entry = nullptr;
const StageStepFn stage_step_sse2_entry = nullptr;
const StageRunFn stage_run_sse2_entry = nullptr;
const StagePairRunFn stage_run_pair_sse2_entry = nullptr;
}  // namespace noxa_ape

#endif
