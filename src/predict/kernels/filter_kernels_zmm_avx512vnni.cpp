#include "filter_kernel_tiers.h"

// The long stages' runs of the tier of 512-bit lanes (avx512zmm) for
// processors with AVX-512 F, BW, VL and VNNI, beside the 256-bit tier avx512vnni
// (x86_wide_tier.h). Compiled with those instructions enabled (nothing else
// in the build is); only called when cpu_features() reports them and the
// operating system's ZMM state.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__) && defined(__AVX512VNNI__)
#include "x86_lanes_avx512.h"
#include "x86_wide_tier.h"

namespace noxa_ape {

// The templates of this tier (x86_tier_namespace.h).
using namespace NOXA_APE_X86_TIER;

namespace {

// The 256-bit tier's runs, for the orders the wide lanes leave to it.
struct Narrow {
    static constexpr const StageRunFn& long_stage_run = long_stage_run_avx512vnni_entry;
    static constexpr const StagePairRunFn& long_stage_run_pair = long_stage_run_pair_avx512vnni_entry;
    static constexpr const StageRunFn& compress_run = compress_run_avx512vnni_entry;
    static constexpr const StagePairRunFn& compress_run_pair = compress_run_pair_avx512vnni_entry;
};

using Runs = WideLongStages<Avx512VnniLanes, Narrow>;
using Compress = WideLongCompress<Avx512VnniLanes, Avx512VlVnniLanes, Narrow>;

}  // namespace

const StageRunFn long_stage_run_zmm_avx512vnni_entry = &Runs::run;
const StagePairRunFn long_stage_run_pair_zmm_avx512vnni_entry = &Runs::run_pair;
const StageRunFn compress_run_zmm_avx512vnni_entry = &Compress::run;
const StagePairRunFn compress_run_pair_zmm_avx512vnni_entry = &Compress::run_pair;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const StageRunFn long_stage_run_zmm_avx512vnni_entry = nullptr;
const StagePairRunFn long_stage_run_pair_zmm_avx512vnni_entry = nullptr;
const StageRunFn compress_run_zmm_avx512vnni_entry = nullptr;
const StagePairRunFn compress_run_pair_zmm_avx512vnni_entry = nullptr;
}  // namespace noxa_ape

#endif
