// The runs of Predictor3950 for processors with AVX2: the file is built with
// AVX2 enabled, and the predictor calls it only when the processor has it.
#include <immintrin.h>

#include "predict/predictor3950.h"

namespace noxa_ape {

// Lanes of the SSE2 runs with both sides in one register: one multiply, one
// sign and one adaptation step serve the A and the B side at once, and the
// sign instruction scales the signs by the direction directly.
struct Predictor3950::WideLanes {
    __m256i weights;     // coefficients_a[0..3], coefficients_b[0..3]
    __m256i history;     // the values of the last call: a0 … a3, b0 … b3
    __m256i signs;       // negated signs of history
    __m256i weight_b4;   // coefficients_b[4] in lane 4, the other lanes unused
    int32_t a_previous;  // lane 0 of history
    int32_t b_previous;  // lane 4 of history
    int32_t last_a;
    int32_t last_b;
    int32_t last_output;

    static __m256i negated_signs(__m256i v) {
        const __m256i zero = _mm256_setzero_si256();
        return _mm256_sub_epi32(_mm256_cmpgt_epi32(v, zero), _mm256_cmpgt_epi32(zero, v));
    }

    explicit WideLanes(const RunState& run)
        : weights(_mm256_setr_epi32(run.coefficients_a[0], run.coefficients_a[1], run.coefficients_a[2],
                                    run.coefficients_a[3], run.coefficients_b[0], run.coefficients_b[1],
                                    run.coefficients_b[2], run.coefficients_b[3])),
          history(_mm256_setr_epi32(run.a[0], run.a[1], run.a[2], run.a[3], run.b[0], run.b[1], run.b[2], run.b[3])),
          signs(negated_signs(history)),
          weight_b4(_mm256_set1_epi32(run.coefficients_b[4])),
          a_previous(run.a[0]),
          b_previous(run.b[0]),
          last_a(run.last_a),
          last_b(run.last_b),
          last_output(run.last_output) {}

    RunState state() const {
        RunState run{};
        alignas(32) int32_t v[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(v), history);
        alignas(32) int32_t w[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(w), weights);
        for (int k = 0; k < 4; ++k) {
            run.a[k] = v[k];
            run.b[k] = v[4 + k];
            run.coefficients_a[k] = w[k];
            run.coefficients_b[k] = w[4 + k];
        }
        run.coefficients_b[4] = _mm256_extract_epi32(weight_b4, 4);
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
        // a0 a1 a0 a1 | b0 b1 b0 b1, then the older two of each side beside
        // them, shifted along inside each half.
        const __m256i fresh = _mm256_permute4x64_epi64(_mm256_castsi128_si256(_mm_setr_epi32(a0, a1, b0, b1)),
                                                       _MM_SHUFFLE(1, 1, 0, 0));
        const __m256i v = _mm256_unpacklo_epi64(fresh, _mm256_srli_si256(history, 4));

        // a0 × w0 + a1 × w1 is a0 × (w0 + w1) − a_previous × w1 (and the
        // same of b), so the newest values meet one scalar multiply and an
        // add, and all the rest comes from values the last call left, in the
        // vector units, off the chain from one output to the next: each half
        // of the history turned by one lane puts the oldest value first,
        // which the A side drops and the B side keeps for its fifth tap, and
        // the sign instruction drops and negates in one go. The low 32 bits
        // of each product are the wrapped product, and the low 32 bits of a
        // sum of them the wrapped sum.
        const __m256i keep = _mm256_setr_epi32(0, -1, 1, 1, 1, -1, 1, 1);
        const __m256i old = _mm256_sign_epi32(_mm256_shuffle_epi32(history, _MM_SHUFFLE(2, 1, 0, 3)), keep);
        const __m256i old_weights = _mm256_blend_epi32(weights, weight_b4, 0x10);
        const __m256i pairs = _mm256_add_epi32(
            _mm256_mul_epu32(old, old_weights),
            _mm256_mul_epu32(_mm256_srli_epi64(old, 32), _mm256_srli_epi64(old_weights, 32)));
        const __m256i sums = _mm256_add_epi32(pairs, _mm256_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m256i firsts = _mm256_hadd_epi32(weights, weights);  // w0 + w1 in lanes 0 and 4
        const int32_t rest_a = _mm256_cvtsi256_si32(sums);
        const int32_t rest_b = _mm_cvtsi128_si32(_mm256_extracti128_si256(sums, 1));
        const int32_t weight_a01 = _mm256_cvtsi256_si32(firsts);
        const int32_t weight_b01 = _mm_cvtsi128_si32(_mm256_extracti128_si256(firsts, 1));
        const int32_t prediction_a = wrap_add(wrap_mul(a0, weight_a01), rest_a);
        const int32_t prediction_b = wrap_add(wrap_mul(b0, weight_b01), rest_b);
        const int32_t out = wrap_add(a, wrap_add(prediction_a, prediction_b >> 1) >> 10);

        // weight -= sign × direction: the sign instruction gives the sign as
        // it is for a positive a, negated for a negative one, zero for zero.
        // The fifth B weight takes the sign of the oldest B value, which the
        // same turn of the last call's signs puts in its lane.
        const __m256i spread = _mm256_set1_epi32(a);
        const __m256i signs_now = negated_signs(v);
        weights = _mm256_sub_epi32(weights, _mm256_sign_epi32(signs_now, spread));
        weight_b4 = _mm256_sub_epi32(weight_b4,
                                     _mm256_sign_epi32(_mm256_shuffle_epi32(signs, _MM_SHUFFLE(2, 1, 0, 3)), spread));

        history = v;
        signs = signs_now;
        a_previous = a0;
        b_previous = b0;
        last_a = out;
        last_b = b;
        last_output = wrap_add(out, decay31(last_output));
        return last_output;
    }
};

void Predictor3950::decompress_filtered_run_avx2(int32_t* values, int32_t count) {
    run_filtered_in<WideLanes>(values, count);
}

void Predictor3950::decompress_stereo_run_avx2(Predictor3950& y_predictor, Predictor3950& x_predictor, int32_t* y,
                                               int32_t* x, int32_t count, int32_t& last_x) {
    run_stereo_in<WideLanes>(y_predictor, x_predictor, y, x, count, last_x);
}

}  // namespace noxa_ape
