// Damaged and hostile input on the legacy path: refused geometry, block
// counts that do not fit, seek tables that point nowhere, frames of noise.
// None of it may crash, hang, read out of bounds or allocate out of measure.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container/info_key.h"
#include "container/result_code.h"
#include "container/wave_format.h"
#include "decode/legacy_frame_decompressor.h"
#include "fixture/header_writer.h"
#include "legacy_test_files.h"
#include "support/corpus.h"

namespace noxa_test {
namespace {

using noxa_ape::LegacyDecoder;

void put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
}

void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    put16(bytes, offset, uint16_t(value));
    put16(bytes, offset + 2, uint16_t(value >> 16));
}

// Offsets in the old header written by build_silent_file (no optional words,
// no stored WAV header): the seek table follows the 32 header bytes.
constexpr size_t kChannelsOffset = 10;
constexpr size_t kSeekTableOffset = 32;

// Pulls until nothing more arrives or a call fails; every result must be 0
// or -1. Returns the blocks delivered.
int64_t drain_checked(LegacyDecoder& decoder, int32_t block_align, int32_t chunk, int32_t* failures) {
    std::vector<uint8_t> buffer(size_t(chunk) * block_align);
    int64_t total = 0;
    *failures = 0;
    for (int calls = 0; calls < 10000; ++calls) {
        int32_t blocks = -1;
        const int32_t result = decoder.get_data(buffer.data(), chunk, &blocks);
        EXPECT_TRUE(result == 0 || result == noxa_ape::kFailure) << result;
        EXPECT_GE(blocks, 0);
        if (result == noxa_ape::kFailure) {
            EXPECT_EQ(blocks, 0);
            // A failure moves past the bad frame; keep going until the end.
            if (++*failures > 1000) break;
            continue;
        }
        if (blocks <= 0) break;
        total += blocks;
    }
    return total;
}

TEST(LegacyDamaged, LastFrameLargerThanAFrameFailsAlone) {
    SilentFileLayout s;
    s.frames = 3;
    s.last_frame_blocks = noxa_fixture::fixed_blocks_per_frame(s.version, s.level) + 1;
    const SilentFile file = build_silent_file(s);
    OpenedLegacy opened = open_legacy(file.bytes);
    ASSERT_EQ(opened.decoder_error, 0);
    int32_t failures = 0;
    // Whole frames per request: the failing request loses only its own blocks.
    EXPECT_EQ(drain_checked(*opened.decoder, file.block_align, file.blocks_per_frame, &failures),
              2 * file.blocks_per_frame);
    EXPECT_EQ(failures, 1);
    // Seeking into it fails the same way, without writing past the buffers.
    EXPECT_EQ(opened.decoder->seek(2 * file.blocks_per_frame + 7), noxa_ape::kFailure);
}

TEST(LegacyDamaged, ChannelCountsThatCannotBeWrittenAreRefused) {
    const SilentFile file = build_silent_file(SilentFileLayout{});
    for (uint16_t channels : {uint16_t(0), uint16_t(3), uint16_t(8192), uint16_t(65535)}) {
        std::vector<uint8_t> bytes = file.bytes;
        put16(bytes, kChannelsOffset, channels);
        OpenedLegacy opened = open_legacy(bytes);
        ASSERT_EQ(opened.info_error, 0) << channels;
        EXPECT_EQ(opened.decoder_error, noxa_ape::kFailure) << channels;
        // A refused decoder that is used anyway decodes nothing and divides
        // by nothing.
        uint8_t buffer[64];
        int32_t blocks = -1;
        EXPECT_EQ(opened.decoder->get_data(buffer, 4, &blocks), noxa_ape::kFailure);
        EXPECT_EQ(blocks, 0);
        EXPECT_EQ(opened.decoder->seek(100), noxa_ape::kFailure);
        EXPECT_EQ(opened.decoder->get_info(noxa_ape::Channels), channels);
    }
}

