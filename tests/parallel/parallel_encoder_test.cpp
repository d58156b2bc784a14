// The encoder's worker threads: the same file for any thread count and any
// pieces the PCM comes in, and failures or an encoder dropped half way that
// stop the workers cleanly. Built under ThreadSanitizer too (scripts/tsan.sh).
#include <gtest/gtest.h>

#include "encode/memory_sink.h"
#include "fixture/signals.h"
#include "support/encode_support.h"
#include "support/table_stride.h"

namespace noxa_test {
namespace {

using noxa_ape::EncodeStatus;
using noxa_fixture::Signal;

TEST(ParallelEncoder, PiecesAndThreadsGiveTheSameFile) {
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(Signal::Music, 2, 16, 44100, 9 * 73728 + 1234, 9);
    const std::vector<uint8_t> reference = encode_pcm(pcm, settings_for(pcm, 2000, 1));
    // Under an emulator, every thread count once and every piece size once.
    const bool reduced = table_stride() > 1;
    const int32_t thread_counts[] = {1, 2, 8};
    const int64_t pieces[] = {0, 1000, 73728, 100003};
    for (size_t t = 0; t < 3; ++t) {
        for (size_t p = 0; p < 4; ++p) {
            if (reduced && p % 3 != t) continue;
            SCOPED_TRACE(std::to_string(thread_counts[t]) + " threads, pieces of " + std::to_string(pieces[p]));
            EXPECT_TRUE(encode_pcm(pcm, settings_for(pcm, 2000, thread_counts[t]), pieces[p]) == reference);
        }
    }
    const Readback back = read_back(reference);
    EXPECT_EQ(back.frames, 10);
    EXPECT_TRUE(back.pcm == pcm.bytes);
}

// A sink that refuses everything from a given offset on (a full disk there).
class FailingSink final : public noxa_ape::EncodedSink {
public:
    explicit FailingSink(uint64_t fail_at) : fail_at_(fail_at) {}
    bool append(const uint8_t*, size_t count) override {
        if (written_ + count > fail_at_) return false;
        written_ += count;
        return true;
    }
    bool overwrite(uint64_t offset, const uint8_t*, size_t count) override { return offset + count <= fail_at_; }

private:
    uint64_t fail_at_;
    uint64_t written_ = 0;
};

TEST(ParallelEncoder, AFailingSinkFailsTheEncodingWhereverItFails) {
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(Signal::Music, 2, 16, 44100, 4 * 73728, 6);
    const std::vector<uint8_t> whole = encode_pcm(pcm, settings_for(pcm, 1000));
    for (uint64_t fail_at : {uint64_t{0}, uint64_t{50}, uint64_t{whole.size() / 2}, uint64_t{whole.size() - 1}}) {
        for (int32_t threads : {1, 3}) {
            SCOPED_TRACE(std::to_string(fail_at) + " / " + std::to_string(threads));
            FailingSink sink(fail_at);
            EncodeStatus status = EncodeStatus::ok;
            auto encoder = noxa_ape::FileEncoder::create(settings_for(pcm, 1000, threads), sink, &status);
            if (encoder == nullptr) {
                EXPECT_EQ(status, EncodeStatus::write_failed);
                continue;
            }
            status = encoder->write(pcm.bytes.data(), static_cast<size_t>(pcm.blocks()));
            if (status == EncodeStatus::ok) status = encoder->finish(nullptr, 0, nullptr, 0);
            EXPECT_EQ(status, EncodeStatus::write_failed);
            // Spent: every later call gives the same answer.
            EXPECT_EQ(encoder->write(pcm.bytes.data(), 1), EncodeStatus::write_failed);
        }
    }
}

TEST(ParallelEncoder, DroppedHalfWayStopsItsWorkers) {
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(Signal::Noise, 2, 16, 44100, 6 * 73728, 8);
    for (int32_t threads : {2, 4}) {
        noxa_ape::MemorySink sink;
        auto encoder = noxa_ape::FileEncoder::create(settings_for(pcm, 3000, threads), sink, nullptr);
        ASSERT_NE(encoder, nullptr);
        EXPECT_EQ(encoder->write(pcm.bytes.data(), static_cast<size_t>(pcm.blocks() / 2)), EncodeStatus::ok);
        encoder.reset();  // with frames still in flight
    }
}

}  // namespace
}  // namespace noxa_test
