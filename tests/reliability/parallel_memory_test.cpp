// The frame-parallel decoder's memory: what it holds grows with the workers,
// never with the file's length, all of it is given back when the decoder is
// gone, and an allocation that fails in any worker, while the others go on,
// changes nothing in the PCM or in the damaged frames.
#include <gtest/gtest.h>

#include "fixture/damage.h"
#include "fixture/file_writer.h"
#include "fixture/signals.h"
#include "reliability/allocation_counter.h"
#include "support/parallel_reference.h"

namespace reliability_test {
namespace {

using noxa_test::decode_in_one_pass;
using noxa_test::decode_in_parallel;
using noxa_test::Decoded;
using noxa_test::memory_opener;
using noxa_test::workers;

std::vector<uint8_t> music_file(int32_t version, int32_t frames, int32_t damaged_frame) {
    noxa_fixture::FileOptions options;
    options.version = version;
    options.level = 2000;
    const int32_t bpf = version >= 3980 ? 2000 : 73728;
    if (version >= 3980) options.blocks_per_frame = bpf;
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, 2, 16, 44100,
                                                                frames * bpf - 500, 7);
    const noxa_fixture::WrittenFile file = noxa_fixture::write_file(pcm, options);
    return damaged_frame < 0 ? file.bytes : noxa_fixture::flip_frame_bytes(file, damaged_frame);
}

void expect_same(const Decoded& parallel, const Decoded& reference) {
    EXPECT_EQ(parallel.error, reference.error);
    EXPECT_EQ(parallel.damaged, reference.damaged);
    EXPECT_TRUE(parallel.pcm == reference.pcm) << "the PCM differs";
}

TEST(ParallelDecoderMemory, PeakGrowsWithTheWorkersNotWithTheFile) {
    // Frames of 2,000 stereo blocks: 8,000 bytes of PCM each. Three workers
    // and the reader hold a decoder each (a ring of the frame plus 4,160
    // blocks, the reader's 16 KB, filters and tables: under 64 KB), and six
    // frames are in flight, whatever the length of the file.
    constexpr int64_t kBound = 4 * 64 * 1024 + 6 * 8000;
    for (const int32_t frames : {40, 160}) {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        const std::vector<uint8_t> bytes = music_file(3990, frames, -1);
        const uint64_t expected = decode_in_one_pass(bytes).pcm_hash;
        const AllocationWatch watch;
        {
            const Decoded result = decode_in_parallel(memory_opener(bytes), workers(3), 2000, nullptr, false);
            EXPECT_EQ(result.pcm_hash, expected);
        }
        EXPECT_LT(watch.peak_growth(), kBound);
        EXPECT_EQ(watch.held_growth(), 0) << "memory left behind";
    }
}

// Every allocation a worker makes, from opening its source to the last
// frame, fails in turn; the reader's own never does. Whatever failed, the
// frames come out as in one pass and nothing is left allocated.
TEST(ParallelDecoderMemory, AllocationFailuresInWorkersChangeNothing) {
    for (const int32_t version : {3990, 3920}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = music_file(version, version >= 3980 ? 7 : 3, 1);
        const Decoded reference = decode_in_one_pass(bytes);
        ASSERT_EQ(reference.damaged, std::vector<int32_t>{1});
        int64_t n = 0;
        for (; n < 100000; n += 1 + n / 8) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
            const int64_t before = AllocationCounter::current();
            AllocationCounter::fail_on_other_threads(n);
            {
                const Decoded result = decode_in_parallel(memory_opener(bytes), workers(3));
                expect_same(result, reference);
            }
            const bool struck = !AllocationCounter::failure_pending();
            AllocationCounter::fail_on_other_threads(-1);
            EXPECT_EQ(AllocationCounter::current(), before) << "memory left behind";
            if (!struck) break;
        }
        EXPECT_GT(n, 8) << "the workers allocate hardly anything";
    }
}

}  // namespace
}  // namespace reliability_test