TEST(LegacyDamaged, SeekTableEntriesThatPointNowhere) {
    SilentFileLayout s;
    s.version = 3850;
    s.frames = 5;
    const SilentFile file = build_silent_file(s);
    const int32_t bpf = file.blocks_per_frame;
    // Frame 1 into the header, frame 2 before the first frame and off its
    // word grid, frame 3 far beyond the file.
    std::vector<uint8_t> bytes = file.bytes;
    put32(bytes, kSeekTableOffset + 4 * 1, 0);
    put32(bytes, kSeekTableOffset + 4 * 2, 1);
    put32(bytes, kSeekTableOffset + 4 * 3, 0xFFFFFFF0u);
    OpenedLegacy opened = open_legacy(bytes);
    LegacyDecoder& decoder = *opened.decoder;
    // Frame 4 first, so that none of the others directly follows the last
    // frame decoded (which would continue in the bit stream instead).
    EXPECT_EQ(decoder.seek(4 * bpf + 1), 0);
    EXPECT_EQ(decoder.seek(1 * bpf + 1), noxa_ape::kFailure);
    EXPECT_EQ(decoder.seek(2 * bpf + 1), noxa_ape::kFailure);
    EXPECT_EQ(decoder.seek(3 * bpf + 1), noxa_ape::kFailure);
    // Frames in order need the table only for the first one.
    ASSERT_EQ(decoder.seek(0), 0);
    int32_t failures = 0;
    EXPECT_EQ(drain_checked(decoder, file.block_align, 40000, &failures), file.total_blocks);
    EXPECT_EQ(failures, 0);
}

// Frames of random bytes in every version band, with and without CRC: the
// readers and filters run over noise and every frame must fail cleanly.
struct NoiseCase {
    int32_t version;
    int32_t level;
    bool crc;
};

std::vector<uint8_t> noise_file(const NoiseCase& c, int32_t frames, uint32_t frame_bytes, int32_t last_blocks) {
    noxa_fixture::ContainerHeader header;
    header.version = c.version;
    header.level = c.level;
    header.format_flags = uint16_t(0x20 | (c.crc ? 0x02 : 0));
    header.channels = 2;
    header.bits_per_sample = 16;
    header.blocks_per_frame = noxa_fixture::fixed_blocks_per_frame(c.version, c.level);
    header.last_frame_blocks = last_blocks;
    header.total_frames = frames;
    header.seek_table.assign(frames, 0);
    if (noxa_fixture::has_bit_table(c.version)) header.bit_table.assign(frames, 0);
    const uint32_t first = noxa_fixture::header_size(header);
    for (int32_t f = 0; f < frames; ++f) {
        header.seek_table[f] = first + f * frame_bytes;
        if (!header.bit_table.empty()) header.bit_table[f] = uint8_t(f * 37);  // any bit, up to 255
    }
    std::vector<uint8_t> bytes = noxa_fixture::write_header(header);
    std::mt19937 random(uint32_t(c.version * 7 + c.level));
    for (uint32_t i = 0; i < uint32_t(frames) * frame_bytes; ++i) bytes.push_back(uint8_t(random()));
    return bytes;
}

TEST(LegacyDamaged, FramesOfNoiseFailWithoutFault) {
    const NoiseCase cases[] = {
        {3310, 1000, false}, {3320, 1000, true}, {3320, 2000, false}, {3599, 4000, true}, {3600, 4000, false},
        {3700, 4000, true},  {3700, 3000, true}, {3800, 4000, false}, {3810, 3000, true}, {3829, 4000, true},
        {3850, 2000, false}, {3870, 3000, true}, {3885, 1000, true},  {3895, 2000, true}, {3905, 2000, true},
        {3910, 4000, true},  {3920, 5000, true},
    };
    for (const NoiseCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " level " + std::to_string(c.level) + (c.crc ? " crc" : ""));
        OpenedLegacy opened = open_legacy(noise_file(c, 3, 3000, 700));
        ASSERT_EQ(opened.info_error, 0);
        ASSERT_EQ(opened.decoder_error, 0);
        LegacyDecoder& decoder = *opened.decoder;
        const int32_t bpf = int32_t(decoder.get_info(noxa_ape::BlocksPerFrame));
        int32_t failures = 0;
        drain_checked(decoder, 4, 20000, &failures);
        EXPECT_GT(failures, 0);
        for (int32_t f = 2; f >= 0; --f) {
            const int32_t result = decoder.seek(f * bpf + 3);
            EXPECT_TRUE(result == 0 || result == noxa_ape::kFailure) << result;
        }
    }
}

