/*
 * Publishes the AVX2 kernels as constant function pointers, instantiated from the shared x86
 * templates when the compiler targets AVX2 and null otherwise, so the same names exist in either
 * build.
 */
#include "filter_kernel_tiers.h"

#if defined(__AVX2__)
#include "x86_lanes_avx2.h"
#include "x86_stage_kernels.h"

namespace noxa_ape {

// The templates of this tier (x86_tier_namespace.h).
using namespace NOXA_APE_X86_TIER;

// Typed after the scalar kernel, so a signature that drifts from it fails to compile here.
const decltype(&dot_adapt_scalar) dot_adapt_avx2_entry = &StageKernels<Avx2Lanes>::dot_adapt;
const StageStepFn stage_step_avx2_entry = &StageKernels<Avx2Lanes>::stage_step;
const StageRunFn stage_run_avx2_entry = &StageKernels<Avx2Lanes>::stage_run;
const StagePairRunFn stage_run_pair_avx2_entry = &StageKernels<Avx2Lanes>::stage_run_pair;
// Runs only: a single sample of a long stage goes through the portable step.
const StageRunFn long_stage_run_avx2_entry = &LongStage<Avx2Lanes>::run;
const StagePairRunFn long_stage_run_pair_avx2_entry = &LongStage<Avx2Lanes>::run_pair;

}  // namespace noxa_ape

#else

namespace noxa_ape {
// Null rather than undefined, so table setup can test for the tier at run time.
const decltype(&dot_adapt_scalar) dot_adapt_avx2_entry = nullptr;
const StageStepFn stage_step_avx2_entry = nullptr;
const StageRunFn stage_run_avx2_entry = nullptr;
const StagePairRunFn stage_run_pair_avx2_entry = nullptr;
const StageRunFn long_stage_run_avx2_entry = nullptr;
const StagePairRunFn long_stage_run_pair_avx2_entry = nullptr;
}  // namespace noxa_ape

#endif
