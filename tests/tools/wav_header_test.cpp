// The synthesized WAV header (RIFF up to 4 GiB, RF64 beyond) and the check
// that a stored header still describes its audio.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "container/little_endian.h"
#include "container/wave_format.h"
#include "wav_header.h"

namespace {

uint64_t load_u64(const uint8_t* p) {
    return uint64_t{noxa_ape::load_u32(p)} | (uint64_t{noxa_ape::load_u32(p + 4)} << 32);
}

noxa_ape::WaveFormat format_of(int32_t rate, int32_t bits, int32_t channels) {
    noxa_ape::WaveFormat format;
    noxa_ape::fill_wave_format(&format, rate, bits, channels);
    return format;
}

std::string text(const std::vector<uint8_t>& bytes, size_t at) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + at), 4);
}

TEST(SynthesizedWavHeader, RiffWhileTheSizesFitRf64Beyond) {
    const noxa_ape::WaveFormat format = format_of(384000, 24, 2);
    struct Case {
        uint64_t data;
        uint64_t trailing;
        bool rf64;
    } cases[] = {
        {0, 0, false},
        {0xFFFFFFFFu - 36 - 1, 1, false},  // the RIFF size is 0xFFFFFFFF
        {0xFFFFFFFFu - 36, 1, true},       // one more byte behind the data
        {0xFFFFFFFFu - 37, 0, false},
        {0xFFFFFFFFu - 36, 0, true},  // odd: its pad byte passes the limit
        {0xFFFFFFFFu - 35, 0, true},
        {0xFFFFFFFFu, 0, true},
        {5990400000u, 0, true},  // 2,600 s of 24-bit stereo at 384 kHz
        {5990400000u, 290, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.data) + " + " + std::to_string(c.trailing));
        const std::vector<uint8_t> h = noxa_tool::synthesized_wav_header(format, c.data, c.trailing);
        const uint64_t pad = noxa_tool::pad_byte_needed(c.data, c.trailing) ? 1 : 0;
        if (!c.rf64) {
            ASSERT_EQ(h.size(), 44u);
            EXPECT_EQ(text(h, 0), "RIFF");
            EXPECT_EQ(noxa_ape::load_u32(&h[4]), 36 + c.data + pad + c.trailing);
            EXPECT_EQ(noxa_ape::load_u32(&h[40]), c.data);
            continue;
        }
        ASSERT_EQ(h.size(), 80u);
        EXPECT_EQ(text(h, 0), "RF64");
        EXPECT_EQ(noxa_ape::load_u32(&h[4]), 0xFFFFFFFFu);
        EXPECT_EQ(text(h, 8), "WAVE");
        EXPECT_EQ(text(h, 12), "ds64");
        EXPECT_EQ(noxa_ape::load_u32(&h[16]), 28u);
        // The file's size less 8, the data size, the blocks, no table.
        EXPECT_EQ(load_u64(&h[20]), 80 + c.data + pad + c.trailing - 8);
        EXPECT_EQ(load_u64(&h[28]), c.data);
        EXPECT_EQ(load_u64(&h[36]), c.data / 6);
        EXPECT_EQ(noxa_ape::load_u32(&h[44]), 0u);
        EXPECT_EQ(text(h, 48), "fmt ");
        EXPECT_EQ(noxa_ape::load_u32(&h[52]), 16u);
        EXPECT_EQ(noxa_ape::load_u16(&h[56]), 1);  // integer PCM
        EXPECT_EQ(noxa_ape::load_u16(&h[58]), 2);
        EXPECT_EQ(noxa_ape::load_u32(&h[60]), 384000u);
        EXPECT_EQ(noxa_ape::load_u32(&h[64]), 384000u * 6);
        EXPECT_EQ(noxa_ape::load_u16(&h[68]), 6);
        EXPECT_EQ(noxa_ape::load_u16(&h[70]), 24);
        EXPECT_EQ(text(h, 72), "data");
        EXPECT_EQ(noxa_ape::load_u32(&h[76]), 0xFFFFFFFFu);
    }
}

TEST(SynthesizedWavHeader, OddDataGetsItsPadByteCounted) {
    const noxa_ape::WaveFormat format = format_of(22050, 8, 1);
    EXPECT_EQ(noxa_ape::load_u32(&noxa_tool::synthesized_wav_header(format, 7119, 0)[4]), 36u + 7119 + 1);
    // Bytes behind the data are the encoder's input's own, pad included.
    EXPECT_EQ(noxa_ape::load_u32(&noxa_tool::synthesized_wav_header(format, 7119, 1)[4]), 36u + 7119 + 1);
    EXPECT_EQ(noxa_ape::load_u32(&noxa_tool::synthesized_wav_header(format, 7118, 0)[4]), 36u + 7118);
}

