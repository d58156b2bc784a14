// Encoding and decoding again gives the PCM back byte for byte, for every
// level, sample size, channel count and kind of signal, with every frame
// passing its check and the stored digest matching.
#include <gtest/gtest.h>

#include "fixture/signals.h"
#include "predict/kernels/filter_kernels.h"
#include "support/encode_support.h"

namespace noxa_test {
namespace {

using noxa_fixture::Signal;

TEST(EncodeRoundTrip, EveryLevelSizeAndSignal) {
    const Signal signals[] = {Signal::Music, Signal::Noise, Signal::Silence, Signal::Extremes, Signal::Square};
    for (int32_t level : {1000, 2000, 3000, 4000, 5000}) {
        for (int32_t bits : {8, 16, 24}) {
            for (int32_t channels : {1, 2}) {
                for (Signal signal : signals) {
                    SCOPED_TRACE(std::to_string(level) + " " + std::to_string(bits) + "-bit " +
                                 std::to_string(channels) + " ch " + noxa_fixture::signal_name(signal));
                    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(signal, channels, bits, 44100, 6000,
                                                                                uint32_t(level + bits + channels));
                    const std::vector<uint8_t> file = encode_pcm(pcm, settings_for(pcm, level));
                    const Readback back = read_back(file);
                    EXPECT_EQ(back.damaged_frames, 0);
                    EXPECT_TRUE(back.digest_matches);
                    EXPECT_EQ(back.level, level);
                    EXPECT_EQ(back.version, 3990);
                    EXPECT_TRUE(back.pcm == pcm.bytes);
                }
            }
        }
    }
}

// A left channel of music and a right channel that is its copy, silent, or
// independent: frames of equal channels carry only X, silent frames nothing.
TEST(EncodeRoundTrip, EqualAndSilentChannelsInOneFile) {
    const noxa_fixture::Pcm music = noxa_fixture::generate_signal(Signal::Music, 2, 16, 44100, 3 * 73728 + 500, 5);
    noxa_fixture::Pcm pcm = music;
    for (int32_t block = 0; block < pcm.blocks(); ++block) {
        const int32_t frame = block / 73728;
        if (frame == 0) pcm.set_sample(block, 1, pcm.sample(block, 0));  // equal channels
        if (frame == 1) {
            pcm.set_sample(block, 0, 0);  // silent
            pcm.set_sample(block, 1, 0);
        }
    }
    const std::vector<uint8_t> file = encode_pcm(pcm, settings_for(pcm, 2000));
    const Readback back = read_back(file);
    EXPECT_EQ(back.frames, 4);
    EXPECT_EQ(back.damaged_frames, 0);
    EXPECT_TRUE(back.digest_matches);
    EXPECT_TRUE(back.pcm == pcm.bytes);
    // The silent frame takes its two raw words and the coder's five bytes.
    const std::vector<uint8_t> silent_only = encode_pcm(
        noxa_fixture::make_pcm(2, 16, 44100, 73728), settings_for(noxa_fixture::make_pcm(2, 16, 44100, 73728), 2000));
    EXPECT_LT(silent_only.size(), 100u);
}

}  // namespace
}  // namespace noxa_test

namespace noxa_test {
namespace {

// Every kernel tier the processor has writes the same bytes: the filter
// stages' kernels and the predictor's vector runs.
TEST(EncodeRoundTrip, EveryTierWritesTheSameFile) {
    for (int32_t level : {1000, 2000, 3000, 4000, 5000}) {
        for (int32_t channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(level) + " / " + std::to_string(channels));
            const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, channels, 16,
                                                                        44100, 5000, uint32_t(level));
            noxa_ape::EncodeSettings settings = settings_for(pcm, level);
            settings.kernel_tier = static_cast<int32_t>(noxa_ape::KernelTier::scalar);
            const std::vector<uint8_t> reference = encode_pcm(pcm, settings);
            for (noxa_ape::KernelTier tier : noxa_ape::kKernelTiers) {
                if (!noxa_ape::kernel_tier_available(tier)) continue;
                settings.kernel_tier = static_cast<int32_t>(tier);
                EXPECT_TRUE(encode_pcm(pcm, settings) == reference) << noxa_ape::kernel_tier_name(tier);
            }
        }
    }
}

}  // namespace
}  // namespace noxa_test
