#include "predictor_encoder.h"

#include <algorithm>

#include "predict/wrapping_arithmetic.h"

namespace noxa_ape {

PredictorEncoder::PredictorEncoder(int32_t level, int32_t version, KernelTier tier) : stages_(level, version, tier) {
    flush();
}

void PredictorEncoder::flush() {
    stages_.flush();
    const int32_t initial_a[4] = {360, 317, -109, 98};
    std::copy(initial_a, initial_a + 4, weights_a_);
    std::fill(weights_b_, weights_b_ + 5, 0);
    std::fill(outputs_, outputs_ + 4, 0);
    std::fill(b_terms_, b_terms_ + 5, 0);
    last_b_ = 0;
    last_sample_ = 0;
}

void PredictorEncoder::unpredict_run(const int32_t* samples, const int32_t* b, int32_t* filtered, int32_t count) {
    // The state in locals for the run, so that it stays in registers.
    int32_t wa[4], wb[5], o[4], t[5];
    std::copy(weights_a_, weights_a_ + 4, wa);
    std::copy(weights_b_, weights_b_ + 5, wb);
    std::copy(outputs_, outputs_ + 4, o);
    std::copy(b_terms_, b_terms_ + 5, t);
    int32_t last_b = last_b_;
    int32_t last_sample = last_sample_;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t companion = b != nullptr ? b[i] : 0;
        t[4] = t[3];
        t[3] = t[2];
        t[2] = t[1];
        t[1] = t[0];
        t[0] = wrap_sub(companion, decay31(last_b));
        last_b = companion;
        // The inputs of both sides: the newest term, then first differences.
        const int32_t in_a[4] = {o[0], wrap_sub(o[0], o[1]), wrap_sub(o[1], o[2]), wrap_sub(o[2], o[3])};
        const int32_t in_b[5] = {t[0], wrap_sub(t[0], t[1]), wrap_sub(t[1], t[2]), wrap_sub(t[2], t[3]),
                                 wrap_sub(t[3], t[4])};
        int32_t sum_a = 0;
        int32_t sum_b = 0;
        for (int k = 0; k < 4; ++k) sum_a = wrap_add(sum_a, wrap_mul(in_a[k], wa[k]));
        for (int k = 0; k < 5; ++k) sum_b = wrap_add(sum_b, wrap_mul(in_b[k], wb[k]));
        const int32_t prediction = wrap_add(sum_a, sum_b >> 1) >> 10;
        const int32_t out = wrap_sub(samples[i], decay31(last_sample));
        last_sample = samples[i];
        const int32_t value = wrap_sub(out, prediction);
        // A positive value moves each weight toward the sign of its input,
        // a negative one away from it: the decoder's rule with its negated
        // signs, scaled by the value's sign instead of branching on it.
        const int32_t direction = static_cast<int32_t>(value > 0) - static_cast<int32_t>(value < 0);
        for (int k = 0; k < 4; ++k) wa[k] = wrap_sub(wa[k], negated_sign(in_a[k]) * direction);
        for (int k = 0; k < 5; ++k) wb[k] = wrap_sub(wb[k], negated_sign(in_b[k]) * direction);
        o[3] = o[2];
        o[2] = o[1];
        o[1] = o[0];
        o[0] = out;
        filtered[i] = value;
    }
    std::copy(wa, wa + 4, weights_a_);
    std::copy(wb, wb + 5, weights_b_);
    std::copy(o, o + 4, outputs_);
    std::copy(t, t + 5, b_terms_);
    last_b_ = last_b;
    last_sample_ = last_sample;
}

}  // namespace noxa_ape
