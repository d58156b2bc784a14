// Whole files of versions 3930 to 3989 decoded twice: by the frame decoder,
// and by a plain reading of the frame rules built on the reference range
// decoder and predictors (raw check word and optional flags word, channel
// order by version, frame flags, the sample layouts of 8, 16 and 24 bits and
// the CRC over the bytes in the order written). Both must give the PCM the
// file was made from, and every frame must pass the reference's own check,
// so a misreading shared by the decoder and the fixture writer shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fixture/file_writer.h"
#include "fixture/pcm.h"
#include "fixture/signals.h"
#include "support/current_reference.h"
#include "support/frame_test_support.h"

namespace {

using noxa_fixture::Pcm;
using noxa_review::KState;

enum class Part { Music, Silence, SameChannels };

// PCM made of frame-long parts, so that whole frames are silent or have
// identical channels (Y = 0) and get the matching frame flags.
Pcm make_parts(int32_t channels, int32_t bits, int32_t frame_blocks, const std::vector<Part>& parts,
               int32_t last_blocks) {
    const int32_t total = frame_blocks * int32_t(parts.size()) + last_blocks;
    Pcm pcm = noxa_fixture::make_pcm(channels, bits, 44100, total);
    const Pcm music = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, channels, bits, 44100, total, 7);
    for (int32_t b = 0; b < total; ++b) {
        const size_t index = size_t(b / frame_blocks);
        const Part part = index < parts.size() ? parts[index] : Part::Music;
        for (int32_t c = 0; c < channels; ++c) {
            if (part == Part::Silence) continue;
            pcm.set_sample(b, c, music.sample(b, part == Part::SameChannels ? 0 : c));
        }
    }
    return pcm;
}

uint32_t crc_byte(uint32_t crc, uint8_t byte) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    return crc;
}

// One sample in the stored layout; false for a 16-bit stereo value out of
// range (the frame is then damaged).
bool put_sample(int32_t v, int32_t bits, bool range_checked, std::vector<uint8_t>& out, uint32_t& crc) {
    if (bits == 16 && range_checked && (v < -32768 || v > 32767)) return false;
    uint32_t u = static_cast<uint32_t>(v);
    if (bits == 8) u = (u - 128u) & 0xFFu;
    if (bits == 24 && v < 0) u = (u + 8388608u) | 8388608u;
    for (int i = 0; i < bits / 8; ++i) {
        const auto byte = static_cast<uint8_t>(u >> (8 * i));
        out.push_back(byte);
        crc = crc_byte(crc, byte);
    }
    return true;
}

struct ReferenceResult {
    std::vector<uint8_t> pcm;
    int damaged_frames = 0;
    std::vector<uint32_t> flags;
};

ReferenceResult reference_decode(const noxa_fixture::WrittenFile& file) {
    const int32_t version = file.options.version;
    const int32_t level = file.options.level;
    const int32_t channels = file.pcm.channels;
    const int32_t bits = file.pcm.bits_per_sample;
    const std::vector<uint8_t> stream(file.bytes.begin() + file.frame_data_offset,
                                      file.bytes.end() - std::ptrdiff_t(file.options.terminating.size()));
    noxa_review::ReferenceRangeDecoder reader(stream, version);
    ReferenceResult result;
    for (const noxa_fixture::FrameRecord& frame : file.frames) {
        uint32_t stored = reader.read_bits(32);
        uint32_t flags = 0;
        if (stored & 0x80000000u) flags = reader.read_bits(32);
        stored &= 0x7FFFFFFFu;
        result.flags.push_back(flags);
        // Fresh predictors are flushed predictors.
        noxa_review::Reference3950 x3950(level, version), y3950(level, version);
        noxa_review::Reference3930 x3930(level, version), y3930(level, version);
        KState sx{10, 16384};
        KState sy{10, 16384};
        reader.start_frame();
        int32_t last_x = 0;
        uint32_t crc = 0xFFFFFFFFu;
        bool ok = true;
        auto residual = [&](KState& s) {
            int32_t r = 0;
            if (!reader.decode_value(s, r)) ok = false;
            return r;
        };
        auto predict_x = [&](int32_t r, int32_t b) {
            return version >= 3950 ? x3950.decompress(r, b) : x3930.decompress(r);
        };
        auto predict_y = [&](int32_t r, int32_t b) {
            return version >= 3950 ? y3950.decompress(r, b) : y3930.decompress(r);
        };
        for (int32_t block = 0; block < frame.blocks && ok; ++block) {
            int32_t x = 0;
            int32_t y = 0;
            if (channels == 2) {
                if ((flags & 3) == 3) {
                } else if (flags & 4) {
                    x = predict_x(residual(sx), 0);
                } else if (version >= 3950) {
                    const int32_t ry = residual(sy);
                    const int32_t rx = residual(sx);
                    y = predict_y(ry, last_x);
                    x = predict_x(rx, y);
                    last_x = x;
                } else {
                    x = predict_x(residual(sx), 0);
                    y = predict_y(residual(sy), 0);
                }
                const int32_t first = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y / 2));
                const int32_t second = static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(y));
                ok = ok && put_sample(first, bits, true, result.pcm, crc) &&
                     put_sample(second, bits, true, result.pcm, crc);
            } else {
                if (!(flags & 1)) x = predict_x(residual(sx), 0);
                ok = ok && put_sample(x, bits, false, result.pcm, crc);
            }
        }
        reader.finish_frame();
        if (!ok || ((~crc) >> 1) != stored) ++result.damaged_frames;
    }
    return result;
}

