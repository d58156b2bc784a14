// The encoder as a file writer: frame geometry, lengths not known in
// advance, the bytes to store, and every refusal. Threads and failing sinks:
// tests/parallel/parallel_encoder_test.cpp.
#include <gtest/gtest.h>

#include <cstring>

#include "container/info_key.h"
#include "encode/memory_sink.h"
#include "fixture/signals.h"
#include "support/encode_support.h"
#include "support/frame_test_support.h"
#include "support/table_stride.h"

namespace noxa_test {
namespace {

using noxa_ape::EncodeStatus;
using noxa_fixture::Signal;

// Widens each byte before shifting, so a top byte of 0x80 or more doesn't shift into the sign bit
// of an int. It checks no bounds: the caller must know that at + 3 lies inside the file.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// The frame count is the block count divided by the level's frame size, rounded up, and the last
// frame holds the remainder, or a full frame when the division is exact. So 3 * 73728 + 17 blocks
// give 4 frames with 17 in the last, 73728 blocks give one full frame, and 0 blocks give no frame
// and a last length of 0.
TEST(FileEncoder, FrameGeometryFollowsTheLevel) {
    const struct {
        int32_t level;
        int32_t blocks;
        uint32_t blocks_per_frame;
        uint32_t frames;
        uint32_t last;
    } cases[] = {
        {2000, 1, 73728, 1, 1},       {2000, 73728, 73728, 1, 73728},
        {2000, 73729, 73728, 2, 1},   {1000, 3 * 73728 + 17, 73728, 4, 17},
        {4000, 294913, 294912, 2, 1}, {5000, 1179648 + 5, 1179648, 2, 5},
        {3000, 0, 73728, 0, 0},
    };
    for (const auto& c : cases) {
        // A whole level-5000 frame takes long under an emulator; the other
        // targets check it.
        if (table_stride() > 1 && c.blocks > 1000000) continue;
        SCOPED_TRACE(std::to_string(c.level) + " / " + std::to_string(c.blocks));
        // Mono 8-bit takes one byte per block, which keeps even the level-5000 case near 1.2 MB of
        // PCM.
        const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(Signal::Sine, 1, 8, 8000, c.blocks, 3);
        const std::vector<uint8_t> file = encode_pcm(pcm, settings_for(pcm, c.level));
        // 52 bytes of descriptor and 24 of header come before the seek table, even in a file
        // without frames. The assertion also keeps the fixed-offset reads below inside the file.
        ASSERT_GE(file.size(), 76u);
        EXPECT_EQ(le32(file, 52 + 4), c.blocks_per_frame);
        EXPECT_EQ(le32(file, 52 + 8), c.last);
        EXPECT_EQ(le32(file, 52 + 12), c.frames);
        EXPECT_EQ(le32(file, 16), 4 * c.frames);  // one seek entry per frame
        const Readback back = read_back(file);
        EXPECT_EQ(back.blocks, c.blocks);
        EXPECT_EQ(back.damaged_frames, 0);
        EXPECT_TRUE(back.digest_matches);
        EXPECT_TRUE(back.pcm == pcm.bytes);
    }
}

TEST(FileEncoder, StoresTheHeaderTerminatingBytesAndTrailerAsGiven) {
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(Signal::Music, 2, 24, 96000, 20000, 4);
    noxa_ape::EncodeSettings settings = settings_for(pcm, 3000);
    // Bytes that form no valid WAV header: they have to come back as given, not parsed or rebuilt.
    settings.wav_header.assign(100, 0xAB);
    const std::vector<uint8_t> terminating = {1, 2, 3, 4, 5, 6, 7};
    const std::vector<uint8_t> trailer = {'T', 'A', 'G', 'S'};
    const std::vector<uint8_t> file = encode_pcm(pcm, settings, 0, terminating, trailer);
    EXPECT_EQ(le32(file, 20), 100u);  // stored header bytes
    EXPECT_EQ(le32(file, 32), 7u);    // terminating bytes
    EXPECT_EQ(file[52 + 2] & 0x20, 0);
    // The stored header lies between the seek table and the first frame, so this is where it
    // begins. 20000 blocks fit one frame, the table takes 4 bytes, and the offset is 80.
    const size_t frames_at = 52 + 24 + le32(file, 16);
    EXPECT_TRUE(std::equal(settings.wav_header.begin(), settings.wav_header.end(), file.begin() + long(frames_at)));
    EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), file.end() - 4));
    // The 7 terminating bytes come just before the 4 trailer bytes, hence 11 from the end.
    EXPECT_TRUE(std::equal(terminating.begin(), terminating.end(), file.end() - 11));
    const Readback back = read_back(file);
    EXPECT_TRUE(back.digest_matches);
    EXPECT_TRUE(back.pcm == pcm.bytes);

    // Without a header: format flag 0x20, nothing stored.
    const std::vector<uint8_t> bare = encode_pcm(pcm, settings_for(pcm, 3000));
    EXPECT_EQ(bare[52 + 2] & 0x20, 0x20);
    EXPECT_EQ(le32(bare, 20), 0u);
}

