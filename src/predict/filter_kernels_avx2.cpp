#include "filter_kernel_tiers.h"

#if defined(__AVX2__)
#include <immintrin.h>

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

}  // namespace

const decltype(&dot_adapt_scalar) dot_adapt_avx2_entry = &dot_adapt_avx2;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_avx2_entry = nullptr;
}

#endif
