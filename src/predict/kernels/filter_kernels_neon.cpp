#include "filter_kernel_tiers.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>

namespace noxa_ape {
namespace {

// Eight taps of one register: the dot product widens each 16 × 16-bit
// product into 32-bit lanes (smlal / vmlal.s16), so unlike a pairwise
// multiply-add nothing can overflow before the modulo-2^32 lane sums, and
// integer vector adds wrap. The update multiplies the steps by the sign of
// the direction (the low 16 bits of −step for −1, nothing for 0) instead of
// branching on it: the sign follows the audio and a branch would mispredict.
inline void taps8(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int16x8_t signs, int32x4_t& low,
                  int32x4_t& high) {
    const int16x8_t c = vld1q_s16(coefficients);
    const int16x8_t x = vld1q_s16(inputs);
    const int16x8_t a = vld1q_s16(adapt);
    low = vmlal_s16(low, vget_low_s16(x), vget_low_s16(c));
#if defined(__aarch64__)
    high = vmlal_high_s16(high, x, c);
#else
    high = vmlal_s16(high, vget_high_s16(x), vget_high_s16(c));
#endif
    vst1q_s16(coefficients, vmlaq_s16(c, a, signs));
}

// Sixteen taps per loop step into four accumulators, so that consecutive
// multiply-accumulates do not wait for each other; an order that is an odd
// multiple of 8 ends with one more register of taps. NEON loads need no
// alignment, so inputs at any address are fine.
int32_t dot_adapt_neon(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                       int32_t direction) {
    const int16_t sign = static_cast<int16_t>((direction > 0) - (direction < 0));
    const int16x8_t signs = vdupq_n_s16(sign);
    int32x4_t sum0 = vdupq_n_s32(0);
    int32x4_t sum1 = vdupq_n_s32(0);
    int32x4_t sum2 = vdupq_n_s32(0);
    int32x4_t sum3 = vdupq_n_s32(0);
    int32_t j = 0;
    for (; j + 16 <= order; j += 16) {
        taps8(inputs + j, adapt + j, coefficients + j, signs, sum0, sum1);
        taps8(inputs + j + 8, adapt + j + 8, coefficients + j + 8, signs, sum2, sum3);
    }
    if (j + 8 <= order) {
        taps8(inputs + j, adapt + j, coefficients + j, signs, sum0, sum1);
        j += 8;
    }
    const uint32x4_t sum = vreinterpretq_u32_s32(vaddq_s32(vaddq_s32(sum0, sum1), vaddq_s32(sum2, sum3)));
#if defined(__aarch64__)
    const uint32_t lanes = vaddvq_u32(sum);
#else
    uint32x2_t pair = vadd_u32(vget_low_u32(sum), vget_high_u32(sum));
    pair = vpadd_u32(pair, pair);
    const uint32_t lanes = vget_lane_u32(pair, 0);
#endif
    return static_cast<int32_t>(lanes + dot_adapt_tail(inputs, adapt, coefficients, j, order, sign));
}

}  // namespace

const decltype(&dot_adapt_scalar) dot_adapt_neon_entry = &dot_adapt_neon;

}  // namespace noxa_ape

#elif defined(__aarch64__) || defined(__arm__)

// A 32-bit ARM build whose compiler was not told about NEON (no -mfpu=neon
// for this file) has no NEON tier; the table then keeps the scalar kernel.
namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_neon_entry = nullptr;
}

#endif
