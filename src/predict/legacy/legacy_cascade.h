#pragma once
#include <cstdint>

#include "legacy_arith.h"

namespace noxa_ape::legacy {

// Two-stage sign-adaptive predictor run over the values of one frame by the
// later level 2000, 3000 and 4000 filters. Stage one predicts from the last
// two values and their difference; stage two extrapolates its own output.
// Files of versions 3700 to 3799 were written with a variant that treats zero
// as negative in stage one and lets stage two adapt on every value, so the
// variant is a template parameter and costs nothing per sample.
template <bool Variant3700>
class BasicCascade {
public:
    // s1 is the latest of three consecutive values, s3 the oldest.
    BasicCascade(int32_t s1, int32_t s2, int32_t s3)
        : d_(add(s1, mul(8, sub(s3, s2)))), e_(mul(2, sub(s1, s2))), a_(s1), b_(s2), j_(extrapolate(s1, s2)), c_(s1) {}

    int32_t step(int32_t v, int shift) {
        const uint32_t mix = static_cast<uint32_t>(mul(d_, wd_)) + static_cast<uint32_t>(mul(e_, we_)) +
                             static_cast<uint32_t>(mul(a_, wa_));
        const int32_t m = add(v, static_cast<int32_t>(mix) >> 11);
        adapt_stage_one(v);
        d_ = add(m, mul(8, sub(b_, a_)));
        e_ = mul(2, sub(m, a_));

        const int32_t u = add(m, sub(mul(j_, k_), mul(c_, l_)) >> shift);
        adapt_stage_two(m);
        j_ = extrapolate(u, c_);
        b_ = a_;
        a_ = m;
        c_ = u;
        return u;
    }

private:
    static bool positive(int32_t x) { return Variant3700 ? x > 0 : x >= 0; }

    void adapt_stage_one(int32_t v) {
        if (v == 0) return;
        const int32_t dir = v > 0 ? 1 : -1;
        wd_ = add(wd_, positive(d_) ? dir : -dir);
        we_ = add(we_, positive(e_) ? 4 * dir : -4 * dir);
        wa_ = add(wa_, positive(a_) ? 4 * dir : -4 * dir);
    }

    void adapt_stage_two(int32_t m) {
        if (Variant3700) {
            k_ = add(k_, (j_ ^ m) < 0 ? -2 : 2);
            l_ = add(l_, (c_ ^ m) < 0 ? 1 : -1);
            return;
        }
        if (m == 0) return;
        const int32_t dir = m > 0 ? 1 : -1;
        k_ = add(k_, j_ < 0 ? -2 * dir : 2 * dir);
        l_ = add(l_, c_ < 0 ? dir : -dir);
    }

    int32_t d_, e_, a_, b_;
    int32_t wd_ = 64, we_ = 115, wa_ = 64;
    int32_t j_, c_;
    int32_t k_ = 740, l_ = 0;
};

using Cascade = BasicCascade<false>;
using Cascade3700 = BasicCascade<true>;

// The closing step of the cascade users and of the 3600 band: a stage's
// output plus a leaky (31/32) copy of the previous sample.
inline int32_t leaky_sum(int32_t u, int32_t previous) { return add(u, decay31(previous)); }

}  // namespace noxa_ape::legacy
