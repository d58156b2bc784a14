#include "filter_kernel_tiers.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace noxa_ape {
namespace {

// Sixteen taps per register. Coefficients use unaligned moves: on 32-byte
// aligned arrays they cost the same as aligned ones, and arrays that are only
// 16-byte aligned stay safe. The loop runs 32 taps per step with two
// accumulators; an order that is an odd multiple of 16 ends with one more
// register of taps.
template <int Direction>
inline void step16(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients,
                   __m256i& sum) {
    __m256i* c = reinterpret_cast<__m256i*>(coefficients);
    __m256i cv = _mm256_loadu_si256(c);
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(x, cv));
    if (Direction != 0) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(adapt));
        cv = Direction > 0 ? _mm256_add_epi16(cv, a) : _mm256_sub_epi16(cv, a);
        _mm256_storeu_si256(c, cv);
    }
}

template <int Direction>
int32_t dot_adapt_avx2(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients,
                       int32_t order) {
    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = _mm256_setzero_si256();
    int32_t j = 0;
    for (; j + 32 <= order; j += 32) {
        step16<Direction>(inputs + j, adapt + j, coefficients + j, sum0);
        step16<Direction>(inputs + j + 16, adapt + j + 16, coefficients + j + 16, sum1);
    }
    if (j < order) step16<Direction>(inputs + j, adapt + j, coefficients + j, sum0);
    const __m256i sum8 = _mm256_add_epi32(sum0, sum1);
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum8), _mm256_extracti128_si256(sum8, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}

int32_t dot_adapt_avx2_dispatch(const int16_t* inputs, const int16_t* adapt,
                                int16_t* coefficients, int32_t order, int32_t direction) {
    int32_t result;
    if (direction > 0) {
        result = dot_adapt_avx2<1>(inputs, adapt, coefficients, order);
    } else if (direction < 0) {
        result = dot_adapt_avx2<-1>(inputs, adapt, coefficients, order);
    } else {
        result = dot_adapt_avx2<0>(inputs, adapt, coefficients, order);
    }
    // Leaving the upper register halves dirty would slow down SSE code that
    // runs between calls.
    _mm256_zeroupper();
    return result;
}

}  // namespace

const decltype(&dot_adapt_scalar) dot_adapt_avx2_entry = &dot_adapt_avx2_dispatch;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_avx2_entry = nullptr;
}

#endif
