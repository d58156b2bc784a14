#include "filter_kernel_tiers.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include "filter_stage_rules.h"

namespace noxa_ape {
namespace {

// Sixteen taps per register, 32 per loop step with two accumulators; an order
// that is an odd multiple of 16 ends with one more register of taps.
// Coefficients use unaligned moves: on 32-byte aligned arrays they cost the
// same as aligned ones, and arrays that are only 16-byte aligned stay safe.
// vpsignw applies the direction (negate, keep or zero the steps) without a
// data-dependent branch.
inline void taps16(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients,
                   __m256i signs, __m256i& sum) {
    __m256i* c = reinterpret_cast<__m256i*>(coefficients);
    __m256i cv = _mm256_loadu_si256(c);
    // Keeps the coefficients in a register: left alone, the compiler reads
    // them from memory twice (once for the multiply-add, once for the
    // update), and loads are what this loop is short of.
    __asm__("" : "+x"(cv));
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(adapt));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(x, cv));
    _mm256_storeu_si256(c, _mm256_add_epi16(cv, _mm256_sign_epi16(a, signs)));
}

int32_t dot_adapt_avx2(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients,
                       int32_t order, int32_t direction) {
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

// The sixteen entries one lane on (lane i takes lane i + 1) with the low
// entry of newest in lane 15.
inline __m256i shift_in(__m256i v, __m128i newest) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, _mm256_castsi128_si256(newest), 0x21), v, 2);
}

// One sample of a stage. Each output enters the inputs history that the next
// sample reads at once, and each step the steps history, read just as soon.
// Written there as single entries, they would meet a wide load that covers
// several recent narrow stores: the store queue cannot serve such a load, so
// it waits until those stores reach the cache, which chains every sample to
// the retirement of the one before and costs more than the arithmetic of a
// short filter.
//
// So the newest sixteen taps of both histories, loaded as one register each
// for the dot product and the update, are written back whole: shifted one
// entry on, with the new output (or step) in the last lane, to the sixteen
// entries ending at the cursor. The next sample's load of its newest sixteen
// taps is then exactly that store, which the store queue serves. The older
// taps are at least two samples old when read, and the step halvings happen
// in the register before it is stored. The histories hold the same entries
// as if written one by one.
int32_t stage_step_avx2(FilterStageState& s, int32_t value) {
    using namespace stage_rules;
    const int32_t order = s.order;
    const int32_t older = order - 16;
    int16_t* const coefficients = s.coefficients;
    const __m256i signs = _mm256_set1_epi16(static_cast<int16_t>(direction_of(value)));
    int16_t* const input_cursor = s.inputs;
    int16_t* const step_cursor = steps_cursor(s);
    const int16_t* const inputs = input_cursor - order;
    const int16_t* const steps = step_cursor - order;

    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = _mm256_setzero_si256();
    int32_t j = 0;
    for (; j + 32 <= older; j += 32) {
        taps16(inputs + j, steps + j, coefficients + j, signs, sum0);
        taps16(inputs + j + 16, steps + j + 16, coefficients + j + 16, signs, sum1);
    }
    if (j < older) taps16(inputs + j, steps + j, coefficients + j, signs, sum0);

    const __m256i newest_inputs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input_cursor - 16));
    const __m256i newest_steps = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step_cursor - 16));
    __m256i* const c = reinterpret_cast<__m256i*>(coefficients + older);
    __m256i cv = _mm256_loadu_si256(c);
    __asm__("" : "+x"(cv));
    sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(newest_inputs, cv));
    _mm256_storeu_si256(c, _mm256_add_epi16(cv, _mm256_sign_epi16(newest_steps, signs)));

    const __m256i sum8 = _mm256_add_epi32(sum0, sum1);
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum8), _mm256_extracti128_si256(sum8, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    const int32_t output = stage_output(s, value, _mm_cvtsi128_si32(sum));
    const int32_t step = record_step(s, output);

    // Lane i of the stored registers is the entry 15 − i places before the
    // new cursor's: halvings at 1, 2 and 8 places back for the magnitude
    // rule, 4 and 8 for the sign rule.
    const __m256i halve = s.magnitude_rule
                              ? _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, -1, 0)
                              : _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, 0);
    const __m256i moved_steps = shift_in(newest_steps, _mm_cvtsi32_si128(step));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(input_cursor - 15),
                        shift_in(newest_inputs, _mm_cvtsi32_si128(saturated(output))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(step_cursor - 15),
                        _mm256_blendv_epi8(moved_steps, _mm256_srai_epi16(moved_steps, 1), halve));
    _mm256_zeroupper();
    advance(s);
    return output;
}

}  // namespace

const decltype(&dot_adapt_scalar) dot_adapt_avx2_entry = &dot_adapt_avx2;
const StageStepFn stage_step_avx2_entry = &stage_step_avx2;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_avx2_entry = nullptr;
const StageStepFn stage_step_avx2_entry = nullptr;
}

#endif
