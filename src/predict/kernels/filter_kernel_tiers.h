#pragma once
#include <cstdint>

#include "predict/filter_stage_state.h"

// The per-tier implementations behind the kernel table. Kept apart from
// filter_kernels.h so that the AVX2 translation unit, which is compiled for
// AVX2, includes nothing with external inline code that the linker could
// merge into the portable tiers.

namespace noxa_ape {

int32_t dot_adapt_scalar(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                         int32_t direction);

int32_t adapt_dot_scalar(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                         int32_t direction);

// Taps left over after the last whole vector, one at a time: the product
// with the coefficient as it was, then its update (decompressing), or the
// update first (compressing, AdaptFirst). The tables only see orders that are
// multiples of 16, but a stray order must not make a kernel read past the
// arrays. Internal linkage: each tier's translation unit keeps its own copy,
// compiled for that tier.
template <bool AdaptFirst>
static inline uint32_t taps_tail(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t begin,
                                 int32_t order, int32_t sign) {
    uint32_t sum = 0;
    for (int32_t j = begin; j < order; ++j) {
        const int16_t before = coefficients[j];
        const auto after = static_cast<int16_t>(static_cast<uint16_t>(before) + static_cast<uint16_t>(adapt[j] * sign));
        sum += static_cast<uint32_t>(int32_t{inputs[j]} * int32_t{AdaptFirst ? after : before});
        coefficients[j] = after;
    }
    return sum;
}

// One sample of a stage through state.dot_adapt over every tap, as any tier
// can run it.
int32_t stage_step_portable(FilterStageState& state, int32_t value);
void stage_run_portable(FilterStageState& state, int32_t* values, int32_t count);
void stage_run_pair_portable(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                             int32_t* second_values, int32_t count);
// The same in the compressing direction, through state.adapt_dot.
void compress_run_portable(FilterStageState& state, int32_t* values, int32_t count);
void compress_run_pair_portable(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                                int32_t* second_values, int32_t count);

// The entries of the tiers built for the target processor; the build compiles
// a tier's file exactly for the architectures that declare its entry here.
// An entry is null when its file was compiled without the instruction set.
#if defined(__x86_64__) || defined(__i386__)
#define NOXA_APE_X86_KERNELS 1
extern const decltype(&dot_adapt_scalar) dot_adapt_sse2_entry;
extern const decltype(&dot_adapt_scalar) adapt_dot_sse2_entry;
extern const StageRunFn compress_run_sse2_entry;
extern const StagePairRunFn compress_run_pair_sse2_entry;
extern const decltype(&dot_adapt_scalar) dot_adapt_avx2_entry;
extern const decltype(&dot_adapt_scalar) adapt_dot_avx2_entry;
extern const StageRunFn compress_run_avx2_entry;
extern const StagePairRunFn compress_run_pair_avx2_entry;
extern const decltype(&dot_adapt_scalar) dot_adapt_avx512bw_entry;
extern const decltype(&dot_adapt_scalar) adapt_dot_avx512bw_entry;
extern const StageRunFn compress_run_avx512bw_entry;
extern const StagePairRunFn compress_run_pair_avx512bw_entry;
extern const decltype(&dot_adapt_scalar) dot_adapt_avx512vnni_entry;
extern const decltype(&dot_adapt_scalar) adapt_dot_avx512vnni_entry;
extern const StageRunFn compress_run_avx512vnni_entry;
extern const StagePairRunFn compress_run_pair_avx512vnni_entry;
extern const StageStepFn stage_step_sse2_entry;
extern const StageStepFn stage_step_avx2_entry;
extern const StageStepFn stage_step_avx512bw_entry;
extern const StageStepFn stage_step_avx512vnni_entry;
extern const StageRunFn stage_run_sse2_entry;
extern const StageRunFn stage_run_avx2_entry;
extern const StageRunFn stage_run_avx512bw_entry;
extern const StageRunFn stage_run_avx512vnni_entry;
extern const StagePairRunFn stage_run_pair_sse2_entry;
extern const StagePairRunFn stage_run_pair_avx2_entry;
extern const StagePairRunFn stage_run_pair_avx512bw_entry;
extern const StagePairRunFn stage_run_pair_avx512vnni_entry;
extern const StageRunFn long_stage_run_avx2_entry;
extern const StageRunFn long_stage_run_avx512bw_entry;
extern const StageRunFn long_stage_run_avx512vnni_entry;
extern const StagePairRunFn long_stage_run_pair_avx2_entry;
extern const StagePairRunFn long_stage_run_pair_avx512bw_entry;
extern const StagePairRunFn long_stage_run_pair_avx512vnni_entry;
// The long stages' runs of the tier of 512-bit lanes, compiled as each
// AVX-512 tier is: with VNNI, and without it for processors that lack it.
extern const StageRunFn long_stage_run_zmm_avx512bw_entry;
extern const StagePairRunFn long_stage_run_pair_zmm_avx512bw_entry;
extern const StageRunFn long_stage_run_zmm_avx512vnni_entry;
extern const StagePairRunFn long_stage_run_pair_zmm_avx512vnni_entry;
extern const StageRunFn compress_run_zmm_avx512bw_entry;
extern const StagePairRunFn compress_run_pair_zmm_avx512bw_entry;
extern const StageRunFn compress_run_zmm_avx512vnni_entry;
extern const StagePairRunFn compress_run_pair_zmm_avx512vnni_entry;
#endif
#if defined(__aarch64__) || defined(__arm__)
#define NOXA_APE_ARM_KERNELS 1
extern const decltype(&dot_adapt_scalar) dot_adapt_neon_entry;
extern const decltype(&dot_adapt_scalar) adapt_dot_neon_entry;
extern const StageRunFn compress_run_neon_entry;
extern const StagePairRunFn compress_run_pair_neon_entry;
extern const StageStepFn stage_step_neon_entry;
extern const StageRunFn stage_run_neon_entry;
extern const StagePairRunFn stage_run_pair_neon_entry;
extern const StageRunFn long_stage_run_neon_entry;
extern const StagePairRunFn long_stage_run_pair_neon_entry;
#endif

}  // namespace noxa_ape
