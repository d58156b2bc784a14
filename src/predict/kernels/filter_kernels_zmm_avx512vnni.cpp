#include "filter_kernel_tiers.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__) && defined(__AVX512VNNI__)
#include "x86_lanes_avx512.h"
#include "x86_stage_kernels.h"

namespace noxa_ape {

using namespace NOXA_APE_X86_TIER;

namespace {

using Wide = StageKernels<Avx512VnniLanes>;

bool whole(const FilterStageState& s) { return s.order % Wide::kLanes == 0; }

int32_t dot_adapt(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                  int32_t direction) {
    if (order > 0 && order % Wide::kLanes == 0) return Wide::dot_adapt(inputs, adapt, coefficients, order, direction);
    return dot_adapt_avx512vnni_entry(inputs, adapt, coefficients, order, direction);
}
int32_t stage_step(FilterStageState& s, int32_t value) {
    if (whole(s)) return Wide::stage_step(s, value);
    return stage_step_avx512vnni_entry(s, value);
}
void stage_run(FilterStageState& s, int32_t* values, int32_t count) {
    if (whole(s) && (s.order == 32 || s.order == 64)) return Wide::stage_run(s, values, count);
    stage_run_avx512vnni_entry(s, values, count);
}
void stage_run_pair(FilterStageState& a, int32_t* av, FilterStageState& b, int32_t* bv, int32_t count) {
    if (a.order == b.order && (a.order == 32 || a.order == 64)) return Wide::stage_run_pair(a, av, b, bv, count);
    stage_run_pair_avx512vnni_entry(a, av, b, bv, count);
}
void long_run(FilterStageState& s, int32_t* values, int32_t count) {
    if (whole(s)) return Wide::LongStages::run(s, values, count);
    long_stage_run_avx512vnni_entry(s, values, count);
}
void long_run_pair(FilterStageState& a, int32_t* av, FilterStageState& b, int32_t* bv, int32_t count) {
    if (whole(a) && whole(b)) return Wide::LongStages::run_pair(a, av, b, bv, count);
    long_stage_run_pair_avx512vnni_entry(a, av, b, bv, count);
}

}  // namespace

const decltype(&dot_adapt_scalar) dot_adapt_avx512zmm_entry = &dot_adapt;
const StageStepFn stage_step_avx512zmm_entry = &stage_step;
const StageRunFn stage_run_avx512zmm_entry = &stage_run;
const StagePairRunFn stage_run_pair_avx512zmm_entry = &stage_run_pair;
const StageRunFn long_stage_run_avx512zmm_entry = &long_run;
const StagePairRunFn long_stage_run_pair_avx512zmm_entry = &long_run_pair;

}  // namespace noxa_ape

#else

namespace noxa_ape {
const decltype(&dot_adapt_scalar) dot_adapt_avx512zmm_entry = nullptr;
const StageStepFn stage_step_avx512zmm_entry = nullptr;
const StageRunFn stage_run_avx512zmm_entry = nullptr;
const StagePairRunFn stage_run_pair_avx512zmm_entry = nullptr;
const StageRunFn long_stage_run_avx512zmm_entry = nullptr;
const StagePairRunFn long_stage_run_pair_avx512zmm_entry = nullptr;
}  // namespace noxa_ape

#endif
