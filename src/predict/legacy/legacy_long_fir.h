#pragma once
#include <cstdint>

#include "predict/kernels/filter_kernels.h"

namespace noxa_ape {

// The level-4000 filter of versions 3800 and later with an explicit kernel
// table, so that every kernel tier can be checked against the portable one.
// Level4000Filter3800::apply_level4000 runs it with active_kernels().
void apply_long_fir_filter(int32_t* input, int32_t* output, int32_t count, int32_t version,
                           const FilterKernels& kernels);

}  // namespace noxa_ape
