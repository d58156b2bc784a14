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
    std::fill(terms_, terms_ + 5, 0);
    last_b_ = 0;
    last_sample_ = 0;
}

void PredictorEncoder::unpredict_run(const int32_t* samples, const int32_t* b, int32_t* filtered, int32_t count) {
    for (int32_t done = 0; done < count;) {
        const int32_t n = count - done < kChunk ? count - done : kChunk;
        unpredict_chunk(samples + done, b != nullptr ? b + done : nullptr, filtered + done, n);
        done += n;
    }
}

// Every input of the taps follows from the samples and companion values
// alone, so they are worked out for the whole chunk first, in loops without
// a chain from one sample to the next; the loop after that carries only the
// nine weights from sample to sample.
void PredictorEncoder::unpredict_chunk(const int32_t* samples, const int32_t* b, int32_t* filtered, int32_t count) {
    int32_t* const out = outputs_ + 4;  // out[i]: sample i's A-side value
    int32_t* const term = terms_ + 5;   // term[i]: sample i's companion term
    int32_t previous = last_sample_;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = wrap_sub(samples[i], decay31(previous));
        previous = samples[i];
    }
    last_sample_ = previous;
    previous = last_b_;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t companion = b != nullptr ? b[i] : 0;
        term[i] = wrap_sub(companion, decay31(previous));
        previous = companion;
    }
    last_b_ = previous;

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

    int32_t wa0 = weights_a_[0], wa1 = weights_a_[1], wa2 = weights_a_[2], wa3 = weights_a_[3];
    int32_t wb0 = weights_b_[0], wb1 = weights_b_[1], wb2 = weights_b_[2], wb3 = weights_b_[3], wb4 = weights_b_[4];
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
    weights_a_[0] = wa0, weights_a_[1] = wa1, weights_a_[2] = wa2, weights_a_[3] = wa3;
    weights_b_[0] = wb0, weights_b_[1] = wb1, weights_b_[2] = wb2, weights_b_[3] = wb3, weights_b_[4] = wb4;
    // The last values become the history in front of the next chunk.
    std::copy(out + count - 4, out + count, outputs_);
    std::copy(term + count - 5, term + count, terms_);
}

}  // namespace noxa_ape
