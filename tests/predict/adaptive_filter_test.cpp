/*
 * Tests an adaptive filter in three ways: small cases with numbers worked by hand, a plain second
 * implementation fed the same values, and the scalar tier as the yardstick for whole runs and
 * paired runs on the available tiers. For each value the filter takes the dot product of its
 * coefficients and its recent outputs, shifts the coefficients by the recorded steps in a
 * direction set by the value's sign, and adds the rounded product to the value. The output then
 * enters the history and decides the next step. Since this state carries over, filters being
 * compared must get the same values in the same order, and a flush must come before any numbers
 * that assume zero state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "predict/adaptive_filter.h"
#include "test_sequences.h"

namespace noxa_ape {
namespace {

using noxa_ape_test::make_sequence;
using noxa_ape_test::Sequence;

// Histories and coefficients are laid out oldest first, so the newest entry is at order − 1. With
// order 16 and n 2 this copies indices 14 and 15. n must not exceed order, or the copy starts
// before the array.
std::vector<int16_t> last_n(const int16_t* oldest_first, int32_t order, int32_t n) {
    return std::vector<int16_t>(oldest_first + order - n, oldest_first + order);
}

// Expected results of feeding 100, −50, 20 to a freshly flushed filter of order 16 and shift 11.
struct WorkedExample {
    // Selects the step rule: from 3980 on steps depend on the output's magnitude, below that only
    // on its sign.
    int32_t version;
    std::vector<int32_t> outputs;
    int32_t running_average;
    std::vector<int16_t> last_coefficients;
    std::vector<int16_t> newest_steps;
};

TEST(AdaptiveFilter, WorkedExamplesAfterFlush) {
    // For 3990 the first two outputs record steps −32 and 32, and the second value moves the last
    // coefficient to −32. The third dot product is −50 × −32 = 1600, and (1600 + 1024) >> 11 = 1
    // turns 20 into 21. For 3930 the steps are −4 and 4, the product is only 200, which rounds to
    // 0, and 20 stays 20.
    const WorkedExample examples[] = {
        {3990, {100, -50, 21}, 8, {16, -64}, {0, -8, 16, -16}},
        {3930, {100, -50, 20}, 0, {4, -8}, {0, -4, 4, -4}},
    };
    for (const WorkedExample& e : examples) {
        SCOPED_TRACE(e.version);
        AdaptiveFilter filter(16, 11, e.version);
        filter.flush();
        const int32_t inputs[] = {100, -50, 20};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(filter.decompress(inputs[i]), e.outputs[static_cast<size_t>(i)]);
        EXPECT_EQ(filter.running_average(), e.running_average);
        // Only two non-zero steps exist when the third value adapts the coefficients, so the older
        // 14 taps must still be zero.
        for (int j = 0; j < 14; ++j) EXPECT_EQ(filter.coefficients()[j], 0) << j;
        EXPECT_EQ(last_n(filter.coefficients(), 16, 2), e.last_coefficients);
        EXPECT_EQ(last_n(filter.recent_steps(), 16, 4), e.newest_steps);
    }
}

TEST(AdaptiveFilter, FirstOutputAfterFlushIsTheValue) {
    // With zero coefficients the rounding term alone remains, and 2^(shift − 1) >> shift is 0 for
    // every shift. The two values before the flush leave state behind that would show up in the
    // output if the flush missed it.
    for (int32_t shift : {10, 11, 13, 15}) {
        AdaptiveFilter filter(32, shift, 3990);
        filter.decompress(1234);
        filter.decompress(-777);
        filter.flush();
        EXPECT_EQ(filter.decompress(-4321), -4321) << shift;
    }
}

TEST(AdaptiveFilter, SaturatesOnlyTheHistory) {
    AdaptiveFilter filter(16, 11, 3990);
    filter.flush();
    // The output keeps its full 32 bits, while the copy stored for later dot products is clamped
    // to 16.
    EXPECT_EQ(filter.decompress(40000), 40000);
    EXPECT_EQ(filter.recent_inputs()[15], 32767);
    filter.flush();
    EXPECT_EQ(filter.decompress(-40000), -40000);
    EXPECT_EQ(filter.recent_inputs()[15], -32768);
}

TEST(AdaptiveFilter, ZeroValueKeepsCoefficientsButRecordsAStep) {
    AdaptiveFilter filter(16, 11, 3990);
    filter.flush();
    filter.decompress(100);
    filter.decompress(-50);
    const std::vector<int16_t> before(filter.coefficients(), filter.coefficients() + 16);
    // The coefficients' direction follows the value, but the step follows the output. Here the
    // last coefficient is −32 and the newest input −50, so the product 1600 rounds to 1: a zero
    // value gives output 1, which records a step of −8.
    const int32_t output = filter.decompress(0);
    EXPECT_EQ(std::vector<int16_t>(filter.coefficients(), filter.coefficients() + 16), before);
    ASSERT_NE(output, 0);
    EXPECT_NE(filter.recent_steps()[15], 0);
}

TEST(AdaptiveFilter, StepRuleRecordsZeroForZeroOutput) {
    // 3979 is the last version below the magnitude rule, so non-zero outputs give steps of size 4
    // with the sign opposite to the output's.
    AdaptiveFilter filter(16, 11, 3979);
    filter.flush();
    filter.decompress(0);
    EXPECT_EQ(filter.recent_steps()[15], 0);
    filter.decompress(-9);
    EXPECT_EQ(filter.recent_steps()[15], 4);
    filter.decompress(9);
    EXPECT_EQ(filter.recent_steps()[15], -4);
}

// Right after a flush the coefficients are zero and the first sample's steps
// are all zero, so the first two outputs equal their values: a first value of
// 16 × average sets the running average exactly.
int32_t step_after_average(int32_t average, int32_t output) {
    AdaptiveFilter filter(16, 11, 3980);
    filter.flush();
    // The average starts at 0 and moves by (magnitude − average) / 16, so an average of 100 takes
    // a first value of 1600.
    EXPECT_EQ(filter.decompress(16 * average), 16 * average);
    EXPECT_EQ(filter.running_average(), average);
    EXPECT_EQ(filter.decompress(output), output);
    return filter.recent_steps()[15];
}

TEST(AdaptiveFilter, MagnitudeRuleThresholds) {
    struct Case {
        int32_t average, output, step;
    };
    // Both thresholds are exclusive: above 3 × average gives 32, above 4 × average / 3 gives 16,
    // any other positive magnitude gives 8. For average 10 they are 30 and 40 / 3 = 13, so 31, 30
    // and 13 land in three different sizes. With average 0 both are 0 and any non-zero output
    // gives 32.
    const Case cases[] = {
        {0, 1, -32},     {0, -1, 32},     {0, 0, 0},      {10, 31, -32}, {10, -31, 32}, {10, 30, -16},
        {10, 14, -16},   {10, -14, 16},   {10, 13, -8},   {10, -13, 8},  {10, 1, -8},   {100, 301, -32},
        {100, 300, -16}, {100, 134, -16}, {100, 133, -8}, {100, -95, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(step_after_average(c.average, c.output), c.step) << "average " << c.average << " output " << c.output;
    }
}

TEST(AdaptiveFilter, RunningAverageTruncatesTowardZero) {
    struct Case {
        int32_t second_output, average;
    };
    // From an average of 100: (95 − 100) / 16 = 0, (84 − 100) / 16 = −1,
    // (116 − 100) / 16 = 1, (115 − 100) / 16 = 0.
    const Case cases[] = {{95, 100}, {84, 99}, {116, 101}, {115, 100}, {-100, 100}};
    // The cases 95 and −100 catch two likely slips: an arithmetic shift would make −5 / 16 into −1
    // and give 99, and averaging the signed output instead of its magnitude would pull −100 below
    // 100.
    for (const Case& c : cases) {
        AdaptiveFilter filter(16, 11, 3990);
        filter.flush();
        filter.decompress(1600);
        ASSERT_EQ(filter.decompress(c.second_output), c.second_output);
        EXPECT_EQ(filter.running_average(), c.average) << c.second_output;
    }
}

// The magnitude 2^31 does not fit 32 bits and wraps to −2^31, which is above none of the
// thresholds (0, 0 and 0), so the step is 0. The average takes the wrapped value too and becomes
// −2^27.
TEST(AdaptiveFilter, MostNegativeOutputFallsIntoTheZeroStepCase) {
    AdaptiveFilter filter(16, 11, 3990);
    filter.flush();
    EXPECT_EQ(filter.decompress(INT32_MIN), INT32_MIN);
    EXPECT_EQ(filter.recent_steps()[15], 0);
    EXPECT_EQ(filter.recent_inputs()[15], -32768);
    EXPECT_EQ(filter.running_average(), INT32_MIN / 16);
}

TEST(AdaptiveFilter, RejectsBadOrdersAndShifts) {
    // An order must be a positive multiple of 16 up to kMaxOrder, so 24 and 8 fail on the multiple
    // alone. The exception is a plain int, and for orders its value must be 1.
    for (int32_t order : {0, -16, 24, 8, AdaptiveFilter::kMaxOrder + 16, INT32_MIN}) {
        bool threw_one = false;
        try {
            AdaptiveFilter filter(order, 11, 3990);
        } catch (int code) {
            threw_one = code == 1;
        }
        EXPECT_TRUE(threw_one) << "order " << order;
    }
    for (int32_t shift : {0, -1, 32}) {
        EXPECT_THROW(AdaptiveFilter(16, shift, 3990), int) << "shift " << shift;
    }
    EXPECT_NO_THROW(AdaptiveFilter(1280, 15, 3990));
}

// Plain transcription of the filter over unbounded histories, without
// windows or kernels: the reference for rolls and long sequences.
class ReferenceFilter {
public:
    // The histories start with order zeros, so the first sample already has a full window to read
    // and the look-back of 8 steps stays inside the vector.
    ReferenceFilter(int32_t order, int32_t shift, int32_t version)
        : order_(order),
          shift_(shift),
          magnitude_(version >= 3980),
          coefficients_(static_cast<size_t>(order)),
          inputs_(static_cast<size_t>(order)),
          steps_(static_cast<size_t>(order)) {}

    int32_t decompress(int32_t value) {
        // The window is the last order entries, with coefficient 0 paired with the oldest. Both
        // histories grow by one entry per sample, so the same base serves inputs and steps.
        const size_t base = inputs_.size() - static_cast<size_t>(order_);
        int64_t dot = 0;
        for (size_t j = 0; j < static_cast<size_t>(order_); ++j) dot += int64_t{inputs_[base + j]} * coefficients_[j];
        for (size_t j = 0; j < static_cast<size_t>(order_); ++j) {
            // The dot product above must use the coefficients from before this update. A negative
            // value adds the steps, a positive one subtracts them and zero leaves the coefficients
            // alone.
            const int32_t delta = value < 0 ? steps_[base + j] : value > 0 ? -steps_[base + j] : 0;
            // Coefficients wrap at 16 bits and do not saturate, unlike the input history.
            coefficients_[j] = static_cast<int16_t>(static_cast<uint16_t>(coefficients_[j] + delta));
        }
        // Reduces the 64-bit sum modulo 2^32 and reads it as signed before the shift; shifting the
        // wide sum first would give other results once it leaves the 32-bit range.
        const int64_t rounded = static_cast<int32_t>(static_cast<uint32_t>(dot) + (1u << (shift_ - 1)));
        const int32_t output = static_cast<int32_t>(static_cast<uint32_t>(value) +
                                                    static_cast<uint32_t>(rounded >> shift_));
        inputs_.push_back(static_cast<int16_t>(output > 32767 ? 32767 : output < -32768 ? -32768 : output));
        // Taken before the push, so it is the index of the new step and the distances below count
        // back from it.
        const size_t now = steps_.size();
        int32_t size;
        if (magnitude_) {
            const int64_t m = output < 0 ? -int64_t{output} : output;
            const int32_t m32 = static_cast<int32_t>(static_cast<uint32_t>(m));
            const int32_t a = average_;
            // Both products wrap at 32 bits on purpose of matching the filter: with an average of
            // 2^29, four times it becomes −2^31 and the second threshold turns negative.
            const int32_t three = static_cast<int32_t>(3u * static_cast<uint32_t>(a));
            const int32_t four_thirds = static_cast<int32_t>(4u * static_cast<uint32_t>(a)) / 3;
            // The order of the tests matters. With a negative average a zero output is above the
            // first threshold and gives 32, not 0.
            size = m32 > three ? 32 : m32 > four_thirds ? 16 : m32 > 0 ? 8 : 0;
            average_ = static_cast<int32_t>(
                static_cast<uint32_t>(a) +
                static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(m32) - static_cast<uint32_t>(a)) /
                                      16));
        } else {
            size = output == 0 ? 0 : 4;
        }
        steps_.push_back(static_cast<int16_t>(output < 0 ? size : -size));
        // Steps fade as they age. Under the magnitude rule −32 becomes −16 after one sample, −8
        // after two and −4 after eight; under the sign rule 4 becomes 2 after four samples and 1
        // after eight.
        for (size_t back : magnitude_ ? std::vector<size_t>{1, 2, 8} : std::vector<size_t>{4, 8}) {
            steps_[now - back] = static_cast<int16_t>(steps_[now - back] >> 1);
        }
        return output;
    }

    const std::vector<int16_t>& coefficients() const { return coefficients_; }
    std::vector<int16_t> recent_inputs() const { return {inputs_.end() - order_, inputs_.end()}; }
    std::vector<int16_t> recent_steps() const { return {steps_.end() - order_, steps_.end()}; }
    int32_t running_average() const { return average_; }

private:
    int32_t order_, shift_;
    bool magnitude_;
    int32_t average_ = 0;
    std::vector<int16_t> coefficients_, inputs_, steps_;
};

// Long sequences through every roll, compared with the reference after every
// sample; the 512th and 513th samples are the roll boundary.
TEST(AdaptiveFilter, MatchesReferenceAcrossRolls) {
    struct Shape {
        int32_t order, shift, version;
    };
    const Shape shapes[] = {{16, 11, 3990}, {32, 10, 3950}, {64, 11, 3980}, {256, 13, 3930}, {1280, 15, 3990}};
    for (const Shape& s : shapes) {
        for (Sequence kind : {Sequence::Loud, Sequence::Wide}) {
            SCOPED_TRACE(testing::Message() << "order " << s.order << " version " << s.version << " "
                                            << noxa_ape_test::sequence_name(kind));
            AdaptiveFilter filter(s.order, s.shift, s.version);
            filter.flush();
            ReferenceFilter reference(s.order, s.shift, s.version);
            const std::vector<int32_t> values = make_sequence(kind, 1700, 11);
            for (size_t n = 0; n < values.size(); ++n) {
                ASSERT_EQ(filter.decompress(values[n]), reference.decompress(values[n])) << "sample " << n;
                // n counts from zero, so 511 and 512 are the 512th and 513th samples. Outputs are
                // compared at every sample, the full state only at these points and at the end.
                const bool boundary = n == 510 || n == 511 || n == 512 || n == 1023 || n == 1024 ||
                                      n + 1 == values.size();
                if (!boundary) continue;
                ASSERT_EQ(std::vector<int16_t>(filter.coefficients(), filter.coefficients() + s.order),
                          reference.coefficients())
                    << "sample " << n;
                ASSERT_EQ(std::vector<int16_t>(filter.recent_inputs(), filter.recent_inputs() + s.order),
                          reference.recent_inputs())
                    << "sample " << n;
                ASSERT_EQ(std::vector<int16_t>(filter.recent_steps(), filter.recent_steps() + s.order),
                          reference.recent_steps())
                    << "sample " << n;
                ASSERT_EQ(filter.running_average(), reference.running_average());
            }
        }
    }
}

// The whole state of a filter: coefficients, both histories, running average.
void expect_same_state(const AdaptiveFilter& f, const AdaptiveFilter& reference) {
    const int32_t order = reference.order();
    EXPECT_EQ(std::vector<int16_t>(f.coefficients(), f.coefficients() + order),
              std::vector<int16_t>(reference.coefficients(), reference.coefficients() + order));
    EXPECT_EQ(std::vector<int16_t>(f.recent_inputs(), f.recent_inputs() + order),
              std::vector<int16_t>(reference.recent_inputs(), reference.recent_inputs() + order));
    EXPECT_EQ(std::vector<int16_t>(f.recent_steps(), f.recent_steps() + order),
              std::vector<int16_t>(reference.recent_steps(), reference.recent_steps() + order));
    EXPECT_EQ(f.running_average(), reference.running_average());
}

// Runs and interleaved pair runs give what the scalar filter gives a sample
// at a time, on every tier, for both step rules, for runs of uneven lengths
// that end and start around the rolls: outputs and the whole state between
// runs (the run kernels keep the state, the newest taps apart, in registers
// across a run and write it back at its end). The sequences saturate and
// wrap the coefficients, reach the ends of the 32-bit range, and the two
// channels of a pair differ.
TEST(AdaptiveFilter, RunsMatchSampleBySample) {
    struct Shape {
        int32_t order, shift;
    };
    const Shape shapes[] = {{16, 11}, {32, 10}, {48, 11}, {64, 11}, {256, 13}, {1280, 15}};
    // The first three lengths add up to 512, so the third run ends exactly there; the next run of
    // 7 starts right after it. The list repeats until the values run out, and the last run is cut
    // to what is left.
    const int32_t run_lengths[] = {1, 255, 256, 7, 513, 2, 300, 3, 16, 17};
    constexpr size_t kLengths = sizeof(run_lengths) / sizeof(run_lengths[0]);
    for (KernelTier tier : kKernelTiers) {
        if (!kernel_tier_available(tier)) continue;
        for (const Shape& s : shapes) {
            for (int32_t version : {3950, 3990}) {
                for (Sequence kind : {Sequence::Loud, Sequence::Extreme, Sequence::Random16, Sequence::Wide}) {
                    SCOPED_TRACE(testing::Message() << kernel_tier_name(tier) << " order " << s.order << " version "
                                                    << version << " " << noxa_ape_test::sequence_name(kind));
                    // Each channel needs its own scalar reference because the two channels get
                    // different values.
                    AdaptiveFilter reference(s.order, s.shift, version, KernelTier::scalar);
                    AdaptiveFilter other_reference(s.order, s.shift, version, KernelTier::scalar);
                    AdaptiveFilter run(s.order, s.shift, version, tier);
                    AdaptiveFilter first(s.order, s.shift, version, tier);
                    AdaptiveFilter second(s.order, s.shift, version, tier);
                    for (AdaptiveFilter* f : {&reference, &other_reference, &run, &first, &second}) f->flush();
                    std::vector<int32_t> values = make_sequence(kind, 1900, static_cast<uint32_t>(s.order + 5));
                    std::vector<int32_t> other = make_sequence(Sequence::Wide, values.size(), 6);
                    // The ends of the 32-bit range, where the outputs wrap and saturate.
                    for (size_t i = 5; i < values.size(); i += 37) {
                        other[i] = i % 2 ? INT32_MIN : INT32_MAX;
                        // Placed one sample after the extreme in the other channel, so the two do
                        // not coincide. The write to i + 1 needs the last i to be below the final
                        // index: with 1900 values it is 1892.
                        if (kind == Sequence::Wide) values[i + 1] = i % 3 ? INT32_MAX : INT32_MIN;
                    }
                    // Runs decode in place, so these are working copies, and the untouched values
                    // feed the references.
                    std::vector<int32_t> by_run = values;
                    std::vector<int32_t> paired = values;
                    std::vector<int32_t> paired_other = other;
                    size_t at = 0;
                    for (size_t r = 0; at < values.size(); ++r) {
                        const auto n = std::min<size_t>(static_cast<size_t>(run_lengths[r % kLengths]),
                                                        values.size() - at);
                        run.decompress_run(by_run.data() + at, static_cast<int32_t>(n));
                        // The first filter owns the first buffer and the filter passed in owns the
                        // second; both advance by n samples.
                        first.decompress_run_pair(second, paired.data() + at, paired_other.data() + at,
                                                  static_cast<int32_t>(n));
                        for (size_t i = at; i < at + n; ++i) {
                            // Moves the reference on to the same sample as the run, which the
                            // state comparison after this loop relies on.
                            ASSERT_EQ(by_run[i], reference.decompress(values[i])) << "sample " << i;
                            ASSERT_EQ(paired[i], by_run[i]) << "sample " << i;
                            ASSERT_EQ(paired_other[i], other_reference.decompress(other[i])) << "sample " << i;
                        }
                        at += n;
                        SCOPED_TRACE(testing::Message() << "after sample " << at);
                        expect_same_state(run, reference);
                        expect_same_state(first, reference);
                        expect_same_state(second, other_reference);
                        // The state helper does not stop the test itself, so this keeps one
                        // mismatch from repeating through all later runs.
                        if (testing::Test::HasFailure()) return;
                    }
                }
            }
        }
    }
}

// The magnitude rule at the edges of the running average's range: outputs of
// −2^31 drive the average negative (where zero outputs pass thresholds),
// huge outputs drive it past 2^29 (where four times it wraps) and back, and
// runs on every tier, short and long stages, give what the scalar filter
// gives through all of it.
TEST(AdaptiveFilter, MagnitudeRuleAcrossTheAverageRange) {
    std::vector<int32_t> values;
    // The wrapped magnitude pulls the average down by a sixteenth of the remaining distance each
    // time: −2^27 after the first, about −2^27.95 after the second.
    for (int i = 0; i < 40; ++i) values.push_back(INT32_MIN);
    // Zero outputs with the average negative pass its thresholds.
    for (int i = 0; i < 6; ++i) values.push_back(0);
    for (int32_t level : {1 << 27, 1 << 29, (1 << 29) + (1 << 27), INT32_MAX, 1 << 20, 0, 1 << 30, 3}) {
        // Every third value is negative and the others shrink slowly, so signs alternate while
        // magnitudes stay near the level. The levels are not negative, which keeps −level in
        // range.
        for (int i = 0; i < 60; ++i) values.push_back(i % 3 == 0 ? -level : level - i);
    }
    const std::vector<int32_t> wide = make_sequence(Sequence::Wide, 300, 9);
    values.insert(values.end(), wide.begin(), wide.end());
    for (KernelTier tier : kKernelTiers) {
        if (!kernel_tier_available(tier)) continue;
        for (int32_t order : {16, 32, 64, 256, 1280}) {
            SCOPED_TRACE(testing::Message() << kernel_tier_name(tier) << " order " << order);
            AdaptiveFilter reference(order, 11, 3990, KernelTier::scalar);
            AdaptiveFilter run(order, 11, 3990, tier);
            AdaptiveFilter first(order, 11, 3990, tier);
            AdaptiveFilter second(order, 11, 3990, tier);
            for (AdaptiveFilter* f : {&reference, &run, &first, &second}) f->flush();
            std::vector<int32_t> by_run = values;
            std::vector<int32_t> paired = values;
            // Both channels of the pair get the same values here, so one reference covers both
            // filters.
            std::vector<int32_t> paired_other = values;
            for (size_t at = 0; at < values.size(); at += 50) {
                const auto n = static_cast<int32_t>(std::min<size_t>(50, values.size() - at));
                run.decompress_run(by_run.data() + at, n);
                first.decompress_run_pair(second, paired.data() + at, paired_other.data() + at, n);
                for (size_t i = at; i < at + static_cast<size_t>(n); ++i) {
                    ASSERT_EQ(by_run[i], reference.decompress(values[i])) << "sample " << i;
                }
                expect_same_state(run, reference);
                expect_same_state(first, reference);
                expect_same_state(second, reference);
            }
            // The single run was already checked against the reference sample by sample, so
            // matching it is enough for the paired outputs.
            EXPECT_EQ(paired, by_run);
            EXPECT_EQ(paired_other, by_run);
        }
    }
}

}  // namespace
}  // namespace noxa_ape
