#include "filter_kernel_tiers.h"

// The tier of 512-bit lanes (avx512zmm) for processors with AVX-512 F, BW and VL,
// beside the 256-bit tier avx512bw (x86_wide_tier.h). Compiled with those
// instructions enabled (nothing else in the build is); only called when
// cpu_features() reports them and the operating system's ZMM state.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__)
#include "x86_lanes_avx512.h"
#include "x86_wide_tier.h"

namespace noxa_ape {

// The templates of this tier (x86_tier_namespace.h).
using namespace NOXA_APE_X86_TIER;

namespace {

// The 256-bit tier's entries, for the kernels the wide lanes leave to it.
struct Narrow {
    static constexpr const auto& dot_adapt = dot_adapt_avx512bw_entry;
    static constexpr const auto& stage_step = stage_step_avx512bw_entry;
    static constexpr const auto& stage_run = stage_run_avx512bw_entry;
    static constexpr const auto& stage_run_pair = stage_run_pair_avx512bw_entry;
    static constexpr const auto& long_stage_run = long_stage_run_avx512bw_entry;
    static constexpr const auto& long_stage_run_pair = long_stage_run_pair_avx512bw_entry;
};

using Tier = WideTier<Avx512Lanes, Narrow>;

}  // namespace

const decltype(&dot_adapt_scalar) dot_adapt_zmm_avx512bw_entry = &Tier::dot_adapt;
const StageStepFn stage_step_zmm_avx512bw_entry = &Tier::stage_step;
const StageRunFn stage_run_zmm_avx512bw_entry = &Tier::stage_run;
const StagePairRunFn stage_run_pair_zmm_avx512bw_entry = &Tier::stage_run_pair;
const StageRunFn long_stage_run_zmm_avx512bw_entry = &Tier::long_stage_run;
const StagePairRunFn long_stage_run_pair_zmm_avx512bw_entry = &Tier::long_stage_run_pair;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_zmm_avx512bw_entry = nullptr;
const StageStepFn stage_step_zmm_avx512bw_entry = nullptr;
const StageRunFn stage_run_zmm_avx512bw_entry = nullptr;
const StagePairRunFn stage_run_pair_zmm_avx512bw_entry = nullptr;
const StageRunFn long_stage_run_zmm_avx512bw_entry = nullptr;
const StagePairRunFn long_stage_run_pair_zmm_avx512bw_entry = nullptr;
}  // namespace noxa_ape

#endif
