// Frame decoder behaviour on real files and on copies with edited bytes:
// seeking, damaged frames, block ranges, keys, and refused or hostile headers.
#include <gtest/gtest.h>

#include <cstring>

#include "container/info_key.h"
#include "container/result_code.h"
#include "support/corpus.h"
#include "support/frame_test_support.h"

namespace noxa_test {
namespace {

using namespace noxa_ape;

// Offsets in the current-layout header of mac-399.ape (a 52-byte descriptor
// at offset 0, then the header).
constexpr size_t kLevelOffset = 52;
constexpr size_t kBlocksPerFrameOffset = 56;
constexpr size_t kFinalFrameBlocksOffset = 60;
constexpr size_t kBitsOffset = 68;
constexpr size_t kChannelsOffset = 70;
constexpr size_t kSampleRateOffset = 72;

void put_le(std::vector<uint8_t>& bytes, size_t offset, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> corpus_bytes(const std::string& name) { return read_file(corpus_path(name)); }

std::vector<uint8_t> mac399_with(size_t offset, uint32_t value, int width) {
    std::vector<uint8_t> bytes = corpus_bytes("mac-399.ape");
    put_le(bytes, offset, value, width);
    return bytes;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& pcm, int64_t first_block, int64_t blocks, int64_t align) {
    return std::vector<uint8_t>(pcm.begin() + first_block * align, pcm.begin() + (first_block + blocks) * align);
}

// seek(b) then decoding to the end gives the bytes of decoding from the
// start, beginning at b clamped into the file.
TEST(FrameDecoderSeek, EveryTargetMatchesDecodingFromTheStart) {
    NOXA_REQUIRE_CORPUS();
    for (const char* name : {"mac-399.ape", "version-3940.ape", "mono-8bit.ape", "sample-4frames.ape"}) {
        SCOPED_TRACE(name);
        auto reference_file = open_frame_decoder(corpus_bytes(name));
        ASSERT_NE(reference_file->decoder, nullptr);
        const DecodeResult reference = decode_to_end(*reference_file->decoder);
        FrameDecoder& probe = *reference_file->decoder;
        const int64_t total = probe.get_info(TotalBlocks);
        const int64_t bpf = probe.get_info(BlocksPerFrame);
        const int64_t align = probe.get_info(BlockAlign);
        ASSERT_EQ(reference.blocks, total);

        auto file = open_frame_decoder(corpus_bytes(name));
        FrameDecoder& decoder = *file->decoder;
        const std::vector<int64_t> targets = {0,         1,     bpf - 1,     bpf, bpf + 1,      bpf + 4097, total / 2,
                                              total - 1, total, total + 500, -5,  3 * bpf + 17, 2 * bpf};
        for (int64_t target : targets) {
            SCOPED_TRACE(target);
            const int64_t landed = std::clamp<int64_t>(target, 0, total - 1);
            ASSERT_EQ(decoder.seek(static_cast<int32_t>(target)), 0);
            EXPECT_EQ(decoder.get_info(DecoderBlock), landed);
            const DecodeResult rest = decode_to_end(decoder, 3000);
            EXPECT_EQ(rest.blocks, total - landed);
            EXPECT_TRUE(rest.pcm == slice(reference.pcm, landed, total - landed, align));
            EXPECT_TRUE(file->frames.damaged.empty());
        }
    }
}

// A seek decodes the frame holding its target and nothing beyond it before
// the first block is delivered, whether it lands on the frame's first or its
// last block; the frame after it is decoded only when asked for.
TEST(FrameDecoderSeek, FirstBlockAfterASeekCostsOneFrame) {
    NOXA_REQUIRE_CORPUS();
    auto file = open_frame_decoder(corpus_bytes("mac-399.ape"));
    FrameDecoder& decoder = *file->decoder;
    const int64_t bpf = decoder.get_info(BlocksPerFrame);
    const int64_t align = decoder.get_info(BlockAlign);
    std::vector<uint8_t> block(static_cast<size_t>(align) * 2);
    for (int64_t target : {bpf - 1, bpf, 2 * bpf - 1}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(decoder.seek(static_cast<int32_t>(target)), 0);
        const int32_t checked_before = file->frames.checked;
        int32_t got = 0;
        ASSERT_EQ(decoder.get_data(block.data(), 1, &got), 0);
        EXPECT_EQ(got, 1);
        EXPECT_EQ(file->frames.checked, checked_before + (target % bpf == 0 ? 1 : 0));
        EXPECT_EQ(decoder.get_info(DecoderFrame), target / bpf + 1);
        // The next frame follows when the rest of this one has been taken.
        if (target % bpf == bpf - 1) {
            ASSERT_EQ(decoder.get_data(block.data(), 2, &got), 0);
            EXPECT_EQ(got, 2);
            EXPECT_EQ(file->frames.checked, checked_before + 1);
        }
    }
}

// A seek forward to a block that is already decoded and checked, waiting in
// the ring, drops the blocks before it without decoding the frame again; a
// seek back decodes it again. Both deliver the bytes of decoding from the
// start.
TEST(FrameDecoderSeek, ForwardWithinCheckedBlocksDecodesNothingAgain) {
    NOXA_REQUIRE_CORPUS();
    auto reference_file = open_frame_decoder(corpus_bytes("mac-399.ape"));
    const DecodeResult reference = decode_to_end(*reference_file->decoder);
    auto file = open_frame_decoder(corpus_bytes("mac-399.ape"));
    FrameDecoder& decoder = *file->decoder;
    const int64_t total = decoder.get_info(TotalBlocks);
    const int64_t bpf = decoder.get_info(BlocksPerFrame);
    const int64_t align = decoder.get_info(BlockAlign);
    std::vector<uint8_t> buffer(static_cast<size_t>(1000 * align));
    int32_t got = 0;
    ASSERT_EQ(decoder.get_data(buffer.data(), 1000, &got), 0);
    ASSERT_EQ(file->frames.checked, 1);

    struct Step {
        int64_t target;
        int32_t checks;  // frames checked by the seek and one block after it
    };
    for (const Step step : {Step{5000, 0}, Step{bpf - 1, 0}, Step{bpf - 1, 1}, Step{10, 1}, Step{bpf - 2, 0}}) {
        SCOPED_TRACE(step.target);
        const int32_t before = file->frames.checked;
        ASSERT_EQ(decoder.seek(static_cast<int32_t>(step.target)), 0);
        EXPECT_EQ(decoder.get_info(DecoderBlock), step.target);
        ASSERT_EQ(decoder.get_data(buffer.data(), 1, &got), 0);
        ASSERT_EQ(got, 1);
        EXPECT_EQ(file->frames.checked, before + step.checks);
        EXPECT_TRUE(std::vector<uint8_t>(buffer.begin(), buffer.begin() + align) ==
                    slice(reference.pcm, step.target, 1, align));
    }
    // The rest of the file follows on from the last target.
    const DecodeResult rest = decode_to_end(decoder, 3000);
    EXPECT_EQ(rest.blocks, total - (bpf - 1));
    EXPECT_TRUE(rest.pcm == slice(reference.pcm, bpf - 1, total - (bpf - 1), align));
    EXPECT_TRUE(file->frames.damaged.empty());
}

// One inverted byte inside frame k: frame k comes out as silence with 1009,
// the frames around it exactly as in the intact file; only frame k's decoded
// check value changes.
TEST(FrameDecoderDamage, FlippedByteSilencesExactlyThatFrame) {
    NOXA_REQUIRE_CORPUS();
    struct Case {
        const char* name;
        int32_t frame;
    };
    for (const Case c : {Case{"mac-399.ape", 1}, Case{"sample-4frames.ape", 2}, Case{"mac-399.ape", 0},
                         Case{"mono-level3000.ape", 0}, Case{"mono-8bit.ape", 0}}) {
        SCOPED_TRACE(testing::Message() << c.name << " frame " << c.frame);
        std::vector<uint8_t> bytes = corpus_bytes(c.name);
        auto intact = open_frame_decoder(bytes);
        ASSERT_NE(intact->decoder, nullptr);
        FrameDecoder& probe = *intact->decoder;
        const int64_t offset = probe.get_info(FrameByteOffset, c.frame);
        const int64_t length = probe.get_info(FrameBytes, c.frame);
        const int64_t bpf = probe.get_info(BlocksPerFrame);
        const int64_t align = probe.get_info(BlockAlign);
        const int64_t total = probe.get_info(TotalBlocks);
        const DecodeResult reference = decode_to_end(probe);

        bytes[static_cast<size_t>(offset + length / 2)] ^= 0xFF;
        auto damaged = open_frame_decoder(bytes);
        const DecodeResult result = decode_to_end(*damaged->decoder);
        EXPECT_TRUE(result.saw_damage_code);
        EXPECT_EQ(damaged->frames.damaged, std::vector<int32_t>{c.frame});
        ASSERT_EQ(result.blocks, total);
        const int64_t first = c.frame * bpf;
        const int64_t blocks = std::min(bpf, total - first);
        // Silence is byte 0x7F in 8-bit files and 0 in all others.
        const uint8_t silence = probe.get_info(BitsPerSample) == 8 ? 0x7F : 0x00;
        EXPECT_TRUE(slice(result.pcm, first, blocks, align) == std::vector<uint8_t>(blocks * align, silence));
        EXPECT_TRUE(slice(result.pcm, 0, first, align) == slice(reference.pcm, 0, first, align));
        EXPECT_TRUE(slice(result.pcm, first + blocks, total - first - blocks, align) ==
                    slice(reference.pcm, first + blocks, total - first - blocks, align));
        std::vector<uint32_t> expected_checks = intact->frames.checks;
        ASSERT_EQ(damaged->frames.checks.size(), expected_checks.size());
        EXPECT_NE(damaged->frames.checks[c.frame], expected_checks[c.frame]);
        expected_checks[c.frame] = damaged->frames.checks[c.frame];
        EXPECT_EQ(damaged->frames.checks, expected_checks);
    }
}

// Garbage in the second half of the last frame stops it early (a sample out
// of the 16-bit range) in the piece that finishes it, while blocks of frame 1
// are still waiting in the ring: taking the damaged frame back must remove
// only what of it reached the ring, never those waiting blocks.
TEST(FrameDecoderDamage, FrameStoppedEarlyInItsLastPieceKeepsEarlierBlocks) {
    NOXA_REQUIRE_CORPUS();
    std::vector<uint8_t> bytes = corpus_bytes("mac-399.ape");
    auto intact = open_frame_decoder(bytes);
    FrameDecoder& probe = *intact->decoder;
    const int64_t offset = probe.get_info(FrameByteOffset, 2);
    const int64_t length = probe.get_info(FrameBytes, 2);
    const DecodeResult reference = decode_to_end(probe);
    for (int64_t i = length * 3 / 4; i < length * 3 / 4 + 32; ++i) bytes[static_cast<size_t>(offset + i)] ^= 0xA5;

    for (int32_t chunk : {1024, 4096, 30000}) {
        SCOPED_TRACE(chunk);
        auto file = open_frame_decoder(bytes);
        const DecodeResult result = decode_to_end(*file->decoder, chunk);
        EXPECT_EQ(file->frames.damaged, std::vector<int32_t>{2});
        ASSERT_EQ(result.blocks, 156556);
        EXPECT_TRUE(slice(result.pcm, 0, 2 * 73728, 4) == slice(reference.pcm, 0, 2 * 73728, 4));
        EXPECT_TRUE(slice(result.pcm, 2 * 73728, 9100, 4) == std::vector<uint8_t>(9100 * 4, 0));
    }
}

// Garbage at the start of frame 1 drives the samples out of the 16-bit range
// a few blocks in, so the frame fails while only a ring's slack of it has
// been decoded and most of its silence is still pending. A seek then starts
// afresh: nothing of that silence lands at the new position. (The first call
// asks for a little more than frame 0, so that frame 1 is decoded in it.)
TEST(FrameDecoderDamage, SeekDropsSilenceStillPending) {
    NOXA_REQUIRE_CORPUS();
    std::vector<uint8_t> bytes = corpus_bytes("mac-399.ape");
    {
        auto probe = open_frame_decoder(bytes);
        const int64_t offset = probe->decoder->get_info(FrameByteOffset, 1);
        for (int64_t i = 8; i < 40; ++i) bytes[static_cast<size_t>(offset + i)] ^= 0xA5;
    }
    auto file = open_frame_decoder(bytes);
    FrameDecoder& decoder = *file->decoder;
    const int32_t first_call = 73728 + 1000;
    std::vector<uint8_t> buffer(static_cast<size_t>(first_call) * 4);
    ASSERT_EQ(decoder.get_data(buffer.data(), first_call, nullptr), kDamagedFrame);
    ASSERT_EQ(file->frames.damaged, std::vector<int32_t>{1}) << "frame 1 must fail within the first call";

    for (int32_t target : {2000, 73728 * 2 + 5}) {
        SCOPED_TRACE(target);
        auto fresh = open_frame_decoder(bytes);
        ASSERT_EQ(fresh->decoder->seek(target), 0);
        const DecodeResult expected = decode_to_end(*fresh->decoder);
        ASSERT_EQ(decoder.seek(target), 0);
        const DecodeResult actual = decode_to_end(decoder);
        EXPECT_EQ(actual.blocks, 156556 - target);
        EXPECT_TRUE(actual.pcm == expected.pcm);
    }
}

// A source that cannot tell its size is read without an end limit, and one
// whose reads fail from some offset on damages the frames from there, never
// more and never with a fault.
TEST(FrameDecoderSource, UnknownSizeAndFailingReads) {
    NOXA_REQUIRE_CORPUS();
    const std::vector<uint8_t> bytes = corpus_bytes("mac-399.ape");
    auto reference_file = open_frame_decoder(bytes);
    const DecodeResult reference = decode_to_end(*reference_file->decoder);
    const int64_t frame1 = reference_file->decoder->get_info(FrameByteOffset, 1);

    auto hidden = open_frame_decoder(bytes);
    hidden->source->hide_size(true);
    const DecodeResult unsized = decode_to_end(*hidden->decoder);
    EXPECT_TRUE(unsized.pcm == reference.pcm);
    EXPECT_TRUE(hidden->frames.damaged.empty());

    auto failing = open_frame_decoder(bytes);
    failing->source->fail_reads_from(frame1 + 100);
    const DecodeResult cut = decode_to_end(*failing->decoder);
    EXPECT_EQ(cut.blocks, 156556);
    EXPECT_EQ(failing->frames.damaged, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(slice(cut.pcm, 0, 73728, 4) == slice(reference.pcm, 0, 73728, 4));
}

TEST(FrameDecoderRange, RangeRestrictsDeliveryAndAnswersTheRangeKeys) {
    NOXA_REQUIRE_CORPUS();
    auto whole = open_frame_decoder(corpus_bytes("mac-399.ape"));
    const int64_t total = whole->decoder->get_info(TotalBlocks);
    const int64_t align = whole->decoder->get_info(BlockAlign);
    const int64_t file_bitrate = whole->decoder->get_info(AverageBitrate);
    EXPECT_EQ(whole->decoder->get_info(DecoderAverageBitrate), file_bitrate);
    const DecodeResult reference = decode_to_end(*whole->decoder);

    struct Case {
        int32_t start;
        int32_t finish;
        int64_t first;
        int64_t length;
    };
    for (const Case c : {Case{1000, -1, 1000, total - 1000}, Case{1000, 80000, 1000, 79000}, Case{-7, 5, 0, 5},
                         Case{73728, 73728 * 2, 73728, 73728}}) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.finish);
        auto file = open_frame_decoder(corpus_bytes("mac-399.ape"), c.start, c.finish);
        FrameDecoder& decoder = *file->decoder;
        EXPECT_EQ(decoder.get_info(DecoderTotalBlocks), c.length);
        EXPECT_EQ(decoder.get_info(WavHeaderBytes), 44);
        EXPECT_EQ(decoder.get_info(TerminatingBytes), 0);
        EXPECT_EQ(decoder.get_info(CopyTerminatingData), 0);
        EXPECT_EQ(decoder.get_info(DecoderLengthMs), c.length * 1000 / 44100);

        uint8_t header[44];
        std::memset(header, 0xAA, sizeof header);
        EXPECT_EQ(decoder.get_info(CopyWavHeader, address_parameter(header), 43), -1);
        for (uint8_t b : header) EXPECT_EQ(b, 0xAA);
        EXPECT_EQ(decoder.get_info(CopyWavHeader, address_parameter(header), 44), 0);
        uint32_t data_bytes = 0;
        std::memcpy(&data_bytes, header + 40, 4);
        EXPECT_EQ(0, std::memcmp(header + 36, "data", 4));
        EXPECT_EQ(data_bytes, static_cast<uint32_t>(c.length * align));

        const DecodeResult result = decode_to_end(decoder, 7000);
        EXPECT_EQ(result.blocks, c.length);
        EXPECT_TRUE(result.pcm == slice(reference.pcm, c.first, c.length, align));
        EXPECT_EQ(decoder.get_info(DecoderBlock), c.length);
        const int64_t target = std::min<int64_t>(10, c.length - 1);
        ASSERT_EQ(decoder.seek(10), 0);
        EXPECT_EQ(decoder.get_info(DecoderBlock), target);
        const DecodeResult after_seek = decode_to_end(decoder);
        EXPECT_TRUE(after_seek.pcm == slice(reference.pcm, c.first + target, c.length - target, align));
    }
}

TEST(FrameDecoderKeys, PositionLengthAndBitrateKeys) {
    NOXA_REQUIRE_CORPUS();
    auto file = open_frame_decoder(corpus_bytes("mac-399.ape"));
    FrameDecoder& decoder = *file->decoder;
    EXPECT_EQ(decoder.get_info(DecoderTotalBlocks), 156556);
    EXPECT_EQ(decoder.get_info(DecoderLengthMs), 156556 * 1000 / 44100);
    EXPECT_EQ(decoder.get_info(DecoderFrame), 0);
    EXPECT_EQ(decoder.get_info(DecoderFrameBitrate), decoder.get_info(FrameBitrate, 0));
    ASSERT_EQ(decoder.seek(100000), 0);
    EXPECT_EQ(decoder.get_info(DecoderBlock), 100000);
    EXPECT_EQ(decoder.get_info(DecoderMs), 100000 * 1000 / 44100);
    EXPECT_EQ(decoder.get_info(DecoderFrameBitrate), decoder.get_info(FrameBitrate, decoder.get_info(DecoderFrame)));
    // Keys the decoder does not answer itself come from the file.
    EXPECT_EQ(decoder.get_info(CompressionLevel), 3000);
}

// Without a range the terminating data of the file is reported; with one it
// is not part of what the decoder delivers.
TEST(FrameDecoderKeys, TerminatingBytesDependOnTheRange) {
    NOXA_REQUIRE_CORPUS();
    auto whole = open_frame_decoder(corpus_bytes("level5000-stereo.ape"));
    EXPECT_EQ(whole->decoder->get_info(TerminatingBytes), 1464);
    auto ranged = open_frame_decoder(corpus_bytes("level5000-stereo.ape"), 0, 50000);
    EXPECT_EQ(ranged->decoder->get_info(TerminatingBytes), 0);
    const DecodeResult result = decode_to_end(*ranged->decoder);
    EXPECT_EQ(result.blocks, 50000);
    EXPECT_TRUE(ranged->frames.damaged.empty());
}

TEST(FrameDecoderKeys, SampleRateZeroGivesZeroTimesAndBitrates) {
    NOXA_REQUIRE_CORPUS();
    auto file = open_frame_decoder(mac399_with(kSampleRateOffset, 0, 4), 1000, -1);
    ASSERT_NE(file->decoder, nullptr);
    FrameDecoder& decoder = *file->decoder;
    EXPECT_EQ(decoder.get_info(DecoderMs), 0);
    EXPECT_EQ(decoder.get_info(DecoderLengthMs), 0);
    EXPECT_EQ(decoder.get_info(DecoderAverageBitrate), 0);
}

// Initialisation failures are reported as codes, by the first call and by
// every later one, and nothing is decoded with a part missing.
TEST(FrameDecoderInit, FailuresStayFailed) {
    NOXA_REQUIRE_CORPUS();
    std::vector<uint8_t> old_level_5000 = corpus_bytes("version-3940.ape");
    put_le(old_level_5000, 6, 5000, 2);  // the 3930 predictor has no level 5000
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"level 6000", mac399_with(kLevelOffset, 6000, 2), kNoBitReader},
        {"level 0", mac399_with(kLevelOffset, 0, 2), kNoBitReader},
        {"3940 at level 5000", old_level_5000, kNoBitReader},
        {"0 blocks per frame", mac399_with(kBlocksPerFrameOffset, 0, 4), kNoBitReader},
        {"no channels (block align 0)", mac399_with(kChannelsOffset, 0, 2), kNoBitReader},
        {"4 bits per sample (block align 0)", mac399_with(kBitsOffset, 4, 2), kNoBitReader},
        {"2^30 blocks per frame", mac399_with(kBlocksPerFrameOffset, 1u << 30, 4), kNoBuffer},
        {"2^31 blocks per frame", mac399_with(kBlocksPerFrameOffset, 1u << 31, 4), kNoBitReader},
        {"60000 channels", mac399_with(kChannelsOffset, 60000, 2), kNoBuffer},
        {"2^24 blocks per frame", mac399_with(kBlocksPerFrameOffset, 1u << 24, 4), kNoBuffer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = open_frame_decoder(c.bytes);
        ASSERT_NE(file->decoder, nullptr) << file->error;
        FrameDecoder& decoder = *file->decoder;
        std::vector<uint8_t> buffer(4096 * 8, 0xAA);
        int32_t got = -1;
        EXPECT_EQ(decoder.get_data(buffer.data(), 1000, &got), c.code);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(decoder.seek(5), c.code);
        EXPECT_EQ(decoder.get_data(buffer.data(), 1000, &got), c.code);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(buffer[0], 0xAA);
        EXPECT_EQ(file->frames.checked, 0);
    }
}

TEST(FrameDecoderInit, RefusesVersionsBefore3930) {
    NOXA_REQUIRE_CORPUS();
    auto file = open_frame_decoder(corpus_bytes("mac-390-header-only.ape"));
    EXPECT_EQ(file->decoder, nullptr);
    EXPECT_EQ(file->error, kFailure);
}

TEST(FrameDecoderArguments, AbsentDestinationAndEmptyRequests) {
    NOXA_REQUIRE_CORPUS();
    auto file = open_frame_decoder(corpus_bytes("short-stereo.ape"));
    FrameDecoder& decoder = *file->decoder;
    int32_t got = -1;
    EXPECT_EQ(decoder.get_data(nullptr, 10, &got), kAbsentArgument);
    EXPECT_EQ(got, 0);
    uint8_t buffer[64];
    EXPECT_EQ(decoder.get_data(buffer, 0, &got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(decoder.get_data(buffer, -3, nullptr), 0);
    EXPECT_EQ(decoder.get_info(DecoderBlock), 0);
    EXPECT_EQ(decoder.get_data(buffer, 16, nullptr), 0);
    EXPECT_EQ(decoder.get_info(DecoderBlock), 16);
}

// Headers that no encoder writes: the decoder keeps every access inside its
// buffers and delivers defined bytes.
TEST(FrameDecoderHostile, FormatsWithoutSampleLayoutDecodeToZeroBytes) {
    NOXA_REQUIRE_CORPUS();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t align;
    };
    const std::vector<Case> cases = {
        {"3 channels", mac399_with(kChannelsOffset, 3, 2), 6},
        {"32 bits", mac399_with(kBitsOffset, 32, 2), 8},
        {"mono 12 bits",
         [] {
             auto bytes = mac399_with(kBitsOffset, 12, 2);
             put_le(bytes, kChannelsOffset, 1, 2);
             return bytes;
         }(),
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = open_frame_decoder(c.bytes);
        ASSERT_NE(file->decoder, nullptr);
        ASSERT_EQ(file->decoder->get_info(BlockAlign), c.align);
        const DecodeResult result = decode_to_end(*file->decoder);
        EXPECT_EQ(result.blocks, 156556);
        EXPECT_TRUE(result.pcm == std::vector<uint8_t>(static_cast<size_t>(156556 * c.align), 0));
        EXPECT_EQ(file->frames.checked, 3);
    }
}

TEST(FrameDecoderHostile, LastFrameLongerThanAFrameStopsAtAFrameLength) {
    NOXA_REQUIRE_CORPUS();
    auto reference_file = open_frame_decoder(corpus_bytes("mac-399.ape"));
    const DecodeResult reference = decode_to_end(*reference_file->decoder);
    auto file = open_frame_decoder(mac399_with(kFinalFrameBlocksOffset, 73728 + 5000, 4));
    ASSERT_NE(file->decoder, nullptr);
    EXPECT_EQ(file->decoder->get_info(DecoderTotalBlocks), 2 * 73728 + 78728);
    const DecodeResult result = decode_to_end(*file->decoder);
    EXPECT_EQ(result.blocks, 3 * 73728);
    EXPECT_EQ(file->frames.damaged, std::vector<int32_t>{2});
    EXPECT_TRUE(slice(result.pcm, 0, 2 * 73728, 4) == slice(reference.pcm, 0, 2 * 73728, 4));
}

TEST(FrameDecoderHostile, FuzzedHeadersOpenOrFailCleanly) {
    NOXA_REQUIRE_CORPUS();
    for (const char* name : {"fuzzed-longloop.ape", "fuzzed-zerodiv.ape", "version-field-patched.ape", "empty.ape"}) {
        SCOPED_TRACE(name);
        auto file = open_frame_decoder(corpus_bytes(name));
        if (file->decoder == nullptr) {
            EXPECT_NE(file->error, 0);
            continue;
        }
        std::vector<uint8_t> buffer(1 << 20);
        int32_t got = 0;
        const int32_t code = file->decoder->get_data(buffer.data(), 16, &got);
        EXPECT_TRUE(code == 0 || code == kDamagedFrame || code == kNoBitReader || code == kNoBuffer) << code;
        EXPECT_GE(got, 0);
    }
}

}  // namespace
}  // namespace noxa_test
