#pragma once
// The kernels of the tier of 512-bit lanes (x86_lanes_avx512.h), over the
// same stage templates as every x86 tier, beside those of the 256-bit
// AVX-512 tier its translation unit is compiled alike with (Narrow: its
// entries of filter_kernel_tiers.h). Each kernel takes the 512-bit form
// where that measured faster, and hands the rest to Narrow: orders that are
// no whole number of 512-bit registers (16 taps, 48, ...; no filter of a
// current file has one but 16) and the kernels the wider lanes do not speed
// up. In a namespace of the tier (x86_tier_namespace.h).
#include <cstdint>

#include "filter_kernel_tiers.h"
#include "x86_stage_kernels.h"
#include "x86_tier_namespace.h"

namespace noxa_ape {
namespace NOXA_APE_X86_TIER {

template <class Lanes, class Narrow>
struct WideTier {
    using Wide = StageKernels<Lanes>;

    static bool whole(int32_t order) { return order > 0 && order % Wide::kLanes == 0; }

    static int32_t dot_adapt(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                             int32_t direction) {
        if (whole(order)) return Wide::dot_adapt(inputs, adapt, coefficients, order, direction);
        return Narrow::dot_adapt(inputs, adapt, coefficients, order, direction);
    }

    static int32_t stage_step(FilterStageState& s, int32_t value) {
        if (whole(s.order)) return Wide::stage_step(s, value);
        return Narrow::stage_step(s, value);
    }

    static void stage_run(FilterStageState& s, int32_t* values, int32_t count) {
        Narrow::stage_run(s, values, count);
    }

    static void stage_run_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                               int32_t* second_values, int32_t count) {
        if (first.order == 64 && second.order == 64) {
            return Wide::stage_run_pair(first, first_values, second, second_values, count);
        }
        Narrow::stage_run_pair(first, first_values, second, second_values, count);
    }

    static void long_stage_run(FilterStageState& s, int32_t* values, int32_t count) {
        if (whole(s.order)) return Wide::LongStages::run(s, values, count);
        Narrow::long_stage_run(s, values, count);
    }

    static void long_stage_run_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                                    int32_t* second_values, int32_t count) {
        if (whole(first.order) && whole(second.order)) {
            return Wide::LongStages::run_pair(first, first_values, second, second_values, count);
        }
        Narrow::long_stage_run_pair(first, first_values, second, second_values, count);
    }
};

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
