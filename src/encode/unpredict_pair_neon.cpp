/*
 * Predicts and filters two channels at once, sample by sample, with ARM NEON registers. Each
 * chunk's inputs are prepared into shared rows, then each sample is predicted from the current
 * weights, its residual is stored, and the residual's sign adjusts the weights for the next
 * sample. That feedback makes samples serial, so the parallelism is across channels and taps. The
 * weights stay in registers over all chunks and return to the two states only at the end.
 */
#include "encode/unpredict_pair.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>

#include "encode/unpredict_pair_inputs.h"

namespace noxa_ape {
namespace {

using unpredict_inputs::PairChunk;
using unpredict_inputs::PairWeights;

// The sign of each lane: +1, −1 or 0.
int32x4_t signs_of(int32x4_t v) {
    const int32x4_t zero = vdupq_n_s32(0);
    // A true comparison gives all ones, which is −1 as a signed lane: 5 yields 0 − (−1) = 1, and
    // −5 yields −1 − 0 = −1.
    return vsubq_s32(vreinterpretq_s32_u32(vcltq_s32(v, zero)), vreinterpretq_s32_u32(vcgtq_s32(v, zero)));
}

void unpredict_pair_neon(UnpredictState& first, const int32_t* first_samples, const int32_t* first_b,
                         int32_t* first_filtered, UnpredictState& second, const int32_t* second_samples,
                         const int32_t* second_b, int32_t* second_filtered, int32_t count) {
    UnpredictState& f = first;
    UnpredictState& s = second;
    PairWeights weights = unpredict_inputs::pair_weights(f, s);
    int32x4_t w0 = vld1q_s32(weights.lanes[0]);
    int32x4_t w1 = vld1q_s32(weights.lanes[1]);
    int32x4_t w2 = vld1q_s32(weights.lanes[2]);
    int32x4_t w3 = vld1q_s32(weights.lanes[3]);
    int32x4_t w4 = vld1q_s32(weights.lanes[4]);
    PairChunk chunk;
    for (int32_t done = 0; done < count;) {
        // A count of 600 runs as 256, 256 and 88.
        const int32_t n = count - done < kUnpredictChunk ? count - done : kUnpredictChunk;
        // A null pointer is passed on as null; adding done to it would make it look valid from the
        // second chunk on.
        const int32_t* fb = first_b != nullptr ? first_b + done : nullptr;
        const int32_t* sb = second_b != nullptr ? second_b + done : nullptr;
        unpredict_inputs::prepare_pair(chunk, f, first_samples + done, fb, s, second_samples + done, sb, n);
        for (int32_t i = 0; i < n; ++i) {
            const int32x4_t i0 = vld1q_s32(chunk.ad[i]);
            const int32x4_t i1 = vld1q_s32(chunk.da2[i]);
            const int32x4_t i2 = vld1q_s32(chunk.td[i]);
            const int32x4_t i3 = vld1q_s32(chunk.dt2[i + 1]);
            // The fifth B tap has one lane per channel. Zeros in the upper half add nothing to the
            // sum and, having sign 0, leave the upper lanes of w4 unchanged.
            const int32x4_t i4 = vcombine_s32(vld1_s32(chunk.dt2[i]), vdup_n_s32(0));
            // Products and sums wrap modulo 2^32.
            const int32x4_t pa = vmlaq_s32(vmulq_s32(w0, i0), w1, i1);
            const int32x4_t pb = vmlaq_s32(vmlaq_s32(vmulq_s32(w2, i2), w3, i3), w4, i4);
            // Lanes 0 and 1: each channel's sum over its taps.
            const int32x2_t sum_a = vadd_s32(vget_low_s32(pa), vget_high_s32(pa));
            const int32x2_t sum_b = vadd_s32(vget_low_s32(pb), vget_high_s32(pb));
            // Both shifts round towards minus infinity: sum_a = 2048 and sum_b = −3 give (2048 −
            // 2) >> 10 = 1.
            const int32x2_t prediction = vshr_n_s32(vadd_s32(sum_a, vshr_n_s32(sum_b, 1)), 10);
            const int32x2_t value = vsub_s32(vld1_s32(chunk.ad[i + 1]), prediction);
            vst1_s32(chunk.filtered[i], value);
            // The weights move by the negated sign of each input times the
            // sign of its channel's value.
            const int32x4_t d = signs_of(vcombine_s32(value, value));
            w0 = vmlaq_s32(w0, signs_of(i0), d);
            w1 = vmlaq_s32(w1, signs_of(i1), d);
            w2 = vmlaq_s32(w2, signs_of(i2), d);
            w3 = vmlaq_s32(w3, signs_of(i3), d);
            w4 = vmlaq_s32(w4, signs_of(i4), d);
        }
        unpredict_inputs::unpack_filtered(chunk, n, first_filtered + done, second_filtered + done);
        done += n;
    }
    // Until these stores the array still holds the weights from before the run, so they must
    // precede keep_pair_weights.
    vst1q_s32(weights.lanes[0], w0);
    vst1q_s32(weights.lanes[1], w1);
    vst1q_s32(weights.lanes[2], w2);
    vst1q_s32(weights.lanes[3], w3);
    vst1q_s32(weights.lanes[4], w4);
    unpredict_inputs::keep_pair_weights(weights, f, s);
}

}  // namespace

const UnpredictPairFn unpredict_pair_neon_entry = &unpredict_pair_neon;

}  // namespace noxa_ape

#elif defined(__aarch64__) || defined(__arm__)

namespace noxa_ape {
// Without NEON the entry is null, so it must be tested before a call.
const UnpredictPairFn unpredict_pair_neon_entry = nullptr;
}  // namespace noxa_ape

#endif
