#pragma once
#include <cstdint>

#include "encode/unpredict_state.h"

namespace noxa_ape {

// Two channels' A/B predictors over a run of count samples each, the two
// side by side in the lanes of vector registers: compressing, their chains
// do not meet (each channel's companion values are samples known in
// advance), so one vector step serves both. The same results as two
// portable runs. Null where this build has no such form; the encoder calls
// the one for its kernel tier only when the processor has that tier.
using UnpredictPairFn = void (*)(UnpredictState& first, const int32_t* first_samples, const int32_t* first_b,
                                 int32_t* first_filtered, UnpredictState& second, const int32_t* second_samples,
                                 const int32_t* second_b, int32_t* second_filtered, int32_t count);

#if defined(__x86_64__) || defined(__i386__)
extern const UnpredictPairFn unpredict_pair_avx2_entry;
#endif
#if defined(__aarch64__) || defined(__arm__)
extern const UnpredictPairFn unpredict_pair_neon_entry;
#endif

}  // namespace noxa_ape
