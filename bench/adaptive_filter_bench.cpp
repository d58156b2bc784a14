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
#include "predict/filter_stages.h"
#include "predict/kernels/filter_kernels.h"
#include "predict/predictor3950.h"

namespace {

using noxa_bench::residuals;
using noxa_bench::shift_for;

using noxa_ape::KernelTier;

const char* tier_name(KernelTier tier) { return noxa_ape::kernel_tier_name(tier); }

// Built once on first use from a fixed seed, so every case sees the same 65536 values. The length
// must stay a power of two, because the callers wrap their index with size - 1 as a mask, and a
// multiple of 256, so that no run in BM_AdaptiveFilterRun crosses the end.
const std::vector<int32_t>& input() {
    static const std::vector<int32_t> values = residuals(1 << 16, 5);
    return values;
}

void BM_AdaptiveFilter(benchmark::State& state) {
    const int32_t order = static_cast<int32_t>(state.range(0));
    const KernelTier tier = static_cast<KernelTier>(state.range(1));
    // Must come before the filter is built, so that no filter is made for a tier this processor
    // cannot run. The case is then reported as skipped, not as a time.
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
        // The mask brings 65535 + 1 back to 0. Flushing at that point starts each pass over the
        // values from the same filter state as the first, at the cost of one timed flush per 65536
        // samples.
        n = (n + 1) & (values.size() - 1);
        if (n == 0) filter.flush();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(tier_name(tier));
}

// Runs of 256 samples, as the frame decoder hands them to a stage: one
// channel's stage (range 2 = 0), or two channels' stages interleaved
// (range 2 = 1; items count the samples of both).
void BM_AdaptiveFilterRun(benchmark::State& state) {
    // Divides the 65536 inputs into 256 runs, so the last one starts at 65280 and ends exactly at
    // the end of the vector.
    constexpr size_t kRun = 256;
    const int32_t order = static_cast<int32_t>(state.range(0));
    const KernelTier tier = static_cast<KernelTier>(state.range(1));
    const bool pair = state.range(2) != 0;
    if (!noxa_ape::kernel_tier_available(tier)) {
        state.SkipWithError("tier not available on this processor");
        return;
    }
    noxa_ape::AdaptiveFilter filter(order, shift_for(order), 3990, tier);
    noxa_ape::AdaptiveFilter other(order, shift_for(order), 3990, tier);
    filter.flush();
    other.flush();
    const std::vector<int32_t>& values = input();
    std::vector<int32_t> run(kRun);
    std::vector<int32_t> other_run(kRun);
    size_t n = 0;
    for (auto _ : state) {
        // The filter gets no separate output buffer, only this run, so each iteration starts from
        // a fresh copy of the input. The copy is part of the measured time.
        std::copy(values.begin() + static_cast<std::ptrdiff_t>(n),
                  values.begin() + static_cast<std::ptrdiff_t>(n + kRun), run.begin());
        if (pair) {
            // The second channel gets the same run backwards, which gives it different neighbours
            // without a second data set. This copy is timed too, in the pair case only.
            std::copy(run.rbegin(), run.rend(), other_run.begin());
            filter.decompress_run_pair(other, run.data(), other_run.data(), static_cast<int32_t>(kRun));
        } else {
            filter.decompress_run(run.data(), static_cast<int32_t>(kRun));
        }
        benchmark::DoNotOptimize(run.data());
        benchmark::DoNotOptimize(other_run.data());
        n = (n + kRun) & (values.size() - 1);
        if (n == 0) {
            filter.flush();
            other.flush();
        }
    }
    // A pair iteration counts 512 items and a single one 256, so the two rates compare directly
    // per sample of one channel.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pair ? 2 * kRun : kRun));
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
        // The second input is the value seven places ahead, wrapped by the same mask: at n = 65530
        // it is element 65537 & 65535 = 1. Each call takes two values but counts as one item
        // below.
        benchmark::DoNotOptimize(predictor.decompress_sample(values[n], values[(n + 7) & (values.size() - 1)]));
        n = (n + 1) & (values.size() - 1);
        // True after every 4096 samples and also at the wrap to 0, since 65536 is a multiple of
        // 4096; that makes 16 flushes per pass.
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

// Registers each first argument with each tier, in the order the benchmarks read them: range(0) is
// the order or level, range(1) the tier as an integer, which they cast back to KernelTier.
void tier_args(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> firsts) {
    for (int64_t first : firsts) {
        // Every tier by name (those the processor lacks report themselves
        // unavailable).
        for (KernelTier tier : noxa_ape::kKernelTiers) b->Args({first, static_cast<int64_t>(tier)});
    }
}

BENCHMARK(BM_AdaptiveFilter)->Apply([](benchmark::internal::Benchmark* b) { tier_args(b, {16, 32, 64, 256, 1280}); });
// Needs its own loops because tier_args supplies two arguments and this benchmark reads a third:
// {1280, tier, 1} measures two interleaved 1280-tap stages.
BENCHMARK(BM_AdaptiveFilterRun)->Apply([](benchmark::internal::Benchmark* b) {
    for (int64_t order : {16, 32, 64, 256, 1280}) {
        for (KernelTier tier : noxa_ape::kKernelTiers) {
            for (int64_t pair : {0, 1}) b->Args({order, static_cast<int64_t>(tier), pair});
        }
    }
});
BENCHMARK(BM_FilterChain)->Apply([](benchmark::internal::Benchmark* b) { tier_args(b, {4000, 5000}); });
BENCHMARK(BM_Predictor3950)->Apply([](benchmark::internal::Benchmark* b) {
    tier_args(b, {1000, 2000, 3000, 4000, 5000});
});

}  // namespace

BENCHMARK_MAIN();
