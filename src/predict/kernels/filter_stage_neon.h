#pragma once
// The NEON parts of the stage kernels, shared by the NEON translation units
// (include only in translation units compiled with NEON). Internal linkage
// throughout, as in filter_stage_rules.h: on 32-bit ARM only these files are
// built for NEON, and an out-of-line copy of a shared inline function could
// reach the portable code through the linker.
#include <arm_neon.h>

#include <cstdint>

#include "predict/filter_stage_rules.h"

namespace noxa_ape {
namespace stage_neon {

// Sixteen entries as two registers, low then high.
struct Taps16 {
    int16x8_t low;
    int16x8_t high;
};

static inline Taps16 load16(const int16_t* p) { return Taps16{vld1q_s16(p), vld1q_s16(p + 8)}; }

static inline void store16(int16_t* p, const Taps16& v) {
    vst1q_s16(p, v.low);
    vst1q_s16(p + 8, v.high);
}

// The sixteen entries one lane on (lane i takes lane i + 1) with newest in
// lane 15.
static inline Taps16 shift_in(const Taps16& v, int16_t newest) {
    return Taps16{vextq_s16(v.low, v.high, 1), vextq_s16(v.high, vdupq_n_s16(newest), 1)};
}

// The four lanes' sum modulo 2^32.
static inline uint32_t lane_sum(int32x4_t v) {
    const uint32x4_t u = vreinterpretq_u32_s32(v);
#if defined(__aarch64__)
    return vaddvq_u32(u);
#else
    uint32x2_t pair = vadd_u32(vget_low_u32(u), vget_high_u32(u));
    pair = vpadd_u32(pair, pair);
    return vget_lane_u32(pair, 0);
#endif
}

// The lane sums of two stages' sums, in fewer steps than one after the other.
static inline void lane_sums(int32x4_t a, int32x4_t b, uint32_t& sum_a, uint32_t& sum_b) {
    const uint32x4_t ua = vreinterpretq_u32_s32(a);
    const uint32x4_t ub = vreinterpretq_u32_s32(b);
#if defined(__aarch64__)
    const uint32x4_t pairs = vpaddq_u32(ua, ub);  // a01 a23 b01 b23
    const uint32x2_t sums = vpadd_u32(vget_low_u32(pairs), vget_high_u32(pairs));
#else
    const uint32x2_t sums = vpadd_u32(vadd_u32(vget_low_u32(ua), vget_high_u32(ua)),
                                      vadd_u32(vget_low_u32(ub), vget_high_u32(ub)));
#endif
    sum_a = vget_lane_u32(sums, 0);
    sum_b = vget_lane_u32(sums, 1);
}

// acc + the widened products of x and c, eight lanes into four: each 16 ×
// 16-bit product widens into a 32-bit lane (smlal / vmlal.s16), so nothing
// can overflow before the modulo-2^32 lane sums, and integer vector adds wrap.
static inline int32x4_t multiply_add8(int32x4_t acc, int16x8_t x, int16x8_t c) {
    acc = vmlal_s16(acc, vget_low_s16(x), vget_low_s16(c));
#if defined(__aarch64__)
    return vmlal_high_s16(acc, x, c);
#else
    return vmlal_s16(acc, vget_high_s16(x), vget_high_s16(c));
#endif
}

// The widened products of x and c, as multiply_add8 onto zero.
static inline int32x4_t multiply8(int16x8_t x, int16x8_t c) {
    const int32x4_t low = vmull_s16(vget_low_s16(x), vget_low_s16(c));
#if defined(__aarch64__)
    return vmlal_high_s16(low, x, c);
#else
    return vmlal_s16(low, vget_high_s16(x), vget_high_s16(c));
#endif
}

// The halvings of the steps window after a sample: with lane 15 of sixteen
// entries the sample's own step, the steps 1, 2 and 8 places before it
// (magnitude rule) or 4 and 8 (sign rule) are halved. A lane shift by −1 is
// an arithmetic shift right by one, so each register takes one instruction,
// whatever its lanes.
struct StepHalvings {
    int16x8_t low;   // lanes 0 … 7: lane 7, 8 places back
    int16x8_t high;  // lanes 8 … 15

    explicit StepHalvings(bool magnitude_rule)
        : low(vsetq_lane_s16(-1, vdupq_n_s16(0), 7)),
          high(magnitude_rule ? vsetq_lane_s16(-1, vsetq_lane_s16(-1, vdupq_n_s16(0), 5), 6)
                              : vsetq_lane_s16(-1, vdupq_n_s16(0), 3)) {}

    Taps16 apply(const Taps16& steps) const { return Taps16{vshlq_s16(steps.low, low), vshlq_s16(steps.high, high)}; }
};

}  // namespace stage_neon
}  // namespace noxa_ape
