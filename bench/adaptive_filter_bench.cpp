// Speed of the adaptive FIR stages and of the level-5000 predictor on each
// kernel tier. Figures are nanoseconds per sample of one channel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "filter_bench_inputs.h"
#include "predict/adaptive_filter.h"
#include "predict/filter_kernels.h"
#include "predict/filter_stages.h"
#include "predict/predictor3950.h"

namespace {

using noxa_bench::residuals;
using noxa_bench::shift_for;

using noxa_ape::KernelTier;

const char* tier_name(KernelTier tier) { return noxa_ape::kernel_tier_name(tier); }

const std::vector<int32_t>& input() {
    static const std::vector<int32_t> values = residuals(1 << 16, 5);
    return values;
}

void BM_AdaptiveFilter(benchmark::State& state) {
    const int32_t order = static_cast<int32_t>(state.range(0));
    const KernelTier tier = static_cast<KernelTier>(state.range(1));
    if (!noxa_ape::kernel_tier_available(tier)) {
        state.SkipWithError("tier not available on this processor");
        return;
    }
    noxa_ape::AdaptiveFilter filter(order, shift_for(order), 3990, tier);
    filter.flush();
    const std::vector<int32_t>& values = input();
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.decompress(values[n]));
        n = (n + 1) & (values.size() - 1);
        if (n == 0) filter.flush();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(tier_name(tier));
}

// The same over runs of 256 samples (what the decoder hands a stage), one
// filter alone or two of the same order interleaved as the two channels of
// a stereo frame run. Figures are per sample of one channel either way.
constexpr int32_t kRunLength = 256;

void BM_AdaptiveFilterRun(benchmark::State& state) {
    const int32_t order = static_cast<int32_t>(state.range(0));
    const KernelTier tier = static_cast<KernelTier>(state.range(1));
    if (!noxa_ape::kernel_tier_available(tier)) {
        state.SkipWithError("tier not available on this processor");
        return;
    }
    noxa_ape::AdaptiveFilter filter(order, shift_for(order), 3990, tier);
    filter.flush();
    const std::vector<int32_t>& values = input();
    std::vector<int32_t> run(kRunLength);
    size_t n = 0;
    for (auto _ : state) {
        std::copy(values.begin() + static_cast<std::ptrdiff_t>(n),
                  values.begin() + static_cast<std::ptrdiff_t>(n + kRunLength), run.begin());
        filter.decompress_run(run.data(), kRunLength);
        benchmark::DoNotOptimize(run.data());
        n = (n + kRunLength) & (values.size() - 1);
        if (n == 0) filter.flush();
    }
    state.SetItemsProcessed(state.iterations() * kRunLength);
    state.SetLabel(tier_name(tier));
}

void BM_AdaptiveFilterRunPair(benchmark::State& state) {
    const int32_t order = static_cast<int32_t>(state.range(0));
    const KernelTier tier = static_cast<KernelTier>(state.range(1));
    if (!noxa_ape::kernel_tier_available(tier)) {
        state.SkipWithError("tier not available on this processor");
        return;
    }
    noxa_ape::AdaptiveFilter first(order, shift_for(order), 3990, tier);
    noxa_ape::AdaptiveFilter second(order, shift_for(order), 3990, tier);
    first.flush();
    second.flush();
    const std::vector<int32_t>& values = input();
    std::vector<int32_t> run(kRunLength), other(kRunLength);
    size_t n = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kRunLength; ++i) {
            run[static_cast<size_t>(i)] = values[n + static_cast<size_t>(i)];
            other[static_cast<size_t>(i)] = values[(n + static_cast<size_t>(i) + 7) & (values.size() - 1)];
        }
        first.decompress_run_pair(second, run.data(), other.data(), kRunLength);
        benchmark::DoNotOptimize(run.data());
        benchmark::DoNotOptimize(other.data());
        n = (n + kRunLength) & (values.size() - 1);
        if (n == 0) {
            first.flush();
            second.flush();
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRunLength);
    state.SetLabel(tier_name(tier));
}

void BM_Predictor3950(benchmark::State& state) {
    const int32_t level = static_cast<int32_t>(state.range(0));
    const KernelTier tier = static_cast<KernelTier>(state.range(1));
    if (!noxa_ape::kernel_tier_available(tier)) {
        state.SkipWithError("tier not available on this processor");
        return;
    }
    noxa_ape::Predictor3950 predictor(level, 3990, tier);
    const std::vector<int32_t>& values = input();
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(predictor.decompress_sample(values[n], values[(n + 7) & (values.size() - 1)]));
        n = (n + 1) & (values.size() - 1);
        if ((n & 4095) == 0) predictor.flush();  // a frame start
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(tier_name(tier));
}

// The three stages of level 5000 alone (1280 + 256 + 16 taps), without the
// predictor's own serial arithmetic.
void BM_FilterChain(benchmark::State& state) {
    const int32_t level = static_cast<int32_t>(state.range(0));
    const KernelTier tier = static_cast<KernelTier>(state.range(1));
    if (!noxa_ape::kernel_tier_available(tier)) {
        state.SkipWithError("tier not available on this processor");
        return;
    }
    noxa_ape::FilterChain chain(level, 3990, tier);
    chain.flush();
    const std::vector<int32_t>& values = input();
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(chain.decompress(values[n]));
        n = (n + 1) & (values.size() - 1);
        if ((n & 4095) == 0) chain.flush();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(tier_name(tier));
}

void tier_args(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> firsts) {
    for (int64_t first : firsts) {
        // Every tier by name (the AVX-512 ones report themselves unavailable
        // where the processor lacks them); the decoder picks them on its own
        // only in builds with NOXA_AUTO_AVX512.
        for (KernelTier tier : noxa_ape::kKernelTiers) b->Args({first, static_cast<int64_t>(tier)});
    }
}

BENCHMARK(BM_AdaptiveFilter)->Apply([](benchmark::internal::Benchmark* b) { tier_args(b, {16, 32, 64, 256, 1280}); });
BENCHMARK(BM_AdaptiveFilterRun)->Apply([](benchmark::internal::Benchmark* b) { tier_args(b, {16, 32, 64}); });
BENCHMARK(BM_AdaptiveFilterRunPair)->Apply([](benchmark::internal::Benchmark* b) { tier_args(b, {16, 32, 64}); });
BENCHMARK(BM_FilterChain)->Apply([](benchmark::internal::Benchmark* b) { tier_args(b, {4000, 5000}); });
BENCHMARK(BM_Predictor3950)->Apply([](benchmark::internal::Benchmark* b) {
    tier_args(b, {1000, 2000, 3000, 4000, 5000});
});

}  // namespace

BENCHMARK_MAIN();
