/*
 * Computes the dot product and coefficient update in blocks of sixteen taps, either alone, for a
 * caller that keeps the histories itself, or as part of a whole sample that also produces the
 * output and moves the cursor. Both forms split the blocks between two sums and join them at the
 * end. Callers reach them through the entry pointers, which are null when the unit is compiled
 * without AVX2.
 */
#include "filter_kernel_tiers.h"

#if defined(__AVX2__)
#include <immintrin.h>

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
    // At most one block of sixteen is left: order 48 takes one pass above and this block, while
    // order 40 skips it and leaves eight taps to the tail.
    if (j + 16 <= order) {
        taps16(inputs + j, adapt + j, coefficients + j, signs, sum0);
        j += 16;
    }
    const __m256i sum8 = _mm256_add_epi32(sum0, sum1);
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum8), _mm256_extracti128_si256(sum8, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    // Added as unsigned so that overflow wraps modulo 2^32.
    const int32_t result = static_cast<int32_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) +
                                                dot_adapt_tail(inputs, adapt, coefficients, j, order, sign));
    // Dirty upper register halves would slow down SSE code run between calls.
    _mm256_zeroupper();
    return result;
}

int32_t stage_step_avx2(FilterStageState& s, int32_t value) {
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
    // With order a multiple of 16, at most one block remains: order 256 gives older = 240, seven
    // passes reach 224, and this covers 224 to 239.
    if (j < older) taps16(inputs + j, steps + j, coefficients + j, signs, sum0);
    const int32_t output = finish_stage_step(s, value, signs, _mm256_add_epi32(sum0, sum1));
    _mm256_zeroupper();
    // Comes last because it moves the cursor and may roll the histories.
    stage_rules::advance(s);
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
}  // namespace noxa_ape

#endif
