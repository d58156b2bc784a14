// Files we encode, played through the stand-in host and the loaded add-on
// as an application would: the PCM that was encoded comes back.
#include <gtest/gtest.h>

#include "fixture/signals.h"
#include "host_test_support.h"
#include "noxa_ape/noxa_ape.h"
#include "support/encode_support.h"

namespace noxa_host_test {
namespace {

using CreateFile = decltype(NOXA_APE_StreamCreateFile);

TEST(EncodedThroughHost, ThePcmEncodedComesBack) {
    ASSERT_NE(load_addon(), 0u) << dlerror();
    auto* create_file = addon_export<CreateFile>("NOXA_APE_StreamCreateFile");
    ASSERT_NE(create_file, nullptr);
    const struct {
        int32_t level;
        int32_t channels;
        int32_t bits;
        noxa_fixture::Signal signal;
    } cases[] = {
        {1000, 2, 16, noxa_fixture::Signal::Music},   {2000, 1, 16, noxa_fixture::Signal::Noise},
        {3000, 2, 8, noxa_fixture::Signal::Extremes}, {4000, 1, 8, noxa_fixture::Signal::Music},
        {5000, 2, 16, noxa_fixture::Signal::Square},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.channels) + " ch " + std::to_string(c.bits));
        // Two frames and a part of a third at the levels of short frames.
        const int32_t blocks = c.level >= 4000 ? 30000 : 2 * 73728 + 999;
        const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(c.signal, c.channels, c.bits, 44100, blocks,
                                                                    uint32_t(c.level));
        const std::vector<uint8_t> file = noxa_test::encode_pcm(pcm, noxa_test::settings_for(pcm, c.level, 2));
        const uint32_t handle = create_file(1, file.data(), 0, file.size(), 0);
        ASSERT_NE(handle, 0u) << NOXAS_ErrorGetCode();
        bool ended = false;
        EXPECT_TRUE(pull_all(handle, 4096, &ended) == pcm.bytes);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(NOXAS_StreamFree(handle));
    }
    EXPECT_EQ(NOXAS_StreamCount(), 0u);
}

}  // namespace
}  // namespace noxa_host_test
