/*
 * Pins down the predictors and the filter stage table with small cases whose expected samples and
 * weights are written out as numbers. A predictor carries histories and weights from one call to
 * the next, so the order of calls decides the results and flush marks a fresh start. The remaining
 * tests cover which stages a level gets and which levels the constructors refuse.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "predict/filter_stages.h"
#include "predict/predictor3930.h"
#include "predict/predictor3950.h"

namespace noxa_ape {
namespace {

// Does not flush, so a call carries on from the state the predictor is in; b is the same companion
// value for every residual.
std::vector<int32_t> decode_all(Predictor& predictor, const std::vector<int32_t>& residuals, int32_t b = 0) {
    std::vector<int32_t> out;
    for (int32_t a : residuals) out.push_back(predictor.decompress(a, b));
    return out;
}

TEST(Predictor3950, WorkedValuesAtLevel1000) {
    Predictor3950 predictor(1000, 3990);
    predictor.flush();
    // The second value, for input 0: the history holds 5 and the difference 5, so the prediction
    // is (5 * 360 + 5 * 317) >> 10 = 3385 >> 10 = 3, and adding (5 * 31) >> 5 = 4 gives 7.
    EXPECT_EQ(decode_all(predictor, {5, 0, 0, -3}), (std::vector<int32_t>{5, 7, 5, 0}));
    // Refilling after a flush starts from scratch.
    predictor.flush();
    EXPECT_EQ(decode_all(predictor, {5, 0}), (std::vector<int32_t>{5, 7}));
}

TEST(Predictor3930, WorkedValuesAtLevel1000) {
    Predictor3930 predictor(1000, 3930);
    predictor.flush();
    EXPECT_EQ(predictor.decompress(5, 0), 5);
    EXPECT_EQ(std::vector<int32_t>(predictor.coefficients(), predictor.coefficients() + 4),
              (std::vector<int32_t>{361, 318, -108, 99}));
    EXPECT_EQ(decode_all(predictor, {0, 0, -3}), (std::vector<int32_t>{10, 12, 9}));

    predictor.flush();
    predictor.decompress(-1, 0);
    // One negative input leaves each weight 2 below what one positive input gave, 359 against 361:
    // a single step down or up from 360, though the inputs were -1 and 5.
    EXPECT_EQ(std::vector<int32_t>(predictor.coefficients(), predictor.coefficients() + 4),
              (std::vector<int32_t>{359, 316, -110, 97}));
}

// Construction leaves the predictors flushed, so a caller that forgets the
// first flush still decodes from a defined state.
TEST(Predictors, StartFlushed) {
    Predictor3950 p3950(5000, 3990);
    EXPECT_EQ(decode_all(p3950, {5, 0, 0, -3}), (std::vector<int32_t>{5, 7, 5, 0}));
    Predictor3930 p3930(1000, 3930);
    EXPECT_EQ(decode_all(p3930, {5, 0, 0, -3}), (std::vector<int32_t>{5, 10, 12, 9}));
}

TEST(Predictor3930, CompanionValueHasNoEffect) {
    Predictor3930 plain(3000, 3930);
    Predictor3930 with_b(3000, 3930);
    plain.flush();
    with_b.flush();
    for (int32_t n = 0; n < 700; ++n) {
        const int32_t a = (n * 7919) % 20001 - 10000;
        ASSERT_EQ(plain.decompress(a, 0), with_b.decompress(a, n * 1000 - 300000));
    }
}

TEST(Predictor3950, ZeroFilteredValueLeavesWeightsButAdvancesState) {
    Predictor3950 predictor(1000, 3990);
    predictor.flush();
    // Two nonzero calls fill the histories first; with empty ones, unchanged weights would prove
    // little. Level 1000 has no filter stages, so the input 0 below is also the filtered value.
    predictor.decompress(50, 10);
    predictor.decompress(-20, 30);
    const std::vector<int32_t> a_before(predictor.coefficients_a(), predictor.coefficients_a() + 8);
    const std::vector<int32_t> b_before(predictor.coefficients_b(), predictor.coefficients_b() + 8);
    const int32_t first = predictor.decompress(0, 40);
    EXPECT_EQ(std::vector<int32_t>(predictor.coefficients_a(), predictor.coefficients_a() + 8), a_before);
    EXPECT_EQ(std::vector<int32_t>(predictor.coefficients_b(), predictor.coefficients_b() + 8), b_before);
    // The histories moved on: the same call again gives another value.
    EXPECT_NE(predictor.decompress(0, 40), first);
}

TEST(Predictor3950, EqualCompanionTermsLeaveTheirWeightAlone) {
    Predictor3950 predictor(1000, 3990);
    predictor.flush();
    // b = 64, then b chosen so that t = b − ((last_b × 31) >> 5) stays 64.
    int32_t last_b = 0;
    // Adds back what the predictor subtracts, so it must supply every b in call order. For t =
    // 100, 64, 64 it gives 100, then 64 + (3100 >> 5) = 160, then 64 + (4960 >> 5) = 219.
    auto next_b = [&last_b](int32_t t) { return last_b = t + ((last_b * 31) >> 5); };
    predictor.decompress(3, next_b(100));
    predictor.decompress(4, next_b(64));
    const int32_t cb0 = predictor.coefficients_b()[0];
    const int32_t cb1 = predictor.coefficients_b()[1];
    predictor.decompress(5, next_b(64));  // difference t − t_prev = 0: stored sign 0
    EXPECT_EQ(predictor.coefficients_b()[1], cb1);
    EXPECT_EQ(predictor.coefficients_b()[0], cb0 + 1);  // t = 64 > 0, a > 0: toward +
}

TEST(FilterStages, RowsByLevel) {
    struct Row {
        int32_t level;
        std::vector<FilterStage> stages;
    };
    const Row rows[] = {
        {1000, {}},
        {2000, {{16, 11}}},
        {3000, {{64, 11}}},
        {4000, {{256, 13}, {32, 10}}},
        {5000, {{1280, 15}, {256, 13}, {16, 11}}},
    };
    for (const Row& row : rows) {
        const FilterStageRow* found = find_filter_stages(row.level);
        // Level 1000 has a row with no stages, so null means an unknown level and not an empty
        // chain.
        ASSERT_NE(found, nullptr) << row.level;
        ASSERT_EQ(found->count, static_cast<int32_t>(row.stages.size()));
        FilterChain chain(row.level, 3950, KernelTier::scalar);
        ASSERT_EQ(chain.size(), found->count);
        for (int32_t i = 0; i < found->count; ++i) {
            EXPECT_EQ(found->stages[i].order, row.stages[static_cast<size_t>(i)].order);
            EXPECT_EQ(found->stages[i].shift, row.stages[static_cast<size_t>(i)].shift);
            EXPECT_EQ(chain.stage(i).order(), row.stages[static_cast<size_t>(i)].order);
            EXPECT_EQ(chain.stage(i).shift(), row.stages[static_cast<size_t>(i)].shift);
        }
    }
    for (int32_t level : {0, 999, 1500, 6000, -1000}) EXPECT_EQ(find_filter_stages(level), nullptr);
}

TEST(FilterStages, Level5000AlwaysUsesTheMagnitudeRule) {
    Predictor3950 top(5000, 3950);
    ASSERT_EQ(top.stages().size(), 3);
    // Stages of level 5000 are built with 3990 even for version 3950, while level 4000 keeps the
    // version it was given, which is below 3980 and so selects the step rule.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(top.stages().stage(i).version(), 3990);
    Predictor3950 high(4000, 3950);
    ASSERT_EQ(high.stages().size(), 2);
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(high.stages().stage(i).version(), 3950);
}

// Takes a plain function pointer, so the lambdas passed in cannot capture. 0 means nothing was
// thrown; an exception that is not an int goes on to GoogleTest, which fails the test.
int thrown_code(void (*build)()) {
    try {
        build();
    } catch (int code) {
        return code;
    }
    return 0;
}

TEST(Predictors, UnsupportedLevelsThrowOne) {
    EXPECT_EQ(thrown_code([] { Predictor3950 p(6000, 3990); }), 1);
    EXPECT_EQ(thrown_code([] { Predictor3950 p(0, 3990); }), 1);
    EXPECT_EQ(thrown_code([] { Predictor3950 p(2500, 3990); }), 1);
    EXPECT_EQ(thrown_code([] { Predictor3930 p(5000, 3930); }), 1);
    EXPECT_EQ(thrown_code([] { Predictor3930 p(6000, 3930); }), 1);
    EXPECT_EQ(thrown_code([] { Predictor3930 p(0, 3930); }), 1);
    EXPECT_EQ(thrown_code([] { Predictor3950 p(5000, 3950); }), 0);
    EXPECT_EQ(thrown_code([] { Predictor3930 p(4000, 3949); }), 0);
}

}  // namespace
}  // namespace noxa_ape