// An information source with chosen geometry, for the checks that run
// before anything is read.
class GeometryInfo final : public noxa_ape::InfoSource {
public:
    int32_t blocks_per_frame = 9216;
    int32_t channels = 2;
    int32_t bits = 16;
    int32_t block_align = 4;
    int64_t get_info(int32_t key, int64_t parameter1, int64_t) override {
        switch (key) {
            case noxa_ape::BlocksPerFrame: return blocks_per_frame;
            case noxa_ape::Channels: return channels;
            case noxa_ape::BlockAlign: return block_align;
            case noxa_ape::FileVersion: return 3900;
            case noxa_ape::PcmFormat:
                noxa_ape::fill_wave_format(noxa_ape::parameter_address<noxa_ape::WaveFormat>(parameter1), 44100, bits,
                                           channels);
                return 0;
            case noxa_ape::Source: return 0;  // no source: a reader cannot be made
            default: return -1;
        }
    }
};

TEST(LegacyDamaged, DecompressorRefusesWhatItCannotHold) {
    noxa_ape::LegacyFrameDecompressor decompressor;
    EXPECT_EQ(decompressor.open(nullptr), noxa_ape::kNoInfoSource);
    EXPECT_FALSE(decompressor.opened());
    uint8_t output[64] = {};
    EXPECT_EQ(decompressor.decode_frame(output, 0), noxa_ape::kFailure);

    struct Case {
        int32_t blocks_per_frame, channels, bits, block_align;
    } refused[] = {
        {0, 2, 16, 4},    {-5, 2, 16, 4},   {noxa_ape::kMaxLegacyBlocksPerFrame + 1, 2, 16, 4},
        {9216, 0, 16, 0}, {9216, 3, 16, 6}, {9216, 2, 16, 6},  // block align that disagrees
        {9216, 2, 32, 8}, {9216, 1, 32, 4},                    // writes 2 bytes per block, not 4
    };
    for (const Case& c : refused) {
        GeometryInfo info;
        info.blocks_per_frame = c.blocks_per_frame;
        info.channels = c.channels;
        info.bits = c.bits;
        info.block_align = c.block_align;
        EXPECT_EQ(noxa_ape::check_legacy_geometry(info), noxa_ape::kFailure) << c.blocks_per_frame << " " << c.channels;
        EXPECT_EQ(decompressor.open(&info), noxa_ape::kFailure);
        EXPECT_FALSE(decompressor.opened());
    }
    // Sound geometry passes the check; without a source no reader can be made.
    GeometryInfo sound;
    EXPECT_EQ(noxa_ape::check_legacy_geometry(sound), 0);
    EXPECT_EQ(decompressor.open(&sound), noxa_ape::kNoBitReader);
    EXPECT_FALSE(decompressor.opened());
}

TEST(LegacyDamaged, HeaderOnlyFileFailsItsFirstFrame) {
    NOXA_REQUIRE_CORPUS();
    OpenedLegacy opened = open_legacy(read_file(corpus_path("mac-390-header-only.ape")));
    ASSERT_EQ(opened.info_error, 0);
    ASSERT_EQ(opened.decoder_error, 0);
    std::vector<uint8_t> buffer(1024 * 4);
    int32_t blocks = -1;
    EXPECT_EQ(opened.decoder->get_data(buffer.data(), 1024, &blocks), noxa_ape::kFailure);
    EXPECT_EQ(blocks, 0);
    EXPECT_EQ(opened.decoder->get_info(noxa_ape::DecoderBlock), 0);
}

TEST(LegacyDamaged, OldCorpusFilesOpenOrAreRefusedCleanly) {
    NOXA_REQUIRE_CORPUS();
    int32_t seen = 0;
    for (const ManifestRow& row : corpus_manifest()) {
        const int64_t version = manifest_int(row, "version");
        if (version < 0 || version >= 3930) continue;
        ++seen;
        const std::string name = row.at("file");
        SCOPED_TRACE(name);
        OpenedLegacy opened = open_legacy(read_file(corpus_path(name)));
        if (opened.info_error != 0) {
            EXPECT_EQ(opened.info_error, noxa_ape::kUnparsableFile);
            continue;
        }
        if (opened.decoder_error != 0) {
            EXPECT_EQ(opened.decoder_error, noxa_ape::kFailure);
            continue;
        }
        int32_t failures = 0;
        const int32_t block_align = int32_t(opened.decoder->get_info(noxa_ape::BlockAlign));
        ASSERT_GT(block_align, 0);
        drain_checked(*opened.decoder, block_align, 4096, &failures);
    }
    EXPECT_GE(seen, 3);  // the header-only file, the fuzzed one, the patched one
}

}  // namespace
}  // namespace noxa_test