struct FileCase {
    const char* name;
    int32_t version;
    int32_t level;
    int32_t channels;
    int32_t bits;
    int32_t blocks_per_frame;  // 0: the layout's own (old layouts cannot choose)
    std::vector<Part> parts;   // whole frames
    int32_t last_blocks;       // a shorter last frame of music
};

int32_t layout_blocks_per_frame(const FileCase& c) {
    if (c.blocks_per_frame != 0) return c.blocks_per_frame;
    return c.version >= 3950 ? 294912 : 73728;
}

TEST(ReviewCurrentFrames, FilesDecodeAsThePlainReadingOfTheFrameRules) {
    const std::vector<FileCase> cases = {
        {"3930 stereo 16, level 1000, silent and Y = 0 frames",
         3930,
         1000,
         2,
         16,
         0,
         {Part::Music, Part::Silence, Part::SameChannels},
         900},
        {"3940 mono 8, level 2000, a silent frame", 3940, 2000, 1, 8, 0, {Part::Silence, Part::Music}, 700},
        {"3945 stereo 24, level 4000", 3945, 4000, 2, 24, 0, {}, 2500},
        {"3949 stereo 8, level 3000", 3949, 3000, 2, 8, 0, {}, 3000},
        {"3950 stereo 16, level 5000", 3950, 5000, 2, 16, 0, {}, 2000},
        {"3960 stereo 24, level 2000, silent and Y = 0 frames",
         3960,
         2000,
         2,
         24,
         0,
         {Part::SameChannels, Part::Silence},
         600},
        {"3970 mono 24, level 4000", 3970, 4000, 1, 24, 0, {}, 2500},
        {"3979 stereo 8, level 3000", 3979, 3000, 2, 8, 0, {}, 3000},
        {"3985 stereo 16, level 4000, chosen frames",
         3985,
         4000,
         2,
         16,
         4096,
         {Part::Music, Part::Silence, Part::SameChannels, Part::Music},
         333},
        {"3989 mono 16, level 5000, chosen frames",
         3989,
         5000,
         1,
         16,
         2048,
         {Part::Music, Part::Silence, Part::Music},
         100},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t frame_blocks = layout_blocks_per_frame(c);
        noxa_fixture::FileOptions options;
        options.version = c.version;
        options.level = c.level;
        options.blocks_per_frame = c.blocks_per_frame;
        const noxa_fixture::WrittenFile file = noxa_fixture::write_file(
            make_parts(c.channels, c.bits, frame_blocks, c.parts, c.last_blocks), options);
        ASSERT_EQ(file.blocks_per_frame, frame_blocks);

        const ReferenceResult ref = reference_decode(file);
        EXPECT_EQ(ref.damaged_frames, 0);
        EXPECT_TRUE(ref.pcm == file.pcm.bytes) << "the plain reading disagrees with the PCM the file holds";
        for (size_t f = 0; f < c.parts.size(); ++f) {
            // Silent stereo frames of 3950 and later are marked as real files
            // mark them: both channels silent, and equal (7).
            const uint32_t silent_stereo = c.version >= 3950 ? 7u : 3u;
            const uint32_t expected = c.parts[f] == Part::Silence        ? (c.channels == 2 ? silent_stereo : 1u)
                                      : c.parts[f] == Part::SameChannels ? 4u
                                                                         : 0u;
            EXPECT_EQ(ref.flags[f], expected) << "frame " << f;
        }

        auto opened = noxa_test::open_frame_decoder(file.bytes);
        ASSERT_NE(opened->decoder, nullptr);
        const noxa_test::DecodeResult got = noxa_test::decode_to_end(*opened->decoder);
        EXPECT_FALSE(got.saw_damage_code);
        EXPECT_EQ(got.other_code, 0);
        EXPECT_TRUE(got.pcm == ref.pcm) << "the frame decoder disagrees with the plain reading";
    }
}

