#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "predict/filter_stage_state.h"

namespace noxa_ape {

// The sign-adaptive FIR filters spend nearly all decoding time in one fused
// operation over 16-bit taps: a dot product of the past inputs with the
// coefficients, followed by a coefficient update. Its implementations live in
// a table of function pointers, filled with the portable versions first and
// upgraded once per process to the best tier the processor supports.
//
// Tiers form one ladder per processor family, each above the portable one:
// scalar, sse2, avx2, avx512bw, avx512vnni, avx512zmm on x86; scalar, neon
// on ARM. A tier of the other family is never available and falls back to
// scalar.
//
// The AVX-512 tiers (F, BW and VL; that with VNNI's vpdpwssd) run the
// same kernel bodies as AVX2 (x86_stage_kernels.h) with what AVX-512 adds to
// 256-bit registers: on the processor they were measured on (AMD Zen 4),
// VNNI's is as fast as AVX2 or a few per cent faster at every level.
// avx512zmm is the one below it (avx512vnni, or avx512bw on a processor
// without VNNI) with the long stages' runs in 512-bit registers, from the
// same template (x86_wide_tier.h). Every processor with AVX-512 BW has it;
// it is the best tier only on cores that run 512-bit work at full width
// (runs_512_bits_at_full_width in cpu_features.h), and the 256-bit tier
// below it elsewhere: on cores that split 512-bit work in halves the wider
// registers only cost.

enum class KernelTier : int32_t {
    scalar = 0,
    sse2 = 1,
    avx2 = 2,
    neon = 3,
    avx512bw = 4,
    avx512vnni = 5,
    avx512zmm = 6,
};

// Every tier, lowest first, for tests and benchmarks that try each one.
constexpr KernelTier kKernelTiers[] = {KernelTier::scalar,   KernelTier::sse2,     KernelTier::avx2,
                                       KernelTier::neon,     KernelTier::avx512bw, KernelTier::avx512vnni,
                                       KernelTier::avx512zmm};
constexpr int32_t kKernelTierCount = static_cast<int32_t>(sizeof(kKernelTiers) / sizeof(kKernelTiers[0]));

// The tier's lower-case name ("scalar", "sse2", ...); "?" for a value that
// names no tier.
const char* kernel_tier_name(KernelTier tier);

// The tier of that name; false, leaving *tier alone, for any other name.
bool kernel_tier_from_name(const char* name, KernelTier* tier);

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
using DotAdaptFn = int32_t (*)(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                               int32_t direction);

// The compressing direction's form of the same operations: first updates
// the coefficients as dot_adapt does after its sum (+= adapt for direction
// > 0, −= for < 0, nothing for 0, 16-bit wrap-around), then returns the dot
// product of the inputs with the updated coefficients, modulo 2^32. The
// requirements are those of DotAdaptFn.
using AdaptDotFn = DotAdaptFn;

// A whole sample of an adaptive filter stage (filter_stage_state.h). Tiers
// without a stage kernel of their own get the portable one, which calls the
// tier's dot_adapt; a null entry in a table under construction means that.
struct FilterKernels {
    KernelTier tier;
    DotAdaptFn dot_adapt;
    StageStepFn stage_step;
    // The same kernel over a run of samples; paired with stage_step.
    StageRunFn stage_run;
    StagePairRunFn stage_run_pair;
    // Runs of the long stages (orders above those the stage kernels serve,
    // see adaptive_filter.cpp), which a single sample runs through the
    // portable step; the portable runs for tiers without their own.
    StageRunFn long_stage_run;
    StagePairRunFn long_stage_run_pair;
    // The compressing direction: its form of the dot product and update,
    // and runs of a stage (any order) and of pairs of stages over outputs.
    // Null in a table under construction means the portable ones.
    AdaptDotFn adapt_dot = nullptr;
    StageCompressRunFn compress_run = nullptr;
    StagePairRunFn compress_run_pair = nullptr;
};

// True when this build contains the tier and the processor can run it.
bool kernel_tier_available(KernelTier tier);

// True for avx2 and the tiers above it on x86 (the AVX-512 ones), whose
// processors also run the AVX2 forms of the predictors' runs.
bool kernel_tier_has_avx2(KernelTier tier);

// The best tier that kernel_tier_available accepts. Detected once, thread-safe.
KernelTier best_kernel_tier();

// The table for a tier; a tier that is not available gives the table of the
// best available tier below it, so the result is always safe to call.
const FilterKernels& kernels_for(KernelTier tier);

// The table of best_kernel_tier(): what filters use unless told otherwise.
const FilterKernels& active_kernels();

struct CpuFeatures;

// The tables of every tier and the best tier as a processor with these
// features gets them; kernels_for and best_kernel_tier give this for the
// processor running the process. Lets tests check the choice made for
// processors other than the one at hand (a 32-bit ARM without NEON, say).
struct KernelTableSet {
    FilterKernels by_tier[kKernelTierCount];
    KernelTier best;
};
KernelTableSet kernel_tables_for(const CpuFeatures& cpu);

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
