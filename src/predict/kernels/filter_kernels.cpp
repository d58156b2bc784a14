#include "filter_kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cpu_features.h"
#include "filter_kernel_tiers.h"
#include "predict/filter_stage_rules.h"

namespace noxa_ape {

int32_t dot_adapt_scalar(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                         int32_t direction) {
    // Unsigned accumulation gives the required modulo-2^32 sum without signed
    // overflow; one product alone (at most 2^30) always fits in int32.
    // Multiplying by the sign instead of branching on it keeps the update
    // free of a data-dependent branch, which would mispredict on audio.
    const int32_t sign = static_cast<int32_t>(direction > 0) - static_cast<int32_t>(direction < 0);
    return static_cast<int32_t>(taps_tail<false>(inputs, adapt, coefficients, 0, order, sign));
}

int32_t adapt_dot_scalar(const int16_t* inputs, const int16_t* adapt, int16_t* coefficients, int32_t order,
                         int32_t direction) {
    const int32_t sign = static_cast<int32_t>(direction > 0) - static_cast<int32_t>(direction < 0);
    return static_cast<int32_t>(taps_tail<true>(inputs, adapt, coefficients, 0, order, sign));
}

void roll_stage_histories(FilterStageState& s) {
    const size_t bytes = static_cast<size_t>(s.order) * sizeof(int16_t);
    // The ranges overlap when the history is longer than the window, so memmove.
    std::memmove(s.base, s.inputs - s.order, bytes);
    std::memmove(s.base + s.stride, s.inputs + s.stride - s.order, bytes);
    s.inputs = s.base + s.order;
}

int32_t stage_step_portable(FilterStageState& s, int32_t value) { return stage_rules::portable_step(s, value); }

void stage_run_portable(FilterStageState& s, int32_t* values, int32_t count) {
    stage_rules::run_steps<&stage_rules::portable_step>(s, values, count);
}

void stage_run_pair_portable(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                             int32_t* second_values, int32_t count) {
    stage_rules::run_step_pairs<&stage_rules::portable_step>(first, first_values, second, second_values, count);
}

void compress_run_portable(FilterStageState& s, int32_t* values, int32_t count) {
    stage_rules::run_steps<&stage_rules::portable_compress_step>(s, values, count);
}

void compress_run_pair_portable(FilterStageState& first, int32_t* first_values, FilterStageState& second,
                                int32_t* second_values, int32_t count) {
    stage_rules::run_step_pairs<&stage_rules::portable_compress_step>(first, first_values, second, second_values,
                                                                      count);
}

namespace {

// Every slot starts with the portable version and each tier the
// processor supports overwrites it, so a missing tier falls back downward.
KernelTableSet build_kernel_tables([[maybe_unused]] const CpuFeatures& cpu) {
    KernelTableSet tables{};
    FilterKernels current{KernelTier::scalar,       &dot_adapt_scalar,   &stage_step_portable,    &stage_run_portable,
                          &stage_run_pair_portable, &stage_run_portable, &stage_run_pair_portable};
    tables.by_tier[0] = current;
    tables.best = KernelTier::scalar;
#if defined(NOXA_APE_X86_KERNELS)
    if (dot_adapt_sse2_entry != nullptr && cpu.sse2) {
        current = FilterKernels{KernelTier::sse2,
                                dot_adapt_sse2_entry,
                                stage_step_sse2_entry,
                                stage_run_sse2_entry,
                                stage_run_pair_sse2_entry,
                                nullptr,
                                nullptr};
        tables.best = KernelTier::sse2;
        current.adapt_dot = adapt_dot_sse2_entry;
        current.compress_run = compress_run_sse2_entry;
        current.compress_run_pair = compress_run_pair_sse2_entry;
    }
#endif
    tables.by_tier[1] = current;
#if defined(NOXA_APE_X86_KERNELS)
    if (dot_adapt_avx2_entry != nullptr && cpu.avx2 && tables.best == KernelTier::sse2) {
        current = FilterKernels{
            KernelTier::avx2,          dot_adapt_avx2_entry,      stage_step_avx2_entry,         stage_run_avx2_entry,
            stage_run_pair_avx2_entry, long_stage_run_avx2_entry, long_stage_run_pair_avx2_entry};
        tables.best = KernelTier::avx2;
        current.adapt_dot = adapt_dot_avx2_entry;
        current.compress_run = compress_run_avx2_entry;
        current.compress_run_pair = compress_run_pair_avx2_entry;
    }
#endif
    tables.by_tier[2] = current;
    // ARM's ladder starts again from the portable version.
    FilterKernels arm = tables.by_tier[0];
#if defined(NOXA_APE_ARM_KERNELS)
    if (dot_adapt_neon_entry != nullptr && cpu.neon) {
        // Null long-stage runs (a file built without NEON) fall back to the
        // portable ones.
        arm = FilterKernels{
            KernelTier::neon,          dot_adapt_neon_entry,      stage_step_neon_entry,         stage_run_neon_entry,
            stage_run_pair_neon_entry, long_stage_run_neon_entry, long_stage_run_pair_neon_entry};
        tables.best = KernelTier::neon;
        arm.adapt_dot = adapt_dot_neon_entry;
        arm.compress_run = compress_run_neon_entry;
        arm.compress_run_pair = compress_run_pair_neon_entry;
    }
#endif
    tables.by_tier[3] = arm;
    // AVX-512 continues the x86 ladder from AVX2 (or whatever that fell back
    // to).
#if defined(NOXA_APE_X86_KERNELS)
    if (dot_adapt_avx512bw_entry != nullptr && cpu.avx512bw && current.tier == KernelTier::avx2) {
        current = FilterKernels{KernelTier::avx512bw,
                                dot_adapt_avx512bw_entry,
                                stage_step_avx512bw_entry,
                                stage_run_avx512bw_entry,
                                stage_run_pair_avx512bw_entry,
                                long_stage_run_avx512bw_entry,
                                long_stage_run_pair_avx512bw_entry};
        tables.best = KernelTier::avx512bw;
        current.adapt_dot = adapt_dot_avx512bw_entry;
        current.compress_run = compress_run_avx512bw_entry;
        current.compress_run_pair = compress_run_pair_avx512bw_entry;
    }
#endif
    tables.by_tier[4] = current;
#if defined(NOXA_APE_X86_KERNELS)
    if (dot_adapt_avx512vnni_entry != nullptr && cpu.avx512vnni && current.tier == KernelTier::avx512bw) {
        current = FilterKernels{KernelTier::avx512vnni,
                                dot_adapt_avx512vnni_entry,
                                stage_step_avx512vnni_entry,
                                stage_run_avx512vnni_entry,
                                stage_run_pair_avx512vnni_entry,
                                long_stage_run_avx512vnni_entry,
                                long_stage_run_pair_avx512vnni_entry};
        tables.best = KernelTier::avx512vnni;
        current.adapt_dot = adapt_dot_avx512vnni_entry;
        current.compress_run = compress_run_avx512vnni_entry;
        current.compress_run_pair = compress_run_pair_avx512vnni_entry;
    }
#endif
    tables.by_tier[5] = current;
    // The 512-bit lanes continue from the AVX-512 tier below them, whose
    // kernels they keep but for the long stages' runs (x86_wide_tier.h), and
    // are compiled alike: with VNNI when the processor has it. Every
    // processor with AVX-512 BW gets the tier, so that it is tested there;
    // it is the best tier only where the core runs 512-bit work at full
    // width, and only in 64-bit code: with the eight vector registers of
    // 32-bit x86 the passes spill, and on i686 they measured no faster than
    // the 256-bit ones.
#if defined(NOXA_APE_X86_KERNELS)
#if defined(__x86_64__)
    constexpr bool wide_lanes_pay = true;
#else
    constexpr bool wide_lanes_pay = false;
#endif
    const bool vnni = current.tier == KernelTier::avx512vnni;
    const StageRunFn wide_run = vnni ? long_stage_run_zmm_avx512vnni_entry : long_stage_run_zmm_avx512bw_entry;
    if ((vnni || current.tier == KernelTier::avx512bw) && wide_run != nullptr) {
        current.tier = KernelTier::avx512zmm;
        current.long_stage_run = wide_run;
        current.long_stage_run_pair = vnni ? long_stage_run_pair_zmm_avx512vnni_entry
                                           : long_stage_run_pair_zmm_avx512bw_entry;
        current.compress_run = vnni ? compress_run_zmm_avx512vnni_entry : compress_run_zmm_avx512bw_entry;
        current.compress_run_pair = vnni ? compress_run_pair_zmm_avx512vnni_entry
                                         : compress_run_pair_zmm_avx512bw_entry;
        if (cpu.avx512_full_width && wide_lanes_pay) tables.best = KernelTier::avx512zmm;
    }
#endif
    tables.by_tier[6] = current;
    for (FilterKernels& table : tables.by_tier) {
        if (table.stage_step == nullptr) {
            table.stage_step = &stage_step_portable;
            table.stage_run = &stage_run_portable;
            table.stage_run_pair = &stage_run_pair_portable;
        }
        if (table.long_stage_run == nullptr) {
            table.long_stage_run = &stage_run_portable;
            table.long_stage_run_pair = &stage_run_pair_portable;
        }
        if (table.adapt_dot == nullptr) table.adapt_dot = &adapt_dot_scalar;
        if (table.compress_run == nullptr) {
            table.compress_run = &compress_run_portable;
            table.compress_run_pair = &compress_run_pair_portable;
        }
    }
    return tables;
}

const KernelTableSet& kernel_tables() {
    static const KernelTableSet tables = build_kernel_tables(cpu_features());
    return tables;
}

bool is_tier(KernelTier tier) {
    const int32_t index = static_cast<int32_t>(tier);
    return index >= 0 && index < kKernelTierCount;
}

}  // namespace

const char* kernel_tier_name(KernelTier tier) {
    switch (tier) {
        case KernelTier::scalar: return "scalar";
        case KernelTier::sse2: return "sse2";
        case KernelTier::avx2: return "avx2";
        case KernelTier::neon: return "neon";
        case KernelTier::avx512bw: return "avx512bw";
        case KernelTier::avx512vnni: return "avx512vnni";
        case KernelTier::avx512zmm: return "avx512zmm";
    }
    return "?";
}

bool kernel_tier_from_name(const char* name, KernelTier* tier) {
    if (name == nullptr) return false;
    const KernelTier* end = std::end(kKernelTiers);
    const KernelTier* found = std::find_if(std::begin(kKernelTiers), end, [name](KernelTier candidate) {
        return std::strcmp(name, kernel_tier_name(candidate)) == 0;
    });
    if (found == end) return false;
    *tier = *found;
    return true;
}

KernelTableSet kernel_tables_for(const CpuFeatures& cpu) { return build_kernel_tables(cpu); }

bool kernel_tier_available(KernelTier tier) {
    return is_tier(tier) && kernel_tables().by_tier[static_cast<int32_t>(tier)].tier == tier;
}

bool kernel_tier_has_avx2(KernelTier tier) {
    return tier == KernelTier::avx2 || tier == KernelTier::avx512bw || tier == KernelTier::avx512vnni ||
           tier == KernelTier::avx512zmm;
}

KernelTier best_kernel_tier() { return kernel_tables().best; }

const FilterKernels& kernels_for(KernelTier tier) {
    // A value outside the enumeration gets the portable table.
    return kernel_tables().by_tier[is_tier(tier) ? static_cast<int32_t>(tier) : 0];
}

const FilterKernels& active_kernels() { return kernels_for(best_kernel_tier()); }

void* aligned_allocate(size_t size, size_t alignment) {
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    // No allocator can serve more than half the address space; refusing such
    // a size here keeps it away from allocators that abort instead of failing.
    if (size > static_cast<size_t>(PTRDIFF_MAX) - alignment) return nullptr;
    // posix_memalign rather than aligned_alloc: Android's C library offers
    // aligned_alloc only from API level 28.
    void* memory = nullptr;
    if (posix_memalign(&memory, alignment, size) != 0) return nullptr;
    return memory;
}

void aligned_free(void* pointer) { std::free(pointer); }

AlignedArray<int16_t> allocate_coefficients(size_t count) {
    if (count == 0 || count > SIZE_MAX / sizeof(int16_t)) return AlignedArray<int16_t>();
    void* memory = aligned_allocate(count * sizeof(int16_t), kCoefficientAlignment);
    if (memory == nullptr) return AlignedArray<int16_t>();
    std::memset(memory, 0, count * sizeof(int16_t));
    return AlignedArray<int16_t>(static_cast<int16_t*>(memory));
}

}  // namespace noxa_ape