// A header with a LIST chunk between fmt and data, as encoders store it.
std::vector<uint8_t> stored_header(uint32_t riff_size, uint32_t data_size) {
    std::vector<uint8_t> h(12 + 24 + 8 + 10 + 8);
    std::memcpy(&h[0], "RIFF", 4);
    noxa_ape::store_u32(&h[4], riff_size);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    noxa_ape::store_u32(&h[16], 16);
    std::memcpy(&h[36], "LIST", 4);
    noxa_ape::store_u32(&h[40], 9);  // odd: one pad byte follows
    std::memcpy(&h[54], "data", 4);
    noxa_ape::store_u32(&h[58], data_size);
    return h;
}

TEST(StoredWavHeader, DescribesOnlyTheAudioItWasStoredWith) {
    const uint64_t size = 62;
    struct Case {
        const char* name;
        std::vector<uint8_t> header;
        uint64_t data;
        uint64_t trailing;
        bool describes;
    } cases[] = {
        {"exact", stored_header(size - 8 + 1000 + 3, 1000), 1000, 3, true},
        {"no trailing bytes", stored_header(size - 8 + 1000, 1000), 1000, 0, true},
        {"RIFF ends before the bytes appended behind it", stored_header(size - 8 + 1000 + 1, 1000), 1000, 3, true},
        {"RIFF ends with the data", stored_header(size - 8 + 1000, 1000), 1000, 3, true},
        {"RIFF claims more than there is", stored_header(size - 8 + 1000 + 4, 1000), 1000, 3, false},
        {"RIFF ends inside the data", stored_header(size - 8 + 999, 1000), 1000, 3, false},
        {"data size smaller", stored_header(size - 8 + 1000, 998), 1000, 0, false},
        // A data length that is not a whole number of 4-byte blocks: its
        // last 3 bytes are the first of the trailing ones.
        {"odd bytes of a last block", stored_header(size - 8 + 1003, 1003), 1000, 3, true},
        {"a whole block more", stored_header(size - 8 + 1004, 1004), 1000, 4, false},
        {"data beyond the trailing bytes", stored_header(size - 8 + 1003, 1003), 1000, 2, false},
        // The encoder's input passed 4 GiB: its 32-bit sizes wrapped.
        {"wrapped sizes", stored_header(size - 8 + 1000, 1000), (uint64_t{1} << 32) + 1000, 0, false},
        {"sizes left unknown", stored_header(0xFFFFFFFFu, 0xFFFFFFFFu), 1000, 0, false},
        {"too short", std::vector<uint8_t>(16, 0), 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(noxa_tool::stored_header_describes(c.header, c.data, c.trailing, 4), c.describes);
    }
    std::vector<uint8_t> not_riff = stored_header(size - 8 + 1000, 1000);
    std::memcpy(&not_riff[0], "RIFX", 4);
    EXPECT_FALSE(noxa_tool::stored_header_describes(not_riff, 1000, 0, 4));
    // The data chunk must end the header: a stored header with bytes behind
    // it would put them in front of the first sample.
    std::vector<uint8_t> longer = stored_header(size + 2 - 8 + 1000, 1000);
    longer.resize(longer.size() + 2);
    EXPECT_FALSE(noxa_tool::stored_header_describes(longer, 1000, 0, 4));
    // A chunk whose size runs past the header never reaches a data chunk.
    std::vector<uint8_t> runaway = stored_header(size - 8 + 1000, 1000);
    noxa_ape::store_u32(&runaway[40], 0xFFFFFFF0u);
    EXPECT_FALSE(noxa_tool::stored_header_describes(runaway, 1000, 0, 4));
}

TEST(StoredWavHeader, Rf64TakesItsSizesFromTheDs64Chunk) {
    const noxa_ape::WaveFormat format = format_of(48000, 24, 2);
    const std::vector<uint8_t> rf64 = noxa_tool::synthesized_wav_header(format, 6000, 10, true);
    EXPECT_TRUE(noxa_tool::stored_header_describes(rf64, 6000, 10, 6));
    EXPECT_FALSE(noxa_tool::stored_header_describes(rf64, 6006, 10, 6));
    EXPECT_FALSE(noxa_tool::stored_header_describes(rf64, 6000, 0, 6));
    // Without its ds64 chunk an RF64 header says nothing of its sizes.
    std::vector<uint8_t> no_ds64 = rf64;
    std::memcpy(&no_ds64[12], "JUNK", 4);
    EXPECT_FALSE(noxa_tool::stored_header_describes(no_ds64, 6000, 10, 6));
}

}  // namespace
