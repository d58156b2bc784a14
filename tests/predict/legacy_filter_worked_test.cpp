/*
 * Pins the legacy filters to hand-checkable numbers, to the input length at which each stops
 * copying, and to the class chosen for a level and version. Most cases go through filtered(),
 * which selects a filter, runs it on a private copy of the input and returns the output array.
 * Tests that need the input array after the call, or a filter that works in place, construct the
 * class directly. Level 4000 is checked here only for selection and for refusing to work through
 * the wrong entry point.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "predict/legacy/legacy_filters.h"

namespace noxa_ape {
namespace {

using Values = std::vector<int32_t>;

// Runs a filter through its virtual interface, as the frame decoder does.
Values filtered(int32_t level, int32_t version, Values input) {
    auto filter = select_legacy_filter(level, version);
    EXPECT_NE(filter, nullptr);
    // The fill value makes any position the filter fails to write stand out in the comparison.
    Values output(input.size(), -7777);
    filter->apply(input.data(), output.data(), static_cast<int32_t>(input.size()));
    return output;
}

struct WorkedCase {
    const char* name;
    int32_t level;
    int32_t version;
    Values input;
    Values expected;
};

class LegacyWorkedValues : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(LegacyWorkedValues, GivesTheKnownOutput) {
    const WorkedCase& c = GetParam();
    EXPECT_EQ(filtered(c.level, c.version, c.input), c.expected);
}

// Eight values is one above the copy threshold of these three classes, so each row is the shortest
// input that gets filtered. Outputs start as plain running sums and then gain a prediction: in the
// first row 1, 3, 6, 10 are sums, but the fifth is 17 where the sum alone would give 15.
INSTANTIATE_TEST_SUITE_P(
    Examples, LegacyWorkedValues,
    ::testing::Values(
        WorkedCase{"Level2000Filter3800", 2000, 3800, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 3, 6, 10, 17, 30, 50, 76}},
        WorkedCase{"Level2000Filter3320", 2000, 3320, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 3, 6, 10, 15, 23, 36, 57}},
        WorkedCase{
            "Level3000Filter3320", 3000, 3320, {10, -20, 30, -5, 0, 7, -3, 12}, {10, -10, 20, 14, 14, 32, 52, 72}}),
    [](const ::testing::TestParamInfo<WorkedCase>& info) { return std::string(info.param.name); });

TEST(Level1000Filter3320, FiltersInPlaceFromTheThirdValue) {
    Values x = {10, 20, 5, 0, -3, 7};
    // The result is read back from x, and the null output shows that this filter needs no second
    // array.
    Level1000Filter3320().apply(x.data(), nullptr, 6);
    EXPECT_EQ(x, (Values{10, 20, 46, 69, 80, 86}));
}

TEST(Level1000Filter3320, LeavesTwoValuesAlone) {
    Values x = {-5, 9};
    Level1000Filter3320().apply(x.data(), nullptr, 2);
    EXPECT_EQ(x, (Values{-5, 9}));
}

TEST(Level1000Filter, CopiesThirtyOneValuesAndFiltersThirtyTwo) {
    Values input(32);
    for (int i = 0; i < 32; ++i) input[i] = (i % 5) * 3 - 4 + i;
    const Values short_input(input.begin(), input.begin() + 31);
    EXPECT_EQ(filtered(1000, 3319, short_input), short_input);

    const Values out = filtered(1000, 3319, input);
    int32_t sum = 0;
    for (int i = 0; i < 8; ++i) {
        sum += input[i];
        EXPECT_EQ(out[i], sum) << "i=" << i;
    }
    // Past the prefix the adaptive extrapolation takes over: 4000/4096 of
    // (2*y7 - y6) added to the residual.
    const int32_t p = 2 * out[7] - out[6];
    // With this input the first eight sums end in 26 and 35, so p is 2 * 35 - 26 = 44. Then 44 *
    // 4000 >> 12 is 42, and the residual 13 becomes 55.
    EXPECT_EQ(out[8], input[8] + ((p * 4000) >> 12));
}

TEST(Level3000Filter3320, CopiesSevenValues) {
    const Values input = {10, -20, 30, -5, 0, 7, -3};
    EXPECT_EQ(filtered(3000, 3320, input), input);
}

// The 16-tap stage of the 3700 band predicts x[k] - 1 and adapts only when
// that is nonzero: residuals of 1 leave every weight at 0, so the stage's
// output, written back into the input array, is 0 from position 16 on even
// after large leading values. One residual of 2 then moves the weights.
TEST(Level3000Filter3700, ResidualOfOneMeansZeroAndNoAdaptation) {
    Values input(64, 1);
    for (int i = 0; i < 16; ++i) input[i] = 5000 - 700 * i;
    // apply() overwrites its input array, so x is a fresh copy for each run and input stays intact
    // for the second one.
    Values x = input, y(64);
    Level3000Filter3700().apply(x.data(), y.data(), 64);
    EXPECT_EQ(Values(x.begin() + 16, x.end()), Values(48, 0));

    input[16] = 2;
    x = input;
    Level3000Filter3700().apply(x.data(), y.data(), 64);
    // The weights are still 0 here, so the output is just the residual minus one, 2 - 1 = 1.
    // Adaptation shows only from position 17 on.
    EXPECT_EQ(x[16], 1);
    EXPECT_NE(Values(x.begin() + 17, x.end()), Values(47, 0));
}

// Every filter copies at its threshold and filters one value above it; an
// input of all ones makes every filtered output differ from the input.
struct ThresholdCase {
    int32_t level;
    int32_t version;
    int32_t copies_up_to;
};

class LegacyThresholds : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(LegacyThresholds, CopyAtThresholdFilterAbove) {
    const ThresholdCase& c = GetParam();
    // The threshold is inclusive, and lengths 0 and 1 must also come back unchanged.
    for (int32_t count : {0, 1, c.copies_up_to}) {
        const Values input(static_cast<size_t>(count), 3);
        EXPECT_EQ(filtered(c.level, c.version, input), input) << "count " << count;
    }
    const Values input(static_cast<size_t>(c.copies_up_to + 1), 3);
    EXPECT_NE(filtered(c.level, c.version, input), input);
}

// Level 1000 from 3320 has no row because it is tested in place above, while filtered() looks only
// at the output array.
INSTANTIATE_TEST_SUITE_P(AllClasses, LegacyThresholds,
                         ::testing::Values(ThresholdCase{1000, 3319, 31}, ThresholdCase{2000, 3319, 31},
                                           ThresholdCase{2000, 3320, 7}, ThresholdCase{2000, 3800, 7},
                                           ThresholdCase{3000, 3319, 31}, ThresholdCase{3000, 3320, 7},
                                           ThresholdCase{3000, 3600, 15}, ThresholdCase{3000, 3700, 19},
                                           ThresholdCase{3000, 3800, 19}));

struct SelectionCase {
    int32_t level;
    int32_t version;
    // A reference is enough, since type_info objects live until the program ends.
    const std::type_info& type;
};

// Rows sit on both sides of each version edge: 3320, 3600, 3700 and 3800. Level 2000 keeps one
// class across 3600, and level 1000 changes only at 3320.
TEST(SelectLegacyFilter, PicksTheClassOfEachBand) {
    const SelectionCase cases[] = {
        {1000, 1000, typeid(Level1000Filter)},     {1000, 3319, typeid(Level1000Filter)},
        {1000, 3320, typeid(Level1000Filter3320)}, {1000, 3929, typeid(Level1000Filter3320)},
        {2000, 3319, typeid(Level2000Filter)},     {2000, 3320, typeid(Level2000Filter3320)},
        {2000, 3599, typeid(Level2000Filter3320)}, {2000, 3600, typeid(Level2000Filter3320)},
        {2000, 3799, typeid(Level2000Filter3320)}, {2000, 3800, typeid(Level2000Filter3800)},
        {3000, 3319, typeid(Level3000Filter)},     {3000, 3320, typeid(Level3000Filter3320)},
        {3000, 3599, typeid(Level3000Filter3320)}, {3000, 3600, typeid(Level3000Filter3600)},
        {3000, 3699, typeid(Level3000Filter3600)}, {3000, 3700, typeid(Level3000Filter3700)},
        {3000, 3799, typeid(Level3000Filter3700)}, {3000, 3800, typeid(Level3000Filter3800)},
        {4000, 3319, typeid(Level4000Filter)},     {4000, 3320, typeid(Level4000Filter3320)},
        {4000, 3599, typeid(Level4000Filter3320)}, {4000, 3600, typeid(Level4000Filter3600)},
        {4000, 3699, typeid(Level4000Filter3600)}, {4000, 3700, typeid(Level4000Filter3700)},
        {4000, 3799, typeid(Level4000Filter3700)}, {4000, 3800, typeid(Level4000Filter3800)},
        {4000, 3929, typeid(Level4000Filter3800)},
    };
    for (const SelectionCase& c : cases) {
        auto filter = select_legacy_filter(c.level, c.version);
        ASSERT_NE(filter, nullptr) << c.level << "/" << c.version;
        // typeid gives the dynamic class only for an expression of polymorphic class type, so the
        // pointer is dereferenced first.
        const LegacyFilter& f = *filter;
        EXPECT_EQ(typeid(f), c.type) << c.level << "/" << c.version;
    }
}

TEST(SelectLegacyFilter, RefusesUnknownLevels) {
    // Version 3800 is valid for levels 2000 to 4000, so a null result here comes from the level
    // alone.
    for (int32_t level : {0, 999, 1500, 5000, -1000}) {
        EXPECT_EQ(select_legacy_filter(level, 3800), nullptr) << level;
    }
}

// The level-4000 work needs arguments that apply() does not carry, such as lags or the version, so
// the plain virtual call does nothing. With 400 values, far above the copy thresholds listed here,
// even a plain copy would replace the -1 fill.
TEST(SelectLegacyFilter, Level4000ApplyLeavesBothArraysAlone) {
    for (int32_t version : {3319, 3320, 3600, 3700, 3800, 3830}) {
        auto filter = select_legacy_filter(4000, version);
        ASSERT_NE(filter, nullptr);
        Values input(400, 5), output(400, -1);
        filter->apply(input.data(), output.data(), 400);
        EXPECT_EQ(input, Values(400, 5));
        EXPECT_EQ(output, Values(400, -1));
    }
}

TEST(SelectLegacyFilter, Level4000DispatchRefusesOtherLevels) {
    auto filter = select_legacy_filter(3000, 3800);
    Values input(40, 1), output(40, 0);
    // The refusal is reported by the return value and leaves the output untouched; filtering or
    // copying the ones would have changed its zeros.
    EXPECT_FALSE(apply_level4000(*filter, input.data(), output.data(), 40, 0, nullptr, nullptr, 3800));
    EXPECT_EQ(output, Values(40, 0));
}

}  // namespace
}  // namespace noxa_ape