// A one-frame file with a flags word put in behind its check word: bit 31 of
// the check word announces it, and the frame data moves back one whole word,
// which keeps every later word aligned.
std::vector<uint8_t> with_flags_word(const noxa_fixture::WrittenFile& file, uint32_t flags) {
    std::vector<uint8_t> bytes = file.bytes;
    const size_t frame = file.frame_data_offset;
    bytes[frame + 3] |= 0x80;  // the check word is little-endian; bit 31 is in its 4th byte
    const uint8_t word[4] = {uint8_t(flags), uint8_t(flags >> 8), uint8_t(flags >> 16), uint8_t(flags >> 24)};
    bytes.insert(bytes.begin() + std::ptrdiff_t(frame + 4), word, word + 4);
    if (file.options.version >= 3980) {
        // The descriptor's frame data length (offset 24 from the magic) grows with it.
        const size_t at = file.stream_offset + 24;
        uint32_t length = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                          uint32_t(bytes[at + 3]) << 24;
        length += 4;
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(length >> (8 * i));
    }
    return bytes;
}

TEST(ReviewCurrentFrames, OnlyTheNamedFlagBitsChangeHowAFrameDecodes) {
    // Stereo frames go silent only with bits 0 and 1 together, and lose Y only
    // with bit 2; a mono frame goes silent with bit 0. Any other bits leave
    // the frame decoding from both residual streams as without flags.
    struct FlagCase {
        int32_t version;
        int32_t channels;
        uint32_t flags;
        bool decodes_normally;
    };
    const FlagCase cases[] = {
        {3940, 2, 1, true}, {3940, 2, 2, true}, {3940, 2, 8, true},           {3940, 2, 3, false}, {3940, 2, 4, false},
        {3960, 2, 1, true}, {3960, 2, 2, true}, {3960, 2, 0x40000000u, true}, {3960, 2, 7, false}, {3985, 2, 2, true},
        {3985, 1, 2, true}, {3985, 1, 6, true}, {3985, 1, 1, false},          {3985, 1, 3, false},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " channels " + std::to_string(c.channels) + " flags " +
                     std::to_string(c.flags));
        noxa_fixture::FileOptions options;
        options.version = c.version;
        options.level = 2000;
        const Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, c.channels, 16, 44100, 3000, 3);
        const noxa_fixture::WrittenFile file = noxa_fixture::write_file(pcm, options);
        ASSERT_EQ(file.total_frames(), 1);
        ASSERT_EQ(file.frames[0].flags, 0u);

        auto opened = noxa_test::open_frame_decoder(with_flags_word(file, c.flags));
        ASSERT_NE(opened->decoder, nullptr);
        const noxa_test::DecodeResult got = noxa_test::decode_to_end(*opened->decoder);
        EXPECT_EQ(got.blocks, 3000);
        if (c.decodes_normally) {
            EXPECT_FALSE(got.saw_damage_code);
            EXPECT_TRUE(got.pcm == file.pcm.bytes);
        } else {
            // Read as silent or Y-less, the frame no longer matches its check
            // value and is replaced by silence.
            EXPECT_TRUE(got.saw_damage_code);
            EXPECT_TRUE(got.pcm == std::vector<uint8_t>(file.pcm.bytes.size(), 0));
        }
    }
}

}  // namespace
