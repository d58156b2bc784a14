#include "predictor_encoder.h"

#include "predict/wrapping_arithmetic.h"

#if defined(__GNUC__)
#define NOXA_APE_UNPREDICT_INLINE __attribute__((always_inline)) inline
#else
#define NOXA_APE_UNPREDICT_INLINE inline
#endif

namespace noxa_ape {

PredictorEncoder::PredictorEncoder(int32_t level, int32_t version, KernelTier tier) : stages_(level, version, tier) {
    flush();
}

void PredictorEncoder::flush() {
    stages_.flush();
    taps_.reset();
}

void PredictorEncoder::Taps::reset() {
    *this = Taps{};
    weights_a[0] = 360;
    weights_a[1] = 317;
    weights_a[2] = -109;
    weights_a[3] = 98;
}

NOXA_APE_UNPREDICT_INLINE int32_t PredictorEncoder::Taps::unpredict(int32_t sample, int32_t b) {
    int32_t* const t = b_terms;
    int32_t* const o = outputs;
    t[4] = t[3];
    t[3] = t[2];
    t[2] = t[1];
    t[1] = t[0];
    t[0] = wrap_sub(b, decay31(last_b));
    last_b = b;
    // The inputs of both sides: the newest term, then first differences.
    const int32_t in_a[4] = {o[0], wrap_sub(o[0], o[1]), wrap_sub(o[1], o[2]), wrap_sub(o[2], o[3])};
    const int32_t in_b[5] = {t[0], wrap_sub(t[0], t[1]), wrap_sub(t[1], t[2]), wrap_sub(t[2], t[3]),
                             wrap_sub(t[3], t[4])};
    const int32_t* const wa = weights_a;
    const int32_t* const wb = weights_b;
    const int32_t sum_a =
        wrap_add(wrap_add(wrap_mul(in_a[0], wa[0]), wrap_mul(in_a[1], wa[1])),
                 wrap_add(wrap_mul(in_a[2], wa[2]), wrap_mul(in_a[3], wa[3])));
    const int32_t sum_b = wrap_add(wrap_add(wrap_add(wrap_mul(in_b[0], wb[0]), wrap_mul(in_b[1], wb[1])),
                                            wrap_add(wrap_mul(in_b[2], wb[2]), wrap_mul(in_b[3], wb[3]))),
                                   wrap_mul(in_b[4], wb[4]));
    const int32_t prediction = wrap_add(sum_a, sum_b >> 1) >> 10;
    const int32_t out = wrap_sub(sample, decay31(last_sample));
    last_sample = sample;
    const int32_t value = wrap_sub(out, prediction);
    // A positive value moves each weight toward the sign of its input, a
    // negative one away from it: the decoder's rule with its negated signs,
    // scaled by the value's sign instead of branching on it.
    const int32_t direction = static_cast<int32_t>(value > 0) - static_cast<int32_t>(value < 0);
    for (int k = 0; k < 4; ++k) weights_a[k] = wrap_sub(weights_a[k], negated_sign(in_a[k]) * direction);
    for (int k = 0; k < 5; ++k) weights_b[k] = wrap_sub(weights_b[k], negated_sign(in_b[k]) * direction);
    o[3] = o[2];
    o[2] = o[1];
    o[1] = o[0];
    o[0] = out;
    return value;
}

void PredictorEncoder::unpredict_run(const int32_t* samples, const int32_t* b, int32_t* filtered, int32_t count) {
    Taps taps = taps_;
    for (int32_t i = 0; i < count; ++i) filtered[i] = taps.unpredict(samples[i], b != nullptr ? b[i] : 0);
    taps_ = taps;
}

void PredictorEncoder::unpredict_run_pair(PredictorEncoder& first, const int32_t* first_samples,
                                          const int32_t* first_b, int32_t* first_filtered, PredictorEncoder& second,
                                          const int32_t* second_samples, const int32_t* second_b,
                                          int32_t* second_filtered, int32_t count) {
    Taps a = first.taps_;
    Taps b = second.taps_;
    for (int32_t i = 0; i < count; ++i) {
        first_filtered[i] = a.unpredict(first_samples[i], first_b[i]);
        second_filtered[i] = b.unpredict(second_samples[i], second_b[i]);
    }
    first.taps_ = a;
    second.taps_ = b;
}

}  // namespace noxa_ape
