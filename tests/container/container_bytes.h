#pragma once
// Byte-level builders for the container tests: every field of both header
// layouts can be set, including to values a damaged file would hold.
#include <cstdint>
#include <optional>
#include <vector>

namespace container_test {

using Bytes = std::vector<uint8_t>;

void put_u16(Bytes& out, uint16_t value);
void put_u32(Bytes& out, uint32_t value);
Bytes concat(const Bytes& a, const Bytes& b);

// A descriptor-layout stream (versions 3980 and later) starting at its magic.
struct CurrentFile {
    uint16_t version = 3990;
    uint32_t descriptor_bytes = 52;
    uint32_t header_bytes = 24;
    uint16_t level = 2000;
    uint16_t flags = 0;
    uint32_t blocks_per_frame = 73728;
    uint32_t last_frame_blocks = 1000;
    uint32_t total_frames = 1;
    uint16_t bits_per_sample = 16;
    uint16_t channels = 2;
    uint32_t sample_rate = 44100;
    std::vector<uint32_t> seek_table = {0};
    std::optional<uint32_t> seek_table_bytes;     // default: 4 per entry
    Bytes wav_header;                             // written unless flag 0x20
    std::optional<uint32_t> stored_header_bytes;  // default: wav_header size
    uint32_t frame_data_bytes = 0;                // written as filler bytes
    uint32_t terminating_bytes = 0;               // written as filler bytes
};
Bytes build(const CurrentFile& file);
// Offset of the first frame behind the magic of a CurrentFile.
uint32_t first_frame_offset(const CurrentFile& file);

// An old-layout stream (versions 3979 and below) starting at its magic.
struct LegacyFile {
    uint16_t version = 3900;
    uint16_t level = 2000;
    uint16_t flags = 0;
    uint16_t channels = 2;
    uint32_t sample_rate = 44100;
    std::optional<uint32_t> wav_header_field;  // default: wav_header size
    uint32_t terminating_bytes = 0;
    uint32_t total_frames = 1;
    uint32_t last_frame_blocks = 1000;
    uint32_t peak_word = 0xDEADBEEF;     // written with flag 0x04
    std::optional<uint32_t> seek_count;  // written with flag 0x10; default: entries
    Bytes wav_header;                    // written unless flag 0x20
    std::vector<uint32_t> seek_table = {0};
    Bytes bit_table;  // written as given
    uint32_t frame_data_bytes = 0;
};
Bytes build(const LegacyFile& file);

// An ID3v2 tag header of the given synchsafe size (footer flag as asked)
// followed by size bytes of nonzero body and, with a footer, 10 more bytes.
Bytes id3_tag(uint32_t size, bool footer);
// Bytes that contain neither the magic nor zero bytes.
Bytes junk(size_t count);
// count bytes standing in for a stored WAV header; the pattern depends on
// seed so that copies can be told apart.
Bytes stored_header(size_t count, uint8_t seed = 1);

}  // namespace container_test
