#pragma once
// The kernels of the tier of 512-bit lanes (x86_lanes_avx512.h): the long
// stages' runs, from the same template as every x86 tier's (x86_long_stage.h),
// beside those of the 256-bit AVX-512 tier its translation unit is compiled
// alike with (Narrow, with that tier's entries of filter_kernel_tiers.h),
// which serve orders that are no whole number of 512-bit registers. The
// tier's table takes every other kernel from that tier (filter_kernels.cpp):
// on the full-width core they were measured on (AMD Zen 5), 512-bit forms
// of them ran 4 to 33 % slower (the single steps of 32, 64 and 256 taps,
// the dot products of 128 and 256, the short stages' runs alone and pairs
// of 32 taps) or no faster (pairs of 64 taps). Their serial work, not their
// arithmetic, bounds those kernels, and the wider registers lengthen it. In
// a namespace of the tier (x86_tier_namespace.h).
#include <cstdint>

#include "filter_kernel_tiers.h"
#include "x86_long_compress.h"
#include "x86_long_stage.h"
#include "x86_stage_kernels.h"
#include "x86_tier_namespace.h"

namespace noxa_ape {
namespace NOXA_APE_X86_TIER {

template <class Lanes, class Narrow>
struct WideLongStages {
    using Wide = LongStage<Lanes>;

    static bool whole(const FilterStageState& s) { return s.order % Lanes::kLanes == 0; }

    static void run(FilterStageState& s, int32_t* values, int32_t count) {
        if (whole(s)) return Wide::run(s, values, count);
        Narrow::long_stage_run(s, values, count);
    }

    static void run_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                         int32_t* second_values, int32_t count) {
        if (whole(first) && whole(second)) return Wide::run_pair(first, first_values, second, second_values, count);
        Narrow::long_stage_run_pair(first, first_values, second, second_values, count);
    }
};

// The compressing direction's runs of the longest stages (1280 taps): their
// passes over the older taps in Lanes, the newest 512 bits of taps carried
// sample by sample in two registers of NarrowLanes (the serial work in
// wider registers measured slower, as above); every other order, and every
// other compressing kernel, that of the 256-bit tier (Narrow's entries).
// Stages of 256 taps measured no faster in the wide form: their passes are
// short beside the serial work of a sample, which two carried registers
// lengthen.
template <class Lanes, class NarrowLanes, class Narrow>
struct WideLongCompress {
    using Long = LongCompress<Lanes, NarrowLanes, StageKernels<NarrowLanes>>;

    static bool wide(const FilterStageState& s) { return s.order >= 1024 && s.order % Lanes::kLanes == 0; }

    static void run(FilterStageState& s, int32_t* values, int32_t count) {
        if (wide(s)) return Long::run(s, values, count);
        Narrow::compress_run(s, values, count);
    }

    static void run_pair(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                         int32_t* second_values, int32_t count) {
        if (wide(first) && wide(second)) return Long::run_pair(first, first_values, second, second_values, count);
        Narrow::compress_run_pair(first, first_values, second, second_values, count);
    }
};

}  // namespace NOXA_APE_X86_TIER
}  // namespace noxa_ape
