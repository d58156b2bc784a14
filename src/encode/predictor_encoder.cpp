#include "predictor_encoder.h"

#include <algorithm>

#include "predict/wrapping_arithmetic.h"

namespace noxa_ape {

PredictorEncoder::PredictorEncoder(int32_t level, int32_t version, KernelTier tier) : stages_(level, version, tier) {
#if defined(__x86_64__) || defined(__i386__)
    if (kernel_tier_has_avx2(tier) && kernel_tier_available(KernelTier::avx2)) pair_ = unpredict_pair_avx2_entry;
#elif defined(__aarch64__) || defined(__arm__)
    if (tier == KernelTier::neon && kernel_tier_available(KernelTier::neon)) pair_ = unpredict_pair_neon_entry;
#else
    static_cast<void>(tier);
#endif
    flush();
}

void PredictorEncoder::flush() {
    stages_.flush();
    state_ = UnpredictState{};
    const int32_t initial_a[4] = {360, 317, -109, 98};
    std::copy(initial_a, initial_a + 4, state_.weights_a);
}

void PredictorEncoder::unpredict_run(const int32_t* samples, const int32_t* b, int32_t* filtered, int32_t count) {
    for (int32_t done = 0; done < count;) {
        const int32_t n = count - done < kUnpredictChunk ? count - done : kUnpredictChunk;
        unpredict_chunk(samples + done, b != nullptr ? b + done : nullptr, filtered + done, n);
        done += n;
    }
}

// Every input of the taps follows from the samples and companion values
// alone, so they are worked out for the whole chunk first, in loops without
// a chain from one sample to the next; the loop after that carries only the
// nine weights from sample to sample.
void PredictorEncoder::unpredict_chunk(const int32_t* samples, const int32_t* b, int32_t* filtered, int32_t count) {
    int32_t values[4 + kUnpredictChunk];
    int32_t terms[4 + kUnpredictChunk];
    int32_t* const out = values + 4;  // out[i]: sample i's A-side value
    int32_t* const term = terms + 4;  // term[i]: sample i's companion term
    UnpredictState& st = state_;
    unpredict_inputs::values_of(st, samples, b, count, out, term);
    constexpr int32_t kChunk = kUnpredictChunk;

    // The nine inputs of every sample and their negated signs, side by
    // side, so that the loop below loads them and keeps nothing but the
    // weights from one sample to the next.
    int32_t inputs[kChunk][9];
    int32_t signs[kChunk][9];
    for (int32_t i = 0; i < count; ++i) {
        int32_t* const in = inputs[i];
        in[0] = out[i - 1];
        in[1] = wrap_sub(out[i - 1], out[i - 2]);
        in[2] = wrap_sub(out[i - 2], out[i - 3]);
        in[3] = wrap_sub(out[i - 3], out[i - 4]);
        in[4] = term[i];
        in[5] = wrap_sub(term[i], term[i - 1]);
        in[6] = wrap_sub(term[i - 1], term[i - 2]);
        in[7] = wrap_sub(term[i - 2], term[i - 3]);
        in[8] = wrap_sub(term[i - 3], term[i - 4]);
        for (int k = 0; k < 9; ++k) signs[i][k] = negated_sign(in[k]);
    }

    int32_t wa0 = st.weights_a[0];
    int32_t wa1 = st.weights_a[1];
    int32_t wa2 = st.weights_a[2];
    int32_t wa3 = st.weights_a[3];
    int32_t wb0 = st.weights_b[0];
    int32_t wb1 = st.weights_b[1];
    int32_t wb2 = st.weights_b[2];
    int32_t wb3 = st.weights_b[3];
    int32_t wb4 = st.weights_b[4];
    for (int32_t i = 0; i < count; ++i) {
        const int32_t* const in = inputs[i];
        const int32_t* const sg = signs[i];
        const int32_t sum_a = wrap_add(wrap_add(wrap_mul(in[0], wa0), wrap_mul(in[1], wa1)),
                                       wrap_add(wrap_mul(in[2], wa2), wrap_mul(in[3], wa3)));
        const int32_t sum_b = wrap_add(wrap_add(wrap_add(wrap_mul(in[4], wb0), wrap_mul(in[5], wb1)),
                                                wrap_add(wrap_mul(in[6], wb2), wrap_mul(in[7], wb3))),
                                       wrap_mul(in[8], wb4));
        const int32_t value = wrap_sub(out[i], wrap_add(sum_a, sum_b >> 1) >> 10);
        filtered[i] = value;
        // A positive value moves each weight toward the sign of its input, a
        // negative one away from it (the decoder's rule with its negated
        // signs): the sign negated for a negative value (x ^ m) − m, kept
        // for a nonzero one, without branching on the value's sign.
        const int32_t negative = -static_cast<int32_t>(value < 0);
        const int32_t nonzero = -static_cast<int32_t>(value != 0);
        auto step = [negative, nonzero](int32_t sign) { return ((sign ^ negative) - negative) & nonzero; };
        wa0 = wrap_sub(wa0, step(sg[0]));
        wa1 = wrap_sub(wa1, step(sg[1]));
        wa2 = wrap_sub(wa2, step(sg[2]));
        wa3 = wrap_sub(wa3, step(sg[3]));
        wb0 = wrap_sub(wb0, step(sg[4]));
        wb1 = wrap_sub(wb1, step(sg[5]));
        wb2 = wrap_sub(wb2, step(sg[6]));
        wb3 = wrap_sub(wb3, step(sg[7]));
        wb4 = wrap_sub(wb4, step(sg[8]));
    }
    st.weights_a[0] = wa0, st.weights_a[1] = wa1, st.weights_a[2] = wa2, st.weights_a[3] = wa3;
    st.weights_b[0] = wb0, st.weights_b[1] = wb1, st.weights_b[2] = wb2, st.weights_b[3] = wb3, st.weights_b[4] = wb4;
}

void PredictorEncoder::unpredict_run_pair(PredictorEncoder& first, const int32_t* first_samples, const int32_t* first_b,
                                          int32_t* first_filtered, PredictorEncoder& second,
                                          const int32_t* second_samples, const int32_t* second_b,
                                          int32_t* second_filtered, int32_t count) {
    if (first.pair_ != nullptr && first.pair_ == second.pair_) {
        first.pair_(first.state_, first_samples, first_b, first_filtered, second.state_, second_samples, second_b,
                    second_filtered, count);
        return;
    }
    first.unpredict_run(first_samples, first_b, first_filtered, count);
    second.unpredict_run(second_samples, second_b, second_filtered, count);
}

}  // namespace noxa_ape
