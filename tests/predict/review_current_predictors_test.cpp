// The predictors of versions 3930 and later checked against a second, plain
// reading of their rules: unbounded histories indexed from the first sample
// (so no window and no roll), no kernels, every step written out in the
// order the rules give it. Both sides get the same residuals and companion
// values, sample by sample, at every level and at the versions where the
// rules change (3949/3950 predictor, 3979/3980 adaptation rule, level 5000
// built with 3990).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "predict/kernels/filter_kernels.h"
#include "predict/predictor3930.h"
#include "predict/predictor3950.h"
#include "support/current_reference.h"

namespace {

using noxa_review::Reference3930;
using noxa_review::Reference3950;

// Residual-like inputs: mostly small, with bursts of large ones that drive
// the filters' histories into saturation and the weights far from home.
std::vector<int32_t> inputs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int32_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t kind = rng() % 16;
        const int32_t span = kind < 10 ? 64 : kind < 14 ? 4000 : kind < 15 ? 70000 : 0;
        out[i] = span == 0 ? 0 : int32_t(rng() % uint32_t(2 * span + 1)) - span;
    }
    return out;
}

constexpr size_t kSamples = 1700;  // three rolls of every 512-entry window

TEST(ReviewCurrentPredictors, ReferenceGivesTheWorkedValues) {
    // The plain reading itself reproduces the values worked out in words.
    for (int32_t version : {3990, 3930}) {
        noxa_review::ReferenceFilter f(16, 11, version);
        EXPECT_EQ(f.decompress(100), 100);
        EXPECT_EQ(f.decompress(-50), -50);
        EXPECT_EQ(f.decompress(20), version >= 3980 ? 21 : 20);
    }
    Reference3950 p3950(1000, 3990);
    Reference3930 p3930(1000, 3940);
    const int32_t a[4] = {5, 0, 0, -3};
    const int32_t expected3950[4] = {5, 7, 5, 0};
    const int32_t expected3930[4] = {5, 10, 12, 9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p3950.decompress(a[i], 0), expected3950[i]) << i;
        EXPECT_EQ(p3930.decompress(a[i]), expected3930[i]) << i;
    }
}

TEST(ReviewCurrentPredictors, Predictor3950MatchesThePlainReading) {
    for (int32_t version : {3950, 3960, 3979, 3980, 3990}) {
        for (int32_t level : {1000, 2000, 3000, 4000, 5000}) {
            noxa_ape::Predictor3950 real(level, version);
            Reference3950 ref(level, version);
            const std::vector<int32_t> a = inputs(kSamples, uint32_t(level + version));
            const std::vector<int32_t> b = inputs(kSamples, uint32_t(level * 7 + version));
            for (size_t i = 0; i < kSamples; ++i) {
                ASSERT_EQ(real.decompress(a[i], b[i]), ref.decompress(a[i], b[i]))
                    << "version " << version << " level " << level << " sample " << i;
            }
        }
    }
}

