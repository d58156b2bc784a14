#pragma once
#include <cstdint>

// The per-tier implementations behind the kernel table. Kept apart from
// filter_kernels.h so that the AVX2 translation unit, which is compiled for
// AVX2, includes nothing with inline code that the linker could merge into
// the portable tiers.

namespace noxa_ape {

int32_t dot_adapt_scalar(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients,
                         int32_t order, int32_t direction);

// Null where the build has no such tier.
extern const decltype(&dot_adapt_scalar) dot_adapt_sse2_entry;
extern const decltype(&dot_adapt_scalar) dot_adapt_avx2_entry;

}  // namespace noxa_ape
