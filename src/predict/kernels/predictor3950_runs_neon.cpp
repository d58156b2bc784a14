// The runs of Predictor3950 on NEON. On 32-bit ARM only this file (of the
// predictor's) is built for NEON, and the predictor calls it only when the
// processor has it.
#include "predict/predictor3950.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>

namespace noxa_ape {

// The AVX2 runs' arithmetic (predictor3950_runs_avx2.cpp, see there) with
// each side in a register of its own: the newest value of each side meets one
// scalar multiply by the sum of its first two weights, and all the rest comes
// from what the last call left, in the vector unit, off the chain from one
// output to the next. NEON multiplies 32-bit lanes to the low 32 bits of the
// product, which is the wrapped product.
struct Predictor3950::NeonLanes {
    int32x4_t weights_a;  // coefficients_a[0..3]
    int32x4_t weights_b;  // coefficients_b[0..3]
    int32x4_t weight_b4;  // coefficients_b[4] in lane 0, the other lanes unused
    int32x4_t history_a;  // the a values of the last call: a0, a1, a2, a3
    int32x4_t history_b;  // the b values of the last call: b0, b1, b2, b3
    int32x4_t signs_b;    // negated signs of history_b
    int32_t a_previous;   // lane 0 of history_a
    int32_t b_previous;   // lane 0 of history_b
    int32_t last_a;
    int32_t last_b;
    int32_t last_output;

    // +1 for a negative lane, −1 for a positive one, 0 for zero: −1 where the
    // lane is above zero, plus its sign bit.
    static int32x4_t negated_signs(int32x4_t v) {
        const int32x4_t above = vreinterpretq_s32_u32(vcgtq_s32(v, vdupq_n_s32(0)));
        return vreinterpretq_s32_u32(vsraq_n_u32(vreinterpretq_u32_s32(above), vreinterpretq_u32_s32(v), 31));
    }

    explicit NeonLanes(const RunState& run)
        : weights_a(vld1q_s32(run.coefficients_a)),
          weights_b(vld1q_s32(run.coefficients_b)),
          weight_b4(vdupq_n_s32(run.coefficients_b[4])),
          history_a(vld1q_s32(run.a)),
          history_b(vld1q_s32(run.b)),
          signs_b(negated_signs(history_b)),
          a_previous(run.a[0]),
          b_previous(run.b[0]),
          last_a(run.last_a),
          last_b(run.last_b),
          last_output(run.last_output) {}

    RunState state() const {
        RunState run{};
        vst1q_s32(run.a, history_a);
        vst1q_s32(run.b, history_b);
        vst1q_s32(run.coefficients_a, weights_a);
        vst1q_s32(run.coefficients_b, weights_b);
        run.coefficients_b[4] = vgetq_lane_s32(weight_b4, 0);
        run.last_a = last_a;
        run.last_b = last_b;
        run.last_output = last_output;
        return run;
    }

    // Taps::decompress on these registers.
    int32_t decompress(int32_t a, int32_t b) {
        const int32_t a0 = last_a;
        const int32_t a1 = wrap_sub(a0, a_previous);
        const int32_t b0 = wrap_sub(b, decay31(last_b));
        const int32_t b1 = wrap_sub(b0, b_previous);
        // Each history turned by one lane puts its oldest value first: the A
        // side drops it, the B side keeps it for its fifth tap (with the
        // fifth weight in that lane), and the lane after it, the value the
        // newest difference takes away, is negated. a0 × w0 + a1 × w1 is
        // a0 × (w0 + w1) − a_previous × w1, and the same of b.
        const int32x4_t turned_a = vextq_s32(history_a, history_a, 3);
        const int32x4_t turned_b = vextq_s32(history_b, history_b, 3);
        const int32x4_t keep_a = {0, -1, 1, 1};
        const int32x4_t keep_b = {1, -1, 1, 1};
        const uint32x4_t first_lane = {~0u, 0, 0, 0};
        const int32x4_t products_a = vmulq_s32(vmulq_s32(turned_a, keep_a), weights_a);
        const int32x4_t products_b = vmulq_s32(vmulq_s32(turned_b, keep_b),
                                               vbslq_s32(first_lane, weight_b4, weights_b));
        // The rest of each side, and the sum of its first two weights.
#if defined(__aarch64__)
        const int32x4_t pairs = vpaddq_s32(products_a, products_b);
        const int32x2_t rests = vget_low_s32(vpaddq_s32(pairs, pairs));
#else
        const int32x2_t rests = vpadd_s32(vpadd_s32(vget_low_s32(products_a), vget_high_s32(products_a)),
                                          vpadd_s32(vget_low_s32(products_b), vget_high_s32(products_b)));
#endif
        const int32x2_t firsts = vpadd_s32(vget_low_s32(weights_a), vget_low_s32(weights_b));
        const int32_t prediction_a = wrap_add(wrap_mul(a0, vget_lane_s32(firsts, 0)), vget_lane_s32(rests, 0));
        const int32_t prediction_b = wrap_add(wrap_mul(b0, vget_lane_s32(firsts, 1)), vget_lane_s32(rests, 1));
        const int32_t out = wrap_add(a, wrap_add(prediction_a, prediction_b >> 1) >> 10);

        // weight -= sign × direction is weight + sign × the negated sign of
        // a, with the signs as stored (negated). The fifth B weight takes the
        // sign of the oldest B value, which the same turn of the last call's
        // signs puts in its lane.
        const int32x4_t values_a = vsetq_lane_s32(a1, vsetq_lane_s32(a0, turned_a, 0), 1);
        const int32x4_t values_b = vsetq_lane_s32(b1, vsetq_lane_s32(b0, turned_b, 0), 1);
        const int32x4_t direction = negated_signs(vdupq_n_s32(a));
        const int32x4_t signs_b_now = negated_signs(values_b);
        weights_a = vmlaq_s32(weights_a, negated_signs(values_a), direction);
        weights_b = vmlaq_s32(weights_b, signs_b_now, direction);
        weight_b4 = vmlaq_s32(weight_b4, vextq_s32(signs_b, signs_b, 3), direction);

        history_a = values_a;
        history_b = values_b;
        signs_b = signs_b_now;
        a_previous = a0;
        b_previous = b0;
        last_a = out;
        last_b = b;
        last_output = wrap_add(out, decay31(last_output));
        return last_output;
    }
};

void Predictor3950::decompress_filtered_run_neon(int32_t* values, int32_t count) {
    run_filtered_in<NeonLanes>(values, count);
}

void Predictor3950::decompress_stereo_run_neon(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y,
                                               int32_t* x, int32_t count, int32_t& last_x) {
    run_stereo_in<NeonLanes>(y_predictor, x_predictor, y, x, count, last_x);
}

}  // namespace noxa_ape

#elif defined(__aarch64__) || defined(__arm__)

// A 32-bit ARM build whose compiler was not told about NEON has no NEON tier,
// so the predictor never asks for these; they run the portable form.
namespace noxa_ape {

void Predictor3950::decompress_filtered_run_neon(int32_t* values, int32_t count) {
    decompress_filtered_run_portable(values, count);
}

void Predictor3950::decompress_stereo_run_neon(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y,
                                               int32_t* x, int32_t count, int32_t& last_x) {
    decompress_stereo_run_portable(y_predictor, x_predictor, y, x, count, last_x);
}

}  // namespace noxa_ape

#endif
