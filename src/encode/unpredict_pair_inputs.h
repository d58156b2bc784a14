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
