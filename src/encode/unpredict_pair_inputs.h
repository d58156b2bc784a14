#pragma once
#include <cstdint>

#include "encode/unpredict_state.h"

// The inputs of a chunk of two channels' taps laid out for the two-channel
// runs in vector registers (unpredict_pair_*.cpp): for each sample, the
// values of both channels side by side, in the lanes the weights take.
// Internal linkage, for those translation units only.

namespace noxa_ape {
namespace unpredict_inputs {

struct PairChunk {
    // ad[i] = {out0(i−1), out1(i−1), da0(i−1), da1(i−1)}, i = 0 … count:
    // the newest A-side values and their differences da(j) = out(j) −
    // out(j−1); ad[i + 1] also holds sample i's own values.
    alignas(16) int32_t ad[kUnpredictChunk + 1][4];
    // da2[j + 3] = {da0(j), da1(j)}, j = −3 … count − 1: two samples' worth
    // load as one register.
    alignas(16) int32_t da2[kUnpredictChunk + 3][2];
    // td[i] = {term0(i), term1(i), dt0(i), dt1(i)}, dt(j) = term(j) − term(j−1).
    alignas(16) int32_t td[kUnpredictChunk][4];
    alignas(16) int32_t dt2[kUnpredictChunk + 3][2];
    // The values filtered, both channels side by side.
    alignas(16) int32_t filtered[kUnpredictChunk][2];
};

// The weights of both channels in the lanes the runs take: channel 0 of
// one tap, channel 1 of it, then the same for a second tap. Lanes 0 holds
// taps a0 and a1, 1 a3 and a2, 2 b0 and b1, 3 b3 and b2, 4 b4 alone (its
// upper lanes 0), so that each meets a register of inputs that the chunk's
// layout gives in one load.
struct PairWeights {
    alignas(16) int32_t lanes[5][4];
};

static inline PairWeights pair_weights(const UnpredictState& first, const UnpredictState& second) {
    PairWeights w{};
    const UnpredictState* states[2] = {&first, &second};
    for (int c = 0; c < 2; ++c) {
        const UnpredictState& st = *states[c];
        w.lanes[0][c] = st.weights_a[0];
        w.lanes[0][2 + c] = st.weights_a[1];
        w.lanes[1][c] = st.weights_a[3];
        w.lanes[1][2 + c] = st.weights_a[2];
        w.lanes[2][c] = st.weights_b[0];
        w.lanes[2][2 + c] = st.weights_b[1];
        w.lanes[3][c] = st.weights_b[3];
        w.lanes[3][2 + c] = st.weights_b[2];
        w.lanes[4][c] = st.weights_b[4];
    }
    return w;
}

static inline void keep_pair_weights(const PairWeights& w, UnpredictState& first, UnpredictState& second) {
    UnpredictState* states[2] = {&first, &second};
    for (int c = 0; c < 2; ++c) {
        UnpredictState& st = *states[c];
        st.weights_a[0] = w.lanes[0][c];
        st.weights_a[1] = w.lanes[0][2 + c];
        st.weights_a[3] = w.lanes[1][c];
        st.weights_a[2] = w.lanes[1][2 + c];
        st.weights_b[0] = w.lanes[2][c];
        st.weights_b[1] = w.lanes[2][2 + c];
        st.weights_b[3] = w.lanes[3][c];
        st.weights_b[2] = w.lanes[3][2 + c];
        st.weights_b[4] = w.lanes[4][c];
    }
}

// The chunk's filtered values back to each channel's run.
static inline void unpack_filtered(const PairChunk& chunk, int32_t count, int32_t* first, int32_t* second) {
    for (int32_t i = 0; i < count; ++i) {
        first[i] = chunk.filtered[i][0];
        second[i] = chunk.filtered[i][1];
    }
}

// Fills chunk for count samples of both channels and moves both states on.
static inline void prepare_pair(PairChunk& chunk, UnpredictState& first, const int32_t* first_samples,
                                const int32_t* first_b, UnpredictState& second, const int32_t* second_samples,
                                const int32_t* second_b, int32_t count) {
    int32_t out[2][4 + kUnpredictChunk];
    int32_t term[2][4 + kUnpredictChunk];
    values_of(first, first_samples, first_b, count, out[0] + 4, term[0] + 4);
    values_of(second, second_samples, second_b, count, out[1] + 4, term[1] + 4);
    for (int32_t i = 0; i <= count; ++i) {
        for (int c = 0; c < 2; ++c) {
            const int32_t* o = out[c] + 4;
            chunk.ad[i][c] = o[i - 1];
            chunk.ad[i][2 + c] = wrap_sub(o[i - 1], o[i - 2]);
        }
    }
    for (int32_t j = -3; j < count; ++j) {
        for (int c = 0; c < 2; ++c) {
            const int32_t* o = out[c] + 4;
            const int32_t* t = term[c] + 4;
            chunk.da2[j + 3][c] = wrap_sub(o[j], o[j - 1]);
            chunk.dt2[j + 3][c] = wrap_sub(t[j], t[j - 1]);
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        for (int c = 0; c < 2; ++c) {
            const int32_t* t = term[c] + 4;
            chunk.td[i][c] = t[i];
            chunk.td[i][2 + c] = wrap_sub(t[i], t[i - 1]);
        }
    }
}

}  // namespace unpredict_inputs
}  // namespace noxa_ape
