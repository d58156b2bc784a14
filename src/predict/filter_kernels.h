#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "filter_stage_state.h"

namespace noxa_ape {

// The sign-adaptive FIR filters spend nearly all decoding time in one fused
// operation over 16-bit taps: a dot product of the past inputs with the
// coefficients, followed by a coefficient update. Its implementations live in
// a table of function pointers, filled with the portable versions first and
// upgraded once per process to the best tier the processor supports.

enum class KernelTier : int32_t {
    scalar = 0,
    sse2 = 1,
    avx2 = 2,
    // AVX-512 F and BW, and that with VNNI (vpdpwssd). best_kernel_tier()
    // only picks them in builds with the CMake option NOXA_AUTO_AVX512;
    // otherwise they run only where asked for by name, since they have not
    // yet been measured on a processor that has them.
    avx512bw = 3,
    avx512vnni = 4,
};

// Returns Σ inputs[j] × coefficients[j] for j = 0 … order − 1, each product a
// 16 × 16 → 32-bit signed product and the sum taken modulo 2^32, using the
// coefficients as they are on entry. Then updates the coefficients with 16-bit
// wrap-around: coefficients[j] += adapt[j] when direction > 0, −= adapt[j]
// when direction < 0, unchanged when direction is 0.
//
// Requirements: order is a multiple of 16 for full speed (every filter order
// is); any other order is still handled exactly, the rest tap by tap, and an
// order of 0 or less gives 0 and changes nothing. inputs and adapt need no
// alignment; coefficients must be at least 16-byte aligned
// (kCoefficientAlignment, as allocate_coefficients gives, is best for every
// tier); coefficients must not overlap inputs or adapt.
using DotAdaptFn = int32_t (*)(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients,
                               int32_t order, int32_t direction);

// A whole sample of an adaptive filter stage (filter_stage_state.h). Tiers
// without a stage kernel of their own get the portable one, which calls the
// tier's dot_adapt; a null entry in a table under construction means that.
struct FilterKernels {
    KernelTier tier;
    DotAdaptFn dot_adapt;
    StageStepFn stage_step;
};

// True when this build contains the tier and the processor can run it.
bool kernel_tier_available(KernelTier tier);

// The best tier that kernel_tier_available accepts. Detected once, thread-safe.
KernelTier best_kernel_tier();

// The table for a tier; a tier that is not available gives the table of the
// best available tier below it, so the result is always safe to call.
const FilterKernels& kernels_for(KernelTier tier);

// The table of best_kernel_tier(): what filters use unless told otherwise.
const FilterKernels& active_kernels();

// Alignment of coefficient arrays: a whole cache line (an AVX-512 register).
constexpr size_t kCoefficientAlignment = 64;

// Aligned heap memory released with aligned_free. Null for a size of 0, an
// alignment that is not a power of two, or when memory is exhausted.
void* aligned_allocate(size_t size, size_t alignment);
void aligned_free(void* pointer);

struct AlignedFree {
    void operator()(void* pointer) const noexcept { aligned_free(pointer); }
};

template <typename T>
using AlignedArray = std::unique_ptr<T[], AlignedFree>;

// A zeroed array of count 16-bit coefficients aligned to
// kCoefficientAlignment; null when count is 0 or memory is exhausted.
AlignedArray<int16_t> allocate_coefficients(size_t count);

}  // namespace noxa_ape
