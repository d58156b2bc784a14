#pragma once
#include <cstdint>

#include "encode/unpredict_pair.h"
#include "encode/unpredict_state.h"
#include "predict/filter_stages.h"

namespace noxa_ape {

// The compressing direction of the predictor of version 3950 and later for
// one channel: a sample becomes the residual for which that predictor,
// called with the same companion value b, gives the sample back. Its two
// parts run in the other order than decompressing: first the inverse of the
// four A-side and five B-side taps and the integration, then the level's
// adaptive filter stages in creation order. Every sample and companion value
// of a frame is known before encoding starts, so the first part runs over a
// whole frame, then each stage in turn (FilterChain::compress_run).
class PredictorEncoder final {
public:
    // Throws the integer 1 for a level outside 1000 … 5000.
    PredictorEncoder(int32_t level, int32_t version, KernelTier tier);

    // At every frame start, as the decoder flushes its predictors.
    void flush();

    // filtered[i] = the value the filter stages must turn into the input of
    // the A/B part for samples[i] with companion b[i] (b null: all 0).
    void unpredict_run(const int32_t* samples, const int32_t* b, int32_t* filtered, int32_t count);
    // The same for two channels at once, in vector registers where the
    // kernel tier has them.
    static void unpredict_run_pair(PredictorEncoder& first, const int32_t* first_samples, const int32_t* first_b,
                                   int32_t* first_filtered, PredictorEncoder& second, const int32_t* second_samples,
                                   const int32_t* second_b, int32_t* second_filtered, int32_t count);

    FilterChain& stages() { return stages_; }

private:
    void unpredict_chunk(const int32_t* samples, const int32_t* b, int32_t* filtered, int32_t count);

    FilterChain stages_;
    UnpredictState state_;
    UnpredictPairFn pair_ = nullptr;
};

}  // namespace noxa_ape
