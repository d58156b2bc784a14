/*
 * Checks the format record that fill_wave_format derives from rate, sample size and channels, and
 * the 44 header bytes that build_wav_header makes of it. The header is read back byte by byte at
 * fixed offsets, so the tests depend neither on the byte order of the machine nor on a struct
 * layout. Both parts include values that wrap in their fields.
 */
#include "container/wave_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using noxa_ape::build_wav_header;
using noxa_ape::fill_wave_format;
using noxa_ape::WaveFormat;
using noxa_ape::WavHeader;

// The top byte is made unsigned before the shift, since a value from 0x80 up would not fit in a
// signed int after moving 24 bits.
uint32_t u32_at(const WavHeader& h, int offset) {
    return h.bytes[offset] | (h.bytes[offset + 1] << 8) | (h.bytes[offset + 2] << 16) |
           (static_cast<uint32_t>(h.bytes[offset + 3]) << 24);
}
uint16_t u16_at(const WavHeader& h, int offset) {
    return static_cast<uint16_t>(h.bytes[offset] | (h.bytes[offset + 1] << 8));
}
// Compares exactly four characters without a terminator, so the space in "fmt " counts.
bool text_at(const WavHeader& h, int offset, const char* text) { return std::memcmp(h.bytes + offset, text, 4) == 0; }

TEST(WaveFormat, FilledFromRateSampleSizeAndChannels) {
    struct Case {
        int32_t rate, bits, channels;
        uint16_t block_align;
        int64_t bytes_per_second;
    };
    // 65535 channels of 2 bytes are 131070, which leaves 65534 in 16 bits. Bytes per second follow
    // from that wrapped value, 65534 * 48000 = 3145632000, too much for a signed 32-bit number.
    const Case cases[] = {
        {44100, 16, 2, 4, 176400},   {22050, 8, 1, 1, 22050},
        {96000, 24, 6, 18, 1728000}, {48000, 16, 0xFFFF, 0xFFFE, 0xFFFEll * 48000},  // block align wraps in 16 bits
        {-1, 16, 1, 2, -2},  // a rate above 2^31 reads as negative
    };
    for (const Case& c : cases) {
        WaveFormat f;
        ASSERT_EQ(fill_wave_format(&f, c.rate, c.bits, c.channels), 0);
        EXPECT_EQ(f.format_tag, 1);
        EXPECT_EQ(f.channels, static_cast<uint16_t>(c.channels));
        EXPECT_EQ(f.sample_rate, c.rate);
        EXPECT_EQ(f.block_align, c.block_align) << c.rate;
        EXPECT_EQ(f.bytes_per_second, c.bytes_per_second) << c.rate;
        EXPECT_EQ(f.bits_per_sample, c.bits);
        EXPECT_EQ(f.extra_size, 0);
    }
}

TEST(WavHeader, CanonicalFortyFourBytes) {
    WaveFormat format;
    fill_wave_format(&format, 44100, 16, 2);
    WavHeader h;
    ASSERT_EQ(build_wav_header(&h, 1764000, format, 0), 0);
    EXPECT_TRUE(text_at(h, 0, "RIFF"));
    // The RIFF length leaves out its own first 8 bytes: 44 - 8 = 36, plus 1764000 bytes of data.
    EXPECT_EQ(u32_at(h, 4), 1764036u);
    EXPECT_TRUE(text_at(h, 8, "WAVE"));
    EXPECT_TRUE(text_at(h, 12, "fmt "));
    EXPECT_EQ(u32_at(h, 16), 16u);
    EXPECT_EQ(u16_at(h, 20), 1);
    EXPECT_EQ(u16_at(h, 22), 2);
    EXPECT_EQ(u32_at(h, 24), 44100u);
    EXPECT_EQ(u32_at(h, 28), 176400u);
    EXPECT_EQ(u16_at(h, 32), 4);
    EXPECT_EQ(u16_at(h, 34), 16);
    EXPECT_TRUE(text_at(h, 36, "data"));
    EXPECT_EQ(u32_at(h, 40), 1764000u);

    // Terminating data counts in the RIFF length; the sum wraps in 32 bits.
    ASSERT_EQ(build_wav_header(&h, 0xFFFFFFF0u, format, 0x20), 0);
    // 0xFFFFFFF0 + 0x24 + 0x20 is 0x100000034, of which the low 32 bits remain. The data length
    // below does not include the terminating bytes.
    EXPECT_EQ(u32_at(h, 4), 0x34u);
    EXPECT_EQ(u32_at(h, 40), 0xFFFFFFF0u);
}

}  // namespace
