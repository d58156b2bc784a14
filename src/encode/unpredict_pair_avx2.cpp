/*
 * Filters two channels together, one sample of each per step, with 128-bit registers whose lanes
 * alternate between the channels. The weights are gathered into five registers once and stay there
 * over all chunks. For each chunk, prepare_pair lays out the inputs and moves the states on, the
 * loop predicts, subtracts and adapts, and unpack_filtered separates the results. The weights go
 * back into the states only after the last chunk.
 */
#include "encode/unpredict_pair.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include "encode/unpredict_pair_inputs.h"

namespace noxa_ape {
namespace {

using unpredict_inputs::PairChunk;
using unpredict_inputs::PairWeights;

// Unaligned, because da2 and dt2 have 8-byte rows: a load starting at an odd row is not on a
// 16-byte boundary.
__m128i load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The negated signs of the lanes: +1 negative, −1 positive, 0 for zero.
__m128i negated_signs(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_sub_epi32(_mm_cmpgt_epi32(v, zero), _mm_cmpgt_epi32(zero, v));
}

void unpredict_pair_avx2(UnpredictState& first, const int32_t* first_samples, const int32_t* first_b,
                         int32_t* first_filtered, UnpredictState& second, const int32_t* second_samples,
                         const int32_t* second_b, int32_t* second_filtered, int32_t count) {
    UnpredictState& f = first;
    UnpredictState& s = second;
    PairWeights weights = unpredict_inputs::pair_weights(f, s);
    __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(weights.lanes[0]));
    __m128i w1 = _mm_load_si128(reinterpret_cast<const __m128i*>(weights.lanes[1]));
    __m128i w2 = _mm_load_si128(reinterpret_cast<const __m128i*>(weights.lanes[2]));
    __m128i w3 = _mm_load_si128(reinterpret_cast<const __m128i*>(weights.lanes[3]));
    __m128i w4 = _mm_load_si128(reinterpret_cast<const __m128i*>(weights.lanes[4]));
    PairChunk chunk;
    for (int32_t done = 0; done < count;) {
        const int32_t n = count - done < kUnpredictChunk ? count - done : kUnpredictChunk;
        // A null companion run stays null rather than being offset, so prepare_pair still sees
        // that there is none.
        const int32_t* fb = first_b != nullptr ? first_b + done : nullptr;
        const int32_t* sb = second_b != nullptr ? second_b + done : nullptr;
        // Advances both states by n samples, so chunks must be prepared in order and once each.
        unpredict_inputs::prepare_pair(chunk, f, first_samples + done, fb, s, second_samples + done, sb, n);
        for (int32_t i = 0; i < n; ++i) {
            const __m128i i0 = load(chunk.ad[i]);
            const __m128i i1 = load(chunk.da2[i]);  // da(i−3), da(i−2)
            const __m128i i2 = load(chunk.td[i]);
            const __m128i b32 = load(chunk.dt2[i + 1]);                                          // dt(i−2), dt(i−1)
            // Row i + 1 holds dt(i−2), as rows start at j = −3; the older value comes first to
            // meet b3, the newer meets b2.
            const __m128i b4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chunk.dt2[i]));  // dt(i−3)
            // Products and sums keep their low 32 bits, so overflow wraps.
            const __m128i pa = _mm_add_epi32(_mm_mullo_epi32(w0, i0), _mm_mullo_epi32(w1, i1));
            const __m128i pb = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(w2, i2), _mm_mullo_epi32(w3, b32)),
                                             _mm_mullo_epi32(w4, b4));
            // Lanes 0 and 1: each channel's sum over its taps.
            const __m128i sum_a = _mm_add_epi32(pa, _mm_unpackhi_epi64(pa, pa));
            const __m128i sum_b = _mm_add_epi32(pb, _mm_unpackhi_epi64(pb, pb));
            // The B sum is halved before it joins the A sum, and both shifts round down: sums of
            // −1000 and −49 give −1000 − 25 = −1025, then −2.
            const __m128i prediction = _mm_srai_epi32(_mm_add_epi32(sum_a, _mm_srai_epi32(sum_b, 1)), 10);
            // Row i + 1 holds sample i's own values in lanes 0 and 1; the upper lanes of the
            // difference are not used.
            const __m128i value = _mm_sub_epi32(load(chunk.ad[i + 1]), prediction);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(chunk.filtered[i]), value);
            // Each channel's value in the lanes of its weights; vpsignd then
            // gives the negated signs times the value's sign.
            const __m128i v = _mm_shuffle_epi32(value, _MM_SHUFFLE(1, 0, 1, 0));
            // Each weight moves by one towards the value's sign times its input's: input 5 with
            // value −3 gives −1 negated to +1, so the weight drops by 1. A zero input or value
            // leaves it alone.
            w0 = _mm_sub_epi32(w0, _mm_sign_epi32(negated_signs(i0), v));
            w1 = _mm_sub_epi32(w1, _mm_sign_epi32(negated_signs(i1), v));
            w2 = _mm_sub_epi32(w2, _mm_sign_epi32(negated_signs(i2), v));
            w3 = _mm_sub_epi32(w3, _mm_sign_epi32(negated_signs(b32), v));
            // The upper lanes of b4 are loaded as zero, so those of w4 stay zero.
            w4 = _mm_sub_epi32(w4, _mm_sign_epi32(negated_signs(b4), v));
        }
        unpredict_inputs::unpack_filtered(chunk, n, first_filtered + done, second_filtered + done);
        done += n;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(weights.lanes[0]), w0);
    _mm_store_si128(reinterpret_cast<__m128i*>(weights.lanes[1]), w1);
    _mm_store_si128(reinterpret_cast<__m128i*>(weights.lanes[2]), w2);
    _mm_store_si128(reinterpret_cast<__m128i*>(weights.lanes[3]), w3);
    _mm_store_si128(reinterpret_cast<__m128i*>(weights.lanes[4]), w4);
    unpredict_inputs::keep_pair_weights(weights, f, s);
}

}  // namespace

// The extern declaration in the header gives this const external linkage, which it would otherwise
// lack.
const UnpredictPairFn unpredict_pair_avx2_entry = &unpredict_pair_avx2;

}  // namespace noxa_ape

#else

namespace noxa_ape {
// Built without AVX2, the entry still exists, and null marks the form as absent.
const UnpredictPairFn unpredict_pair_avx2_entry = nullptr;
}  // namespace noxa_ape

#endif
