#include "filter_kernel_tiers.h"

#if defined(__SSE2__)
#include <emmintrin.h>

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
int32_t dot_adapt_sse2(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients,
                       int32_t order, int32_t direction) {
    const int16_t sign = static_cast<int16_t>((direction > 0) - (direction < 0));
    const __m128i signs = _mm_set1_epi16(sign);
    __m128i sum0 = _mm_setzero_si128();
    __m128i sum1 = _mm_setzero_si128();
    int32_t j = 0;
    for (; j + 16 <= order; j += 16) {
        __m128i* c = reinterpret_cast<__m128i*>(coefficients + j);
        __m128i c0 = _mm_load_si128(c);
        __m128i c1 = _mm_load_si128(c + 1);
        // Keeps the coefficients in registers: left alone, the compiler reads
        // them from memory twice (for the multiply-add and for the update),
        // and loads are what this loop is short of.
        __asm__("" : "+x"(c0), "+x"(c1));
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + j));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + j + 8));
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adapt + j));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adapt + j + 8));
        sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(x0, c0));
        sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(x1, c1));
        _mm_store_si128(c, _mm_add_epi16(c0, _mm_mullo_epi16(a0, signs)));
        _mm_store_si128(c + 1, _mm_add_epi16(c1, _mm_mullo_epi16(a1, signs)));
    }
    __m128i sum = _mm_add_epi32(sum0, sum1);
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<int32_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) +
                                dot_adapt_tail(inputs, adapt, coefficients, j, order, sign));
}

}  // namespace

const decltype(&dot_adapt_scalar) dot_adapt_sse2_entry = &dot_adapt_sse2;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_sse2_entry = nullptr;
}

#endif
