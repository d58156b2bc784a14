#include "encode/unpredict_pair.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>

#include "encode/unpredict_pair_inputs.h"

namespace noxa_ape {
namespace {

using unpredict_inputs::PairChunk;

// The lanes of the weights as in unpredict_pair_avx2.cpp: channel 0 of one
// tap, channel 1 of it, then the same for a second tap.
int32x4_t lanes_of(int32_t first0, int32_t second0, int32_t first1, int32_t second1) {
    const int32_t lanes[4] = {first0, second0, first1, second1};
    return vld1q_s32(lanes);
}

// The sign of each lane: +1, −1 or 0.
int32x4_t signs_of(int32x4_t v) {
    const int32x4_t zero = vdupq_n_s32(0);
    return vsubq_s32(vreinterpretq_s32_u32(vcltq_s32(v, zero)), vreinterpretq_s32_u32(vcgtq_s32(v, zero)));
}

void unpredict_pair_neon(UnpredictState& first, const int32_t* first_samples, const int32_t* first_b,
                         int32_t* first_filtered, UnpredictState& second, const int32_t* second_samples,
                         const int32_t* second_b, int32_t* second_filtered, int32_t count) {
    UnpredictState& f = first;
    UnpredictState& s = second;
    int32x4_t w0 = lanes_of(f.weights_a[0], s.weights_a[0], f.weights_a[1], s.weights_a[1]);
    int32x4_t w1 = lanes_of(f.weights_a[3], s.weights_a[3], f.weights_a[2], s.weights_a[2]);
    int32x4_t w2 = lanes_of(f.weights_b[0], s.weights_b[0], f.weights_b[1], s.weights_b[1]);
    int32x4_t w3 = lanes_of(f.weights_b[3], s.weights_b[3], f.weights_b[2], s.weights_b[2]);
    int32x4_t w4 = lanes_of(f.weights_b[4], s.weights_b[4], 0, 0);
    PairChunk chunk;
    for (int32_t done = 0; done < count;) {
        const int32_t n = count - done < kUnpredictChunk ? count - done : kUnpredictChunk;
        const int32_t* fb = first_b != nullptr ? first_b + done : nullptr;
        const int32_t* sb = second_b != nullptr ? second_b + done : nullptr;
        unpredict_inputs::prepare_pair(chunk, f, first_samples + done, fb, s, second_samples + done, sb, n);
        for (int32_t i = 0; i < n; ++i) {
            const int32x4_t i0 = vld1q_s32(chunk.ad[i]);
            const int32x4_t i1 = vld1q_s32(chunk.da2[i]);
            const int32x4_t i2 = vld1q_s32(chunk.td[i]);
            const int32x4_t i3 = vld1q_s32(chunk.dt2[i + 1]);
            const int32x4_t i4 = vcombine_s32(vld1_s32(chunk.dt2[i]), vdup_n_s32(0));
            const int32x4_t pa = vmlaq_s32(vmulq_s32(w0, i0), w1, i1);
            const int32x4_t pb = vmlaq_s32(vmlaq_s32(vmulq_s32(w2, i2), w3, i3), w4, i4);
            // Lanes 0 and 1: each channel's sum over its taps.
            const int32x2_t sum_a = vadd_s32(vget_low_s32(pa), vget_high_s32(pa));
            const int32x2_t sum_b = vadd_s32(vget_low_s32(pb), vget_high_s32(pb));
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
        for (int32_t i = 0; i < n; ++i) {
            first_filtered[done + i] = chunk.filtered[i][0];
            second_filtered[done + i] = chunk.filtered[i][1];
        }
        done += n;
    }
    int32_t lanes[5][4];
    vst1q_s32(lanes[0], w0);
    vst1q_s32(lanes[1], w1);
    vst1q_s32(lanes[2], w2);
    vst1q_s32(lanes[3], w3);
    vst1q_s32(lanes[4], w4);
    UnpredictState* states[2] = {&f, &s};
    for (int c = 0; c < 2; ++c) {
        UnpredictState& st = *states[c];
        st.weights_a[0] = lanes[0][c];
        st.weights_a[1] = lanes[0][2 + c];
        st.weights_a[3] = lanes[1][c];
        st.weights_a[2] = lanes[1][2 + c];
        st.weights_b[0] = lanes[2][c];
        st.weights_b[1] = lanes[2][2 + c];
        st.weights_b[3] = lanes[3][c];
        st.weights_b[2] = lanes[3][2 + c];
        st.weights_b[4] = lanes[4][c];
    }
}

}  // namespace

const UnpredictPairFn unpredict_pair_neon_entry = &unpredict_pair_neon;

}  // namespace noxa_ape

#elif defined(__aarch64__) || defined(__arm__)

namespace noxa_ape {
const UnpredictPairFn unpredict_pair_neon_entry = nullptr;
}  // namespace noxa_ape

#endif