// A length not known in advance reserves the seek table of files written
// from a pipe: 2^31 bytes of PCM, unused entries zero.
TEST(FileEncoder, UnknownLengthReservesAPipeSizedTable) {
    const struct {
        int32_t channels;
        // 2^31 bytes of 16-bit stereo are 536870912 blocks, or 7281.8 frames of 73728, rounded up
        // to 7282. Mono has half the bytes per block and so twice the blocks: 14564.
        uint32_t entries;
    } cases[] = {{2, 7282}, {1, 14564}};
    for (const auto& c : cases) {
        const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(Signal::Music, c.channels, 16, 44100, 80000, 2);
        noxa_ape::EncodeSettings settings = settings_for(pcm, 2000);
        settings.total_blocks = -1;
        const std::vector<uint8_t> file = encode_pcm(pcm, settings);
        EXPECT_EQ(le32(file, 16), 4 * c.entries);
        // The header counts the frames really written, not the entries reserved: 80000 blocks are
        // one frame of 73728 and a second of 6272.
        EXPECT_EQ(le32(file, 52 + 12), 2u);
        // The table starts at 76. Entry 1 belongs to the second frame and must be filled in; entry
        // 2 is the first unused one.
        EXPECT_NE(le32(file, 76 + 4), 0u);
        EXPECT_EQ(le32(file, 76 + 8), 0u);
        const Readback back = read_back(file);
        EXPECT_TRUE(back.digest_matches);
        EXPECT_TRUE(back.pcm == pcm.bytes);
    }
}

// Each row spoils a single setting of an otherwise ordinary 16-bit stereo setup, so the status can
// only come from that setting. The last row's 2^31 blocks are one more than an int32_t holds.
TEST(FileEncoder, RefusesWhatItCannotWrite) {
    const struct {
        int32_t channels, bits, rate, level, threads;
        int64_t total;
        uint32_t header_bytes;
        EncodeStatus status;
    } cases[] = {
        {3, 16, 44100, 2000, 1, 10, 0, EncodeStatus::bad_format},
        {0, 16, 44100, 2000, 1, 10, 0, EncodeStatus::bad_format},
        {2, 32, 44100, 2000, 1, 10, 0, EncodeStatus::bad_format},
        {2, 12, 44100, 2000, 1, 10, 0, EncodeStatus::bad_format},
        {2, 16, 0, 2000, 1, 10, 0, EncodeStatus::bad_format},
        {2, 16, 44100, 2500, 1, 10, 0, EncodeStatus::bad_level},
        {2, 16, 44100, 6000, 1, 10, 0, EncodeStatus::bad_level},
        {2, 16, 44100, 2000, 0, 10, 0, EncodeStatus::bad_argument},
        {2, 16, 44100, 2000, 1, 10, noxa_ape::kMaxStoredBytes + 1, EncodeStatus::bad_argument},
        {2, 16, 44100, 2000, 1, int64_t{1} << 31, 0, EncodeStatus::too_long},
    };
    for (const auto& c : cases) {
        noxa_ape::EncodeSettings s;
        // The format takes its rate first, unlike the columns of the table above.
        s.format = {c.rate, c.channels, c.bits};
        s.level = c.level;
        s.threads = c.threads;
        s.total_blocks = c.total;
        s.wav_header.assign(c.header_bytes, 0);
        noxa_ape::MemorySink sink;
        // No row expects ok, so a refusal that leaves the status unset fails the comparison below.
        EncodeStatus status = EncodeStatus::ok;
        EXPECT_EQ(noxa_ape::FileEncoder::create(s, sink, &status), nullptr);
        EXPECT_EQ(status, c.status) << noxa_ape::encode_status_text(status);
        // Settings must be refused before anything reaches the sink, or a failed create would
        // leave a partial file.
        EXPECT_TRUE(sink.bytes.empty());
    }
}

// Too many blocks are refused by write itself, too few only by finish, since more could still
// arrive until then.
TEST(FileEncoder, LengthsMustMatchWhatWasAnnounced) {
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(Signal::Noise, 2, 16, 44100, 1000, 2);
    noxa_ape::EncodeSettings settings = settings_for(pcm, 2000);
    settings.total_blocks = 999;
    noxa_ape::MemorySink sink;
    auto encoder = noxa_ape::FileEncoder::create(settings, sink, nullptr);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(encoder->write(pcm.bytes.data(), 1000), EncodeStatus::too_long);
    // The first error sticks: finish repeats too_long instead of reporting a length mismatch of
    // its own.
    EXPECT_EQ(encoder->finish(nullptr, 0, nullptr, 0), EncodeStatus::too_long);  // spent

    settings.total_blocks = 1001;
    noxa_ape::MemorySink short_sink;
    auto short_encoder = noxa_ape::FileEncoder::create(settings, short_sink, nullptr);
    ASSERT_NE(short_encoder, nullptr);
    EXPECT_EQ(short_encoder->write(pcm.bytes.data(), 1000), EncodeStatus::ok);
    EXPECT_EQ(short_encoder->finish(nullptr, 0, nullptr, 0), EncodeStatus::length_mismatch);
}

}  // namespace
}  // namespace noxa_test
