// Speed of every filter kernel tier against the portable one: the adaptive
// filter stages per order, and the level-4000 long FIR of older files, in
// nanoseconds per sample of one channel and as a speed-up over scalar.
//   kernel_tier_speed [--runs N] [TIER...]
// Without tiers: every tier this processor has. A plain program, without the
// benchmark library, so that it builds for every target and also runs under
// an emulator on a machine of another architecture; figures measured under
// emulation only indicate a direction (an emulator translates each vector
// instruction into host code at its own cost), real ones need the hardware.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "filter_bench_inputs.h"
#include "predict/adaptive_filter.h"
#include "predict/kernels/filter_kernels.h"
#include "predict/legacy/legacy_long_fir.h"

namespace {

using noxa_bench::residuals;
using noxa_bench::shift_for;

using noxa_ape::KernelTier;

// Results land here so that the compiler cannot drop the work.
volatile uint32_t sink;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// About the same number of taps per measurement at every order, so that a
// run takes a similar time whatever the order.
constexpr int64_t kTapsPerRun = int64_t{1} << 23;

// Best of `runs` over one pass of a fresh filter through the values.
double adaptive_filter_ns(int32_t order, KernelTier tier, int runs) {
    const size_t count = static_cast<size_t>(std::max<int64_t>(4096, kTapsPerRun / order));
    const std::vector<int32_t> values = residuals(count, static_cast<uint32_t>(order));
    noxa_ape::AdaptiveFilter filter(order, shift_for(order), 3990, tier);
    double best = 1e30;
    uint32_t checksum = 0;
    for (int run = 0; run < runs; ++run) {
        filter.flush();
        const auto start = std::chrono::steady_clock::now();
        for (int32_t value : values) checksum += static_cast<uint32_t>(filter.decompress(value));
        best = std::min(best, seconds_since(start));
    }
    sink = checksum;
    return best * 1e9 / static_cast<double>(count);
}

// The long FIR on one frame; version 3800 has 128 taps, 3830 has 256.
double long_fir_ns(int32_t version, KernelTier tier, int runs) {
    constexpr int32_t kFrame = 73728;
    const std::vector<int32_t> values = residuals(kFrame, static_cast<uint32_t>(version));
    std::vector<int32_t> input(kFrame);
    std::vector<int32_t> output(kFrame);
    const noxa_ape::FilterKernels& kernels = noxa_ape::kernels_for(tier);
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        input = values;
        const auto start = std::chrono::steady_clock::now();
        noxa_ape::apply_long_fir_filter(input.data(), output.data(), kFrame, version, kernels);
        best = std::min(best, seconds_since(start));
    }
    sink = static_cast<uint32_t>(output[kFrame - 1]);
    return best * 1e9 / kFrame;
}

template <typename Measure>
void report(const char* what, int32_t size, const std::vector<KernelTier>& tiers, Measure measure) {
    const double scalar = measure(KernelTier::scalar);
    for (KernelTier tier : tiers) {
        const double ns = tier == KernelTier::scalar ? scalar : measure(tier);
        std::printf("%-16s %5d  %-7s %10.1f ns/sample  %5.2fx scalar\n", what, size, noxa_ape::kernel_tier_name(tier),
                    ns, scalar / ns);
        (void)std::fflush(stdout);  // each line as soon as it is measured
    }
}

int usage() {
    (void)std::fprintf(stderr, "usage: kernel_tier_speed [--runs N] [TIER...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::vector<KernelTier> tiers;
    for (int i = 1; i < argc; ++i) {
        KernelTier tier = KernelTier::scalar;
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 1 || value > 1000) return usage();
            runs = static_cast<int>(value);
        } else if (noxa_ape::kernel_tier_from_name(argv[i], &tier)) {
            if (!noxa_ape::kernel_tier_available(tier)) {
                (void)std::fprintf(stderr, "kernel_tier_speed: tier %s is not available on this processor\n", argv[i]);
                return 1;
            }
            tiers.push_back(tier);
        } else {
            return usage();
        }
    }
    if (tiers.empty()) {
        for (KernelTier tier : noxa_ape::kKernelTiers) {
            if (noxa_ape::kernel_tier_available(tier)) tiers.push_back(tier);
        }
    }

    std::printf("best tier here: %s; best of %d runs\n", noxa_ape::kernel_tier_name(noxa_ape::best_kernel_tier()),
                runs);
    std::printf("under an emulator (qemu-user and the like) these figures are only indicative\n");
    for (int32_t order : {16, 32, 64, 256, 1280}) {
        report("adaptive filter", order, tiers, [&](KernelTier tier) { return adaptive_filter_ns(order, tier, runs); });
    }
    for (int32_t version : {3800, 3830}) {
        report("long FIR taps", version >= 3830 ? 256 : 128, tiers,
               [&](KernelTier tier) { return long_fir_ns(version, tier, runs); });
    }
    return 0;
}
