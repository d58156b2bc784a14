// The adaptive filter stages in the compressing direction, on every kernel
// tier: compressing a run of outputs gives the values that decompressing
// turns back into them, with the same state afterwards, and every tier and
// every way of cutting the run gives the same values.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "predict/adaptive_filter.h"
#include "predict/filter_stages.h"
#include "test_sequences.h"

namespace noxa_ape {
namespace {

using noxa_ape_test::make_sequence;
using noxa_ape_test::Sequence;

struct Shape {
    int32_t order;
    int32_t shift;
    int32_t version;
};

// Every stage shape the levels use, under both adaptation rules.
const Shape kShapes[] = {{16, 11, 3990},   {32, 10, 3990}, {64, 11, 3990}, {256, 13, 3990},
                         {1280, 15, 3990}, {16, 11, 3930}, {256, 13, 3950}};

std::vector<KernelTier> available_tiers() {
    std::vector<KernelTier> tiers;
    for (KernelTier tier : kKernelTiers) {
        if (kernel_tier_available(tier)) tiers.push_back(tier);
    }
    return tiers;
}

// Compresses outputs in runs of the given lengths (cycled), as callers cut
// frames and rolls cut runs.
std::vector<int32_t> compress_in_runs(AdaptiveFilter& stage, std::vector<int32_t> values,
                                      const std::vector<int32_t>& runs) {
    size_t done = 0;
    for (size_t r = 0; done < values.size(); ++r) {
        const size_t n = std::min(values.size() - done, static_cast<size_t>(runs[r % runs.size()]));
        stage.compress_run(values.data() + done, static_cast<int32_t>(n));
        done += n;
    }
    return values;
}

TEST(CompressStage, DecompressingGivesTheOutputsBackOnEveryTier) {
    for (const Shape& shape : kShapes) {
        for (Sequence kind : {Sequence::Random16, Sequence::Loud, Sequence::Extreme, Sequence::Wide}) {
            // Over three rolls of the longest window.
            const std::vector<int32_t> outputs = make_sequence(kind, 3 * (512 + 1280), 7u + uint32_t(shape.order));
            std::vector<int32_t> reference;
            for (KernelTier tier : available_tiers()) {
                SCOPED_TRACE(std::string(kernel_tier_name(tier)) + " order " + std::to_string(shape.order) + " " +
                             noxa_ape_test::sequence_name(kind));
                AdaptiveFilter encoder(shape.order, shape.shift, shape.version, tier);
                const std::vector<int32_t> values = compress_in_runs(encoder, outputs, {1, 7, 300, 1000});
                if (reference.empty()) reference = values;
                EXPECT_EQ(values, reference);

                AdaptiveFilter decoder(shape.order, shape.shift, shape.version, tier);
                std::vector<int32_t> decoded = values;
                decoder.decompress_run(decoded.data(), static_cast<int32_t>(decoded.size()));
                EXPECT_EQ(decoded, outputs);
                // Settled, the compressing stage holds what the decompressing one does.
                encoder.settle();
                EXPECT_EQ(encoder.running_average(), decoder.running_average());
                EXPECT_TRUE(
                    std::equal(encoder.coefficients(), encoder.coefficients() + shape.order, decoder.coefficients()));
                EXPECT_TRUE(
                    std::equal(encoder.recent_steps(), encoder.recent_steps() + shape.order, decoder.recent_steps()));
            }
        }
    }
}

// Outputs far beyond 16 bits in one direction keep every value's sign, so
// the coefficients run to the 16-bit limits and wrap: the blocks of the long
// stages must then go sample by sample, and still agree.
TEST(CompressStage, CoefficientsRunningToTheLimitsStayExact) {
    std::vector<int32_t> outputs;
    for (int32_t run = 0; run < 6; ++run) outputs.insert(outputs.end(), 2500, (run % 2 == 0 ? 1 : -1) * (1 << 30));
    for (const Shape& shape : kShapes) {
        std::vector<int32_t> reference;
        for (KernelTier tier : available_tiers()) {
            SCOPED_TRACE(std::string(kernel_tier_name(tier)) + " order " + std::to_string(shape.order));
            AdaptiveFilter encoder(shape.order, shape.shift, shape.version, tier);
            const std::vector<int32_t> values = compress_in_runs(encoder, outputs, {4096});
            if (reference.empty()) reference = values;
            EXPECT_EQ(values, reference);
            AdaptiveFilter decoder(shape.order, shape.shift, shape.version, tier);
            std::vector<int32_t> decoded = values;
            decoder.decompress_run(decoded.data(), static_cast<int32_t>(decoded.size()));
            EXPECT_EQ(decoded, outputs);
        }
    }
}

TEST(CompressStage, ChainsAndPairsCompressAsSingleStages) {
    for (int32_t level : {2000, 3000, 4000, 5000}) {
        SCOPED_TRACE(level);
        const std::vector<int32_t> a = make_sequence(Sequence::Loud, 5000, 11);
        const std::vector<int32_t> b = make_sequence(Sequence::Random16, 5000, 12);
        FilterChain one(level, 3990, best_kernel_tier());
        FilterChain other(level, 3990, best_kernel_tier());
        std::vector<int32_t> alone_a = a;
        std::vector<int32_t> alone_b = b;
        one.compress_run(alone_a.data(), 5000);
        other.compress_run(alone_b.data(), 5000);

        FilterChain pair_one(level, 3990, best_kernel_tier());
        FilterChain pair_other(level, 3990, best_kernel_tier());
        std::vector<int32_t> paired_a = a;
        std::vector<int32_t> paired_b = b;
        pair_one.compress_run_pair(pair_other, paired_a.data(), paired_b.data(), 5000);
        EXPECT_EQ(paired_a, alone_a);
        EXPECT_EQ(paired_b, alone_b);

        // The decoder's chain undoes it.
        FilterChain decoder(level, 3990, best_kernel_tier());
        decoder.decompress_run(alone_a.data(), 5000);
        EXPECT_EQ(alone_a, a);
    }
}

TEST(CompressStage, FlushStartsAfresh) {
    const std::vector<int32_t> outputs = make_sequence(Sequence::Loud, 700, 3);
    AdaptiveFilter stage(32, 10, 3990);
    std::vector<int32_t> first = outputs;
    stage.compress_run(first.data(), 700);
    stage.flush();
    std::vector<int32_t> again = outputs;
    stage.compress_run(again.data(), 700);
    EXPECT_EQ(again, first);
}

}  // namespace
}  // namespace noxa_ape
