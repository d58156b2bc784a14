#pragma once
#include <cstdint>

#include "predict/wrapping_arithmetic.h"

// The state of one channel of the encoder's A/B predictor between runs,
// and the preparation of a chunk's inputs, shared by the portable run and
// the two-channel runs in vector registers (unpredict_pair_*.cpp). Plain
// data and internal linkage only: the vector translation units, compiled
// for wider instruction sets, include this.

namespace noxa_ape {

struct UnpredictState {
    int32_t weights_a[4];
    int32_t weights_b[5];
    // The last four A-side values (before integration) and companion
    // terms, oldest first: the inputs of the next sample's taps.
    int32_t outputs[4];
    int32_t terms[4];
    int32_t last_b;
    int32_t last_sample;
};

// Samples a run prepares at a time.
constexpr int32_t kUnpredictChunk = 256;

namespace unpredict_inputs {

// One channel's A-side values and companion terms of a chunk, behind the
// four of the state: out[-4 … count − 1] and term[-4 … count − 1], and the
// state moved on past the chunk.
static inline void values_of(UnpredictState& s, const int32_t* samples, const int32_t* b, int32_t count, int32_t* out,
                             int32_t* term) {
    for (int k = 0; k < 4; ++k) {
        out[k - 4] = s.outputs[k];
        term[k - 4] = s.terms[k];
    }
    int32_t previous = s.last_sample;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = wrap_sub(samples[i], decay31(previous));
        previous = samples[i];
    }
    s.last_sample = previous;
    previous = s.last_b;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t companion = b != nullptr ? b[i] : 0;
        term[i] = wrap_sub(companion, decay31(previous));
        previous = companion;
    }
    s.last_b = previous;
    for (int k = 0; k < 4; ++k) {
        s.outputs[k] = out[count - 4 + k];
        s.terms[k] = term[count - 4 + k];
    }
}

}  // namespace unpredict_inputs
}  // namespace noxa_ape
