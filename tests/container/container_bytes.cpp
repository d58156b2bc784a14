/*
 * Writes two header layouts field by field into a growing byte vector, lowest byte first, and
 * follows them with tables and filler. Both build overloads start at the magic, so a caller puts
 * tags or junk in front with concat. A length or count field whose override is set gets that value
 * while the data keeps its real size, which lets a header contradict its file. first_frame_offset
 * repeats the layout arithmetic of the CurrentFile build, so the two must change together.
 */
#include "container_bytes.h"

namespace container_test {

void put_u16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

static void put_magic(Bytes& out) {
    for (char c : {'M', 'A', 'C', ' '}) out.push_back(static_cast<uint8_t>(c));
}

// Only grows the vector: a length below what is already written adds nothing, so a
// descriptor_bytes of 40 still leaves 52 bytes.
static void pad_to(Bytes& out, size_t start, uint32_t length) {
    while (out.size() < start + length) out.push_back(0);
}

static void put_filler(Bytes& out, uint32_t count, uint8_t value) { out.insert(out.end(), count, value); }

static bool stores_header(uint16_t flags) { return (flags & 0x20) == 0; }

Bytes build(const CurrentFile& f) {
    Bytes out;
    uint32_t seek_bytes = f.seek_table_bytes.value_or(static_cast<uint32_t>(f.seek_table.size() * 4));
    uint32_t stored = f.stored_header_bytes.value_or(static_cast<uint32_t>(f.wav_header.size()));
    put_magic(out);
    put_u16(out, f.version);
    put_u16(out, 0);
    put_u32(out, f.descriptor_bytes);
    put_u32(out, f.header_bytes);
    put_u32(out, seek_bytes);
    put_u32(out, stored);
    put_u32(out, f.frame_data_bytes);
    put_u32(out, 0);
    put_u32(out, f.terminating_bytes);
    // The fields so far take 36 bytes, so this adds 16 zero bytes.
    pad_to(out, 0, 52);  // MD5
    pad_to(out, 0, f.descriptor_bytes);
    size_t header_start = out.size();
    put_u16(out, f.level);
    put_u16(out, f.flags);
    put_u32(out, f.blocks_per_frame);
    put_u32(out, f.last_frame_blocks);
    put_u32(out, f.total_frames);
    put_u16(out, f.bits_per_sample);
    put_u16(out, f.channels);
    put_u32(out, f.sample_rate);
    pad_to(out, header_start, f.header_bytes);
    for (uint32_t entry : f.seek_table) put_u32(out, entry);
    if (stores_header(f.flags)) out.insert(out.end(), f.wav_header.begin(), f.wav_header.end());
    put_filler(out, f.frame_data_bytes, 0xA5);
    put_filler(out, f.terminating_bytes, 0x7E);
    return out;
}

uint32_t first_frame_offset(const CurrentFile& f) {
    // build never writes fewer than 52 and 24 bytes for these two parts, whatever the fields say.
    // With the defaults the result is 52 + 24 + 4 = 80.
    uint32_t descriptor = f.descriptor_bytes < 52 ? 52 : f.descriptor_bytes;
    uint32_t header = f.header_bytes < 24 ? 24 : f.header_bytes;
    uint32_t stored = stores_header(f.flags) ? static_cast<uint32_t>(f.wav_header.size()) : 0;
    return descriptor + header + static_cast<uint32_t>(f.seek_table.size() * 4) + stored;
}

Bytes build(const LegacyFile& f) {
    Bytes out;
    put_magic(out);
    put_u16(out, f.version);
    put_u16(out, f.level);
    put_u16(out, f.flags);
    put_u16(out, f.channels);
    put_u32(out, f.sample_rate);
    put_u32(out, f.wav_header_field.value_or(static_cast<uint32_t>(f.wav_header.size())));
    put_u32(out, f.terminating_bytes);
    put_u32(out, f.total_frames);
    put_u32(out, f.last_frame_blocks);
    // Each optional word moves everything behind it by 4 bytes: the header is 32 bytes long
    // without them and 40 with flags 0x14.
    if (f.flags & 0x04) put_u32(out, f.peak_word);
    if (f.flags & 0x10) put_u32(out, f.seek_count.value_or(static_cast<uint32_t>(f.seek_table.size())));
    if (stores_header(f.flags)) out.insert(out.end(), f.wav_header.begin(), f.wav_header.end());
    // In this layout the seek table follows the stored header instead of preceding it, and its
    // entries are written even when flag 0x10 is off and no count is stored.
    for (uint32_t entry : f.seek_table) put_u32(out, entry);
    out.insert(out.end(), f.bit_table.begin(), f.bit_table.end());
    put_filler(out, f.frame_data_bytes, 0xA5);
    return out;
}

Bytes id3_tag(uint32_t size, bool footer) {
    Bytes out = {'I', 'D', '3', 4, 0, static_cast<uint8_t>(footer ? 0x10 : 0x00)};
    // Seven bits go into each byte, highest group first: size 200 becomes 0, 0, 1, 72.
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
    put_filler(out, size, 0x33);
    if (footer) {
        Bytes tail = {'3', 'D', 'I', 4, 0, 0x10};
        for (int shift = 21; shift >= 0; shift -= 7) tail.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
        out.insert(out.end(), tail.begin(), tail.end());
    }
    return out;
}

Bytes junk(size_t count) {
    Bytes out(count);
    // Values run from 0x80 to 0xE0, so none can be zero or one of the magic's ASCII characters.
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(0x80 + (i * 7) % 97);
    return out;
}

Bytes stored_header(size_t count, uint8_t seed) {
    Bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(seed + i * 3);
    return out;
}

}  // namespace container_test
