#include "filter_kernel_tiers.h"

// Compiled with AVX-512 F, BW, VL and VNNI enabled (nothing else in the build is);
// only called when cpu_features() reports the instructions and the
// operating system's ZMM state.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__) && defined(__AVX512VNNI__)
#include "x86_lanes_avx512.h"
#include "x86_stage_kernels.h"

namespace noxa_ape {

// The templates of this tier (x86_tier_namespace.h).
using namespace NOXA_APE_X86_TIER;

using Kernels = StageKernels<Avx512VlVnniLanes>;

const decltype(&dot_adapt_scalar) dot_adapt_avx512vnni_entry = &Kernels::dot_adapt;
const decltype(&dot_adapt_scalar) adapt_dot_avx512vnni_entry = &Kernels::adapt_dot;
const StageRunFn compress_run_avx512vnni_entry = &Kernels::compress_run;
const StagePairRunFn compress_run_pair_avx512vnni_entry = &Kernels::compress_run_pair;
const StageStepFn stage_step_avx512vnni_entry = &Kernels::stage_step;
const StageRunFn stage_run_avx512vnni_entry = &ShortRunsBesideAvx2<Kernels>::stage_run;
const StagePairRunFn stage_run_pair_avx512vnni_entry = &ShortRunsBesideAvx2<Kernels>::stage_run_pair;
const StageRunFn long_stage_run_avx512vnni_entry = &Kernels::LongStages::run;
const StagePairRunFn long_stage_run_pair_avx512vnni_entry = &Kernels::LongStages::run_pair;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_avx512vnni_entry = nullptr;
const decltype(&dot_adapt_scalar) adapt_dot_avx512vnni_entry = nullptr;
const StageRunFn compress_run_avx512vnni_entry = nullptr;
const StagePairRunFn compress_run_pair_avx512vnni_entry = nullptr;
const StageStepFn stage_step_avx512vnni_entry = nullptr;
const StageRunFn stage_run_avx512vnni_entry = nullptr;
const StagePairRunFn stage_run_pair_avx512vnni_entry = nullptr;
const StageRunFn long_stage_run_avx512vnni_entry = nullptr;
const StagePairRunFn long_stage_run_pair_avx512vnni_entry = nullptr;
}  // namespace noxa_ape

#endif
