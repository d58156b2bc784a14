// Speed of the whole-frame filters of files before 3930, one frame of one
// channel per iteration, and of the level-4000 long FIR on each kernel tier.
// Figures are nanoseconds per sample (items per second inverted).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "predict/kernels/filter_kernels.h"
#include "predict/legacy/legacy_filters.h"
#include "predict/legacy/legacy_long_fir.h"

namespace {

using noxa_ape::KernelTier;

// Length of every buffer here and the item count of one iteration; the three have to agree for the
// per-sample figures to hold.
constexpr int32_t kFrame = 73728;

// Residual-like values: mostly small, rarely zero.
const std::vector<int32_t>& residuals() {
    static const std::vector<int32_t> values = [] {
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0.0, 300.0);
        std::vector<int32_t> v(kFrame);
        // The cast truncates toward zero, so only draws between -1 and 1 become 0, well under one
        // percent at this deviation.
        for (int32_t& x : v) x = static_cast<int32_t>(noise(rng));
        return v;
    }();
    return values;
}

void BM_LegacyFilter(benchmark::State& state) {
    const int32_t level = static_cast<int32_t>(state.range(0));
    const int32_t version = static_cast<int32_t>(state.range(1));
    // Chosen once, outside the timed loop, so the figures leave out the selection; the same filter
    // object then serves every iteration.
    auto filter = noxa_ape::select_legacy_filter(level, version);
    std::vector<int32_t> input(kFrame), output(kFrame);
    const int32_t lags_a[] = {17, 33, 5}, lags_b[] = {9, 0, 61};
    for (auto _ : state) {
        // The filter gets the input through a non-const pointer, so it is refilled each time to
        // give every iteration the same values. The sizes match, so the assignment allocates
        // nothing, but its copy is timed.
        input = residuals();
        // Level 4000 goes through its own function, which takes the selected filter together with
        // the lags and the version; the other levels call the filter directly.
        if (level == 4000) {
            noxa_ape::apply_level4000(*filter, input.data(), output.data(), kFrame, 2, lags_a, lags_b, version);
        } else {
            filter->apply(input.data(), output.data(), kFrame);
        }
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrame);
}

void BM_LongFir(benchmark::State& state) {
    const int32_t version = static_cast<int32_t>(state.range(0));
    const KernelTier tier = static_cast<KernelTier>(state.range(1));
    if (!noxa_ape::kernel_tier_available(tier)) {
        state.SkipWithError("tier not available on this processor");
        return;
    }
    const noxa_ape::FilterKernels& kernels = noxa_ape::kernels_for(tier);
    std::vector<int32_t> input(kFrame), output(kFrame);
    for (auto _ : state) {
        input = residuals();
        noxa_ape::apply_long_fir_filter(input.data(), output.data(), kFrame, version, kernels);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrame);
    state.SetLabel(noxa_ape::kernel_tier_name(tier));
}

}  // namespace

// Gives 3 x 5 = 15 cases for levels 1000 to 3000, plus four for level 4000, which has no 3800 case
// here; the long FIR at 3800 is measured by BM_LongFir.
BENCHMARK(BM_LegacyFilter)
    ->ArgsProduct({{1000, 2000, 3000}, {3319, 3320, 3600, 3700, 3800}})
    ->Args({4000, 3319})
    ->Args({4000, 3320})
    ->Args({4000, 3600})
    ->Args({4000, 3700});
BENCHMARK(BM_LongFir)->Apply([](benchmark::internal::Benchmark* b) {
    for (int64_t version : {3800, 3830}) {
        for (KernelTier tier : noxa_ape::kKernelTiers) b->Args({version, static_cast<int64_t>(tier)});
    }
});

BENCHMARK_MAIN();
