/*
 * Checks the predictors and the adaptive filter against the fixture encoders: each residual an
 * encoder makes must decode to the original value. Both sides carry state from one value to the
 * next, so they must begin a frame from the same start state and take the values in the same
 * order. The predictor tests keep their decoders over several frames, which makes flush itself
 * part of what is checked.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixture/predictor_encoder.h"
#include "predict/adaptive_filter.h"
#include "predict/predictor3930.h"
#include "predict/predictor3950.h"
#include "test_sequences.h"

namespace noxa_ape {
namespace {

using noxa_ape_test::make_sequence;
using noxa_ape_test::Sequence;

// Frames of different lengths, each longer than the 512-sample window so that
// every frame crosses at least one roll, and flushes between them.
const size_t kFrameLengths[] = {1300, 513, 1100};
const Sequence kSequences[] = {Sequence::Random16, Sequence::Loud, Sequence::Extreme, Sequence::Wide};

// The best tier is added only when it differs from scalar, so a machine without faster kernels
// does not run the same case twice.
std::vector<KernelTier> tiers_to_test() {
    std::vector<KernelTier> tiers{KernelTier::scalar};
    if (best_kernel_tier() != KernelTier::scalar) tiers.push_back(best_kernel_tier());
    return tiers;
}

struct RoundTripCase {
    int32_t level;
    int32_t version;
};

std::string case_name(const testing::TestParamInfo<RoundTripCase>& info) {
    return "level" + std::to_string(info.param.level) + "_v" + std::to_string(info.param.version);
}

class Predictor3950RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Joint stereo in the frame decoder's order: Y from the previous X, then X
// from this Y.
TEST_P(Predictor3950RoundTrip, StereoFramesComeBackExactly) {
    const RoundTripCase c = GetParam();
    for (KernelTier tier : tiers_to_test()) {
        for (Sequence kind : kSequences) {
            SCOPED_TRACE(testing::Message()
                         << noxa_ape_test::sequence_name(kind) << " tier " << static_cast<int>(tier));
            // One encoder and two decoders serve all three frames of a sequence, so state left
            // over from the 1300-value frame would spoil the 513-value one if a flush missed it.
            noxa_fixture::StereoEncoder3950 encoder(c.level, c.version);
            Predictor3950 decoder_x(c.level, c.version, tier);
            Predictor3950 decoder_y(c.level, c.version, tier);
            uint32_t seed = 1;
            for (size_t length : kFrameLengths) {
                // Each channel and frame takes its own seed, x 1 and y 2 in the first frame, then
                // 3 and 4, so that swapped channels would show.
                const std::vector<int32_t> x = make_sequence(kind, length, seed++);
                const std::vector<int32_t> y = make_sequence(kind, length, seed++);
                encoder.flush();
                decoder_x.flush();
                decoder_y.flush();
                // X has no predecessor at the start of a frame, so the first Y is predicted from
                // 0; this reset belongs with the three flushes.
                int32_t last_x = 0;
                for (size_t n = 0; n < length; ++n) {
                    int32_t rx = 0;
                    int32_t ry = 0;
                    encoder.compress(x[n], y[n], rx, ry);
                    // Y has to come first, since dy is the companion value for X in the same
                    // block. The decoded values are fed back, not the originals, as a real decoder
                    // has nothing else.
                    const int32_t dy = decoder_y.decompress(ry, last_x);
                    const int32_t dx = decoder_x.decompress(rx, dy);
                    last_x = dx;
                    ASSERT_EQ(dy, y[n]) << "frame of " << length << ", block " << n;
                    ASSERT_EQ(dx, x[n]) << "frame of " << length << ", block " << n;
                }
            }
        }
    }
}

// A single channel with companion value 0 (mono files, and stereo frames
// whose Y channel is silent).
TEST_P(Predictor3950RoundTrip, MonoFramesComeBackExactly) {
    const RoundTripCase c = GetParam();
    Predictor3950 decoder(c.level, c.version);
    uint32_t seed = 100;
    for (Sequence kind : kSequences) {
        for (size_t length : kFrameLengths) {
            const std::vector<int32_t> samples = make_sequence(kind, length, seed++);
            const std::vector<int32_t> residuals = noxa_fixture::encode_channel_3950(samples, c.level, c.version);
            // The residuals come from a separate call for each frame, so the one decoder has to be
            // put back to its start state before it reads them.
            decoder.flush();
            for (size_t n = 0; n < length; ++n) {
                ASSERT_EQ(decoder.decompress(residuals[n], 0), samples[n])
                    << noxa_ape_test::sequence_name(kind) << ", block " << n;
            }
        }
    }
}

std::vector<RoundTripCase> cases_3950() {
    std::vector<RoundTripCase> cases;
    for (int32_t level : {1000, 2000, 3000, 4000, 5000}) {
        for (int32_t version : {3950, 3979, 3980, 3990}) cases.push_back({level, version});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Levels, Predictor3950RoundTrip, testing::ValuesIn(cases_3950()), case_name);

class Predictor3930RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(Predictor3930RoundTrip, FramesComeBackExactly) {
    const RoundTripCase c = GetParam();
    for (KernelTier tier : tiers_to_test()) {
        Predictor3930 decoder(c.level, c.version, tier);
        // The seed restarts for each tier, so scalar and faster kernels decode the same frames.
        uint32_t seed = 7;
        for (Sequence kind : kSequences) {
            for (size_t length : kFrameLengths) {
                const std::vector<int32_t> samples = make_sequence(kind, length, seed++);
                const std::vector<int32_t> residuals = noxa_fixture::encode_channel_3930(samples, c.level, c.version);
                decoder.flush();
                for (size_t n = 0; n < length; ++n) {
                    ASSERT_EQ(decoder.decompress(residuals[n], 0), samples[n])
                        << noxa_ape_test::sequence_name(kind) << ", block " << n;
                }
            }
        }
    }
}

std::vector<RoundTripCase> cases_3930() {
    std::vector<RoundTripCase> cases;
    // Level 5000 is left out because neither the 3930 encoder nor the 3930 predictor accepts it.
    for (int32_t level : {1000, 2000, 3000, 4000}) {
        for (int32_t version : {3930, 3949}) cases.push_back({level, version});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Levels, Predictor3930RoundTrip, testing::ValuesIn(cases_3930()), case_name);

// The stage encoder alone against the decoding stage at the orders used,
// including 1280, whose carried history is longer than the window.
TEST(AdaptiveFilterRoundTrip, EncodedInputsReproduceTheOutputs) {
    struct Shape {
        int32_t order, shift, version;
    };
    const Shape shapes[] = {{16, 11, 3930}, {32, 10, 3980}, {64, 11, 3979}, {256, 13, 3990}, {1280, 15, 3990}};
    for (const Shape& s : shapes) {
        for (Sequence kind : kSequences) {
            noxa_fixture::AdaptiveFilterEncoder encoder(s.order, s.shift, s.version);
            AdaptiveFilter filter(s.order, s.shift, s.version);
            filter.flush();
            // 2100 values are 820 more than the largest order, 1280, so even that filter works for
            // a while with its history filled by real outputs.
            for (int32_t wanted : make_sequence(kind, 2100, static_cast<uint32_t>(s.order))) {
                ASSERT_EQ(filter.decompress(encoder.compress(wanted)), wanted)
                    << "order " << s.order << " " << noxa_ape_test::sequence_name(kind);
            }
        }
    }
}

TEST(PredictorEncoders, RejectUnsupportedLevels) {
    EXPECT_THROW(noxa_fixture::Predictor3950Encoder(6000, 3990), noxa_fixture::FixtureError);
    // Level 5000 is accepted for 3950, as the stereo cases above show, yet has to be refused here
    // for 3930.
    EXPECT_THROW(noxa_fixture::Predictor3930Encoder(5000, 3930), noxa_fixture::FixtureError);
    EXPECT_THROW(noxa_fixture::AdaptiveFilterEncoder(24, 11, 3990), noxa_fixture::FixtureError);
}

}  // namespace
}  // namespace noxa_ape
