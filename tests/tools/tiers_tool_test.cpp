// noxa-ape tiers, run as a user runs it: the tiers it lists are exactly those
// the processor runs, lowest first, with the decoder's own choice marked.
#include <gtest/gtest.h>

#include <string>

#include "predict/kernels/filter_kernels.h"
#include "tool_run.h"

namespace {

using noxa_tool_test::run_noxa_ape;

TEST(TiersTool, ListsTheAvailableTiersAndMarksTheDefault) {
    const std::string best = noxa_ape::kernel_tier_name(noxa_ape::best_kernel_tier());
    std::string expected;
    for (const noxa_ape::KernelTier tier : noxa_ape::kKernelTiers) {
        if (!noxa_ape::kernel_tier_available(tier)) continue;
        const std::string name = noxa_ape::kernel_tier_name(tier);
        expected += name + (name == best ? " default\n" : "\n");
    }
    const noxa_tool_test::ToolOutput list = run_noxa_ape("tiers");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, expected);

    const noxa_tool_test::ToolOutput only = run_noxa_ape("tiers --default");
    EXPECT_EQ(only.status, 0) << only.err;
    EXPECT_EQ(only.out, best + "\n");

    const noxa_tool_test::ToolOutput wrong = run_noxa_ape("tiers --all");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("unknown argument '--all'"), std::string::npos) << wrong.err;
}

}  // namespace