TEST(ReviewCurrentPredictors, Predictor3950RunsMatchThePlainReading) {
    // The batched paths of the frame decoder: the filter chain over a run,
    // then the rest of the predictor over the run, for a joint-stereo pair
    // (Y predicted from the previous X, X from this Y) and for one channel.
    // Runs of these lengths, in turn, cross the 512-entry window's roll at
    // every kind of place: inside a run, at its first and its last value.
    // Every tier this processor runs: the runs take a wider form on some. The
    // weights of all three predictors are compared after every run, as the
    // outputs show them only later; both step rules of the filters.
    const int32_t lengths[] = {1, 3, 255, 256, 257, 511, 512, 513, 2, 700};
    const auto expect_same_weights = [](const noxa_ape::Predictor3950& p, const Reference3950& ref) {
        for (int k = 0; k < 4; ++k) ASSERT_EQ(p.coefficients_a()[k], ref.coefficients_a()[k]) << k;
        for (int k = 0; k < 5; ++k) ASSERT_EQ(p.coefficients_b()[k], ref.coefficients_b()[k]) << k;
    };
    struct LevelVersion {
        int32_t level, version;
    };
    const LevelVersion cases[] = {{1000, 3990}, {2000, 3950}, {2000, 3990}, {3000, 3990}};
    for (noxa_ape::KernelTier tier : noxa_ape::kKernelTiers) {
        if (!noxa_ape::kernel_tier_available(tier)) continue;
        SCOPED_TRACE(testing::Message() << "tier " << static_cast<int>(tier));
        for (const LevelVersion& c : cases) {
            const int32_t level = c.level;
            const int32_t version = c.version;
            SCOPED_TRACE(testing::Message() << "level " << level << " version " << version);
            std::vector<int32_t> ry = inputs(kSamples * 3, uint32_t(level + 11));
            std::vector<int32_t> rx = inputs(kSamples * 3, uint32_t(level + 12));
            // Values near the ends of the range drive the wrap-around paths.
            for (size_t i = 40; i < ry.size(); i += 97) {
                ry[i] = i % 2 ? INT32_MAX : INT32_MIN;
                rx[i + 1] = i % 3 ? INT32_MIN : INT32_MAX - 1;
            }
            noxa_ape::Predictor3950 y_predictor(level, version, tier);
            noxa_ape::Predictor3950 x_predictor(level, version, tier);
            noxa_ape::Predictor3950 mono(level, version, tier);
            Reference3950 ref_y(level, version);
            Reference3950 ref_x(level, version);
            Reference3950 ref_mono(level, version);
            int32_t last_x = 0;
            int32_t ref_last_x = 0;
            size_t start = 0;
            for (size_t run = 0; start < ry.size(); ++run) {
                const size_t n = std::min<size_t>(size_t(lengths[run % std::size(lengths)]), ry.size() - start);
                std::vector<int32_t> y(ry.begin() + long(start), ry.begin() + long(start + n));
                std::vector<int32_t> x(rx.begin() + long(start), rx.begin() + long(start + n));
                std::vector<int32_t> m = x;
                y_predictor.filter_run_pair(x_predictor, y.data(), x.data(), int32_t(n));
                noxa_ape::Predictor3950::decompress_stereo_run(y_predictor, x_predictor, y.data(), x.data(), int32_t(n),
                                                               last_x);
                mono.filter_run(m.data(), int32_t(n));
                mono.decompress_filtered_run(m.data(), int32_t(n));
                for (size_t i = 0; i < n; ++i) {
                    const int32_t want_y = ref_y.decompress(ry[start + i], ref_last_x);
                    ref_last_x = ref_x.decompress(rx[start + i], want_y);
                    ASSERT_EQ(y[i], want_y) << "level " << level << " block " << start + i;
                    ASSERT_EQ(x[i], ref_last_x) << "level " << level << " block " << start + i;
                    ASSERT_EQ(m[i], ref_mono.decompress(rx[start + i], 0))
                        << "level " << level << " block " << start + i;
                }
                ASSERT_EQ(last_x, ref_last_x);
                expect_same_weights(y_predictor, ref_y);
                expect_same_weights(x_predictor, ref_x);
                expect_same_weights(mono, ref_mono);
                if (testing::Test::HasFatalFailure()) return;
                start += n;
            }
        }
    }
}

TEST(ReviewCurrentPredictors, Predictor3930MatchesThePlainReading) {
    for (int32_t version : {3930, 3940, 3949}) {
        for (int32_t level : {1000, 2000, 3000, 4000}) {
            noxa_ape::Predictor3930 real(level, version);
            Reference3930 ref(level, version);
            const std::vector<int32_t> a = inputs(kSamples, uint32_t(level + version));
            for (size_t i = 0; i < kSamples; ++i) {
                ASSERT_EQ(real.decompress(a[i], int32_t(i * 977)), ref.decompress(a[i]))
                    << "version " << version << " level " << level << " sample " << i;
            }
        }
    }
}

TEST(ReviewCurrentPredictors, FlushStartsAFrameAfresh) {
    // A second frame after a flush decodes exactly as a first one.
    noxa_ape::Predictor3950 p3950(4000, 3960);
    noxa_ape::Predictor3930 p3930(4000, 3940);
    const std::vector<int32_t> a = inputs(700, 5);
    for (int pass = 0; pass < 2; ++pass) {
        Reference3950 ref3950(4000, 3960);
        Reference3930 ref3930(4000, 3940);
        p3950.flush();
        p3930.flush();
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(p3950.decompress(a[i], a[a.size() - 1 - i]), ref3950.decompress(a[i], a[a.size() - 1 - i]));
            ASSERT_EQ(p3930.decompress(a[i], 0), ref3930.decompress(a[i]));
        }
    }
}

TEST(ReviewCurrentPredictors, StepRuleStagesAtLevel2000WorkedByHand) {
    // Level 2000 of a 3960 file: one 16/11 stage adapting by the step rule,
    // then the 3950 predictor with b = 0. Worked from the rules:
    // sample 1: stage 100 -> 100 (empty history); predictor: out 100, result 100.
    // sample 2: stage: dot 0 (coefficients 0), coefficients adapt by sign of
    //   -50 (+= steps, step of sample 1 was -4 at the last tap), output -50;
    //   predictor: H_A[0] = 100, H_A[-1] = 100, pred_a = 100*360 + 100*317 = 67700,
    //   out = -50 + (67700 >> 10) = -50 + 66 = 16, result 16 + ((100*31) >> 5) = 16 + 96 = 112.
    noxa_ape::Predictor3950 p(2000, 3960);
    EXPECT_EQ(p.decompress(100, 0), 100);
    EXPECT_EQ(p.decompress(-50, 0), 112);
    EXPECT_EQ(p.stages().stage(0).coefficients()[15], -4);
}

}  // namespace
