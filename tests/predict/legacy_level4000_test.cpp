#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <vector>

#include "predict/kernels/filter_kernels.h"
#include "predict/legacy/legacy_filters.h"
#include "predict/legacy/legacy_long_fir.h"

namespace noxa_ape {
namespace {

using Values = std::vector<int32_t>;

Values random_values(int32_t count, uint32_t seed, bool full_range) {
    std::mt19937 rng(seed);
    Values v(static_cast<size_t>(count));
    for (auto& x : v) x = full_range ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 60001) - 30000;
    return v;
}

// What a level-3000 filter alone makes of the input; the ladders must reduce
// to this when every lag stage is a copy.
template <class Level3000>
Values level3000_only(Values input) {
    Values out(input.size());
    Level3000().apply(input.data(), out.data(), static_cast<int32_t>(input.size()));
    return out;
}

template <class Filter>
Values ladder(Values input, int32_t n, const Values& a, const Values& b) {
    Values out(input.size());
    Filter().apply_level4000(input.data(), out.data(), static_cast<int32_t>(input.size()), n, a.data(), b.data());
    return out;
}

Values long_fir(Values input, int32_t version, Values* working = nullptr) {
    Values out(input.size());
    Level4000Filter3800().apply_level4000(input.data(), out.data(), static_cast<int32_t>(input.size()), version);
    if (working) *working = input;
    return out;
}

TEST(Level4000Filter3800, EveryKernelTierMatchesTheScalarOne) {
    for (KernelTier tier : kKernelTiers) {
        if (tier == KernelTier::scalar) continue;
        if (!kernel_tier_available(tier)) {
            std::cout << "tier " << kernel_tier_name(tier) << " not available here\n";
            continue;
        }
        for (int32_t version : {3800, 3829, 3830, 3920}) {
            for (bool full_range : {false, true}) {
                for (int32_t count : {262, 263, 3001}) {
                    const Values input = random_values(count, static_cast<uint32_t>(version + count), full_range);
                    Values scalar_in = input, scalar_out(input.size());
                    Values tier_in = input, tier_out(input.size());
                    apply_long_fir_filter(scalar_in.data(), scalar_out.data(), count, version,
                                          kernels_for(KernelTier::scalar));
                    apply_long_fir_filter(tier_in.data(), tier_out.data(), count, version, kernels_for(tier));
                    ASSERT_EQ(tier_out, scalar_out) << "tier " << static_cast<int>(tier) << " version " << version;
                    ASSERT_EQ(tier_in, scalar_in) << "working array, tier " << static_cast<int>(tier);
                }
            }
        }
    }
}

TEST(Level4000Filter3800, TapCountSetsTheCopyThreshold) {
    struct Case {
        int32_t version, copies_up_to;
    };
    for (const Case c : {Case{3800, 133}, Case{3829, 133}, Case{3830, 261}, Case{3920, 261}}) {
        const Values at(static_cast<size_t>(c.copies_up_to), 3);
        EXPECT_EQ(long_fir(at, c.version), at) << c.version;
        const Values above(static_cast<size_t>(c.copies_up_to + 1), 3);
        EXPECT_NE(long_fir(above, c.version), above) << c.version;
    }
}

// The history keeps the low 16 bits of each value: 40000 enters as -25536.
// Set up so that the second filtered value's prediction is minus the sum of
// the history (every coefficient -1): 25536 - 1 = 25535, >> 11 gives 12. A
// saturated history would give 16, an untruncated one 20.
TEST(Level4000Filter3800, HistoryHoldsTheLow16BitsOfEachValue) {
    Values input(134, 0);
    input[1] = 40000;
    input[128] = 1;
    Values working;
    long_fir(input, 3800, &working);
    EXPECT_EQ(working[128], 1);
    EXPECT_EQ(working[129], -12);
}

// From 3830 an eight-weight stage runs first. After a 5 at the first filtered
// position, its weights are all -1 and its history holds (c8 = -1, 5), so the
// next 0 is predicted at (1 - 5) >> 9 = -1 and becomes 1; the long FIR then
// adds 1 more (prediction -5 >> 12 = -1). Without the pre-stage the value
// would end at 1.
TEST(Level4000Filter3800, PreStageRunsFromVersion3830) {
    Values input(262, 0);
    input[256] = 5;
    Values working;
    long_fir(input, 3830, &working);
    EXPECT_EQ(working[256], 5);
    EXPECT_EQ(working[257], 2);
}

TEST(Level4000LagLadders, ZeroLagsLeaveOnlyTheLevel3000Filter) {
    const Values input = random_values(300, 7, false);
    const Values zeros = {0, 0, 0};
    EXPECT_EQ(ladder<Level4000Filter>(input, 2, zeros, zeros), level3000_only<Level3000Filter>(input));
    // Before 3600 the ladder ends with the oldest level-3000 filter whatever the band.
    EXPECT_EQ(ladder<Level4000Filter3320>(input, 2, zeros, zeros), level3000_only<Level3000Filter>(input));
    EXPECT_EQ(ladder<Level4000Filter3600>(input, 2, zeros, zeros), level3000_only<Level3000Filter3600>(input));
    EXPECT_EQ(ladder<Level4000Filter3700>(input, 2, zeros, zeros), level3000_only<Level3000Filter3700>(input));
}

TEST(Level4000LagLadders, ALagOfZeroInAPairMakesTheTwoLagStageACopy) {
    const Values input = random_values(300, 8, false);
    EXPECT_EQ(ladder<Level4000Filter3600>(input, 0, {9}, {0}), level3000_only<Level3000Filter3600>(input));
    EXPECT_EQ(ladder<Level4000Filter3600>(input, 0, {0}, {9}), level3000_only<Level3000Filter3600>(input));
    EXPECT_NE(ladder<Level4000Filter3600>(input, 0, {9}, {4}), level3000_only<Level3000Filter3600>(input));
}

// n = 0 from 3600: one two-lag stage into the output, copied back, then the
// level-3000 filter. The stage is spelled out here for two small lags.
TEST(Level4000LagLadders, SinglePairFrom3600IsOneTwoLagStage) {
    const Values input = random_values(200, 9, false);
    Values staged(input);
    int32_t g1 = 64, g2 = 64;
    for (size_t k = 64; k < input.size(); ++k) {
        const int64_t p1 = staged[k - 3], p2 = staged[k - 5];
        staged[k] = static_cast<int32_t>(input[k] + ((p1 * g1) >> 9) - ((p2 * g2) >> 9));
        g1 += (input[k] ^ p1) > 0 ? 1 : -1;
        g2 += (input[k] ^ p2) > 0 ? -1 : 1;
    }
    EXPECT_EQ(ladder<Level4000Filter3700>(input, 0, {3}, {5}), level3000_only<Level3000Filter3700>(staged));
}

// Lags above the start index cannot come from a frame; they must neither read
// before the arrays (the sanitizer build checks) nor filter.
TEST(Level4000LagLadders, OutOfRangeLagsCopyInsteadOfReadingBeforeTheArray) {
    const Values input = random_values(300, 10, true);
    const Values big = {65, 1000, -1};
    const Values also = {-5, 65, 1 << 30};
    EXPECT_EQ(ladder<Level4000Filter>(input, 2, big, also), level3000_only<Level3000Filter>(input));
    EXPECT_EQ(ladder<Level4000Filter3320>(input, 0, {33}, {33}), level3000_only<Level3000Filter>(input));
    EXPECT_EQ(ladder<Level4000Filter3600>(input, 2, big, also), level3000_only<Level3000Filter3600>(input));
    EXPECT_EQ(ladder<Level4000Filter3700>(input, 0, {65}, {3}), level3000_only<Level3000Filter3700>(input));
    // The largest lag a stage allows still filters.
    EXPECT_NE(ladder<Level4000Filter>(input, 0, {64}, {0}), level3000_only<Level3000Filter>(input));
    EXPECT_NE(ladder<Level4000Filter3320>(input, 0, {32}, {0}), level3000_only<Level3000Filter>(input));
}

TEST(Level4000LagLadders, PairCountsAFrameCannotHoldRunNoLagStage) {
    const Values input = random_values(300, 11, false);
    const Values lags(17, 3);
    for (int32_t n : {-1, 16, 1 << 30}) {
        EXPECT_EQ(ladder<Level4000Filter>(input, n, lags, lags), level3000_only<Level3000Filter>(input)) << n;
        EXPECT_EQ(ladder<Level4000Filter3700>(input, n, lags, lags), level3000_only<Level3000Filter3700>(input));
    }
    Values in(input), out(input.size());
    Level4000Filter3600().apply_level4000(in.data(), out.data(), 300, 0, nullptr, nullptr);
    EXPECT_EQ(out, level3000_only<Level3000Filter3600>(input));
}

TEST(Level4000LagLadders, ShortFramesFallThroughToTheLevel3000Thresholds) {
    const Values lags = {5, 7};
    for (int32_t count : {0, 1, 15, 31, 64}) {
        const Values input(static_cast<size_t>(count), 4);
        EXPECT_EQ(ladder<Level4000Filter>(input, 1, lags, lags), level3000_only<Level3000Filter>(input));
        EXPECT_EQ(ladder<Level4000Filter3600>(input, 1, lags, lags), level3000_only<Level3000Filter3600>(input));
    }
}

}  // namespace
}  // namespace noxa_ape
