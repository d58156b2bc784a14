/*
 * Assembles small legacy files in memory and opens legacy files for the tests. The header fields
 * and table sizes are settled first, because the header's size decides where frame data begins.
 * The frames are then packed into one bit stream while their positions go into the tables, and the
 * finished header and the frames are joined last. Opening builds a source, the file information
 * and the decoder in that order, each resting on the one before.
 */
#include "legacy_test_files.h"

#include <stdexcept>

#include "fixture/header_writer.h"
#include "fixture/pcm.h"

namespace noxa_test {
namespace {

// Bits packed most significant first into 32-bit words, the order in which
// the readers take them; the words are stored little-endian.
class BitPacker {
public:
    // Writes the low bits of value, highest first: put(5, 3) appends 1, 0, 1. At most 32 bits fit
    // in one call.
    void put(uint32_t value, int32_t bits) {
        for (int32_t i = bits - 1; i >= 0; --i) put_bit((value >> i) & 1u);
    }
    void align_to_byte() {
        while (bit_count_ % 8) put_bit(0);
    }
    uint32_t bit_count() const { return bit_count_; }
    // Emits whole words, so the size is a multiple of 4 and unused bits at the end are 0. The
    // first bit packed ends up in the top bit of the fourth byte.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        for (uint32_t word : words_) {
            for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(word >> shift));
        }
        return out;
    }

private:
    void put_bit(uint32_t bit) {
        if (bit_count_ % 32 == 0) words_.push_back(0);
        if (bit) words_.back() |= 1u << (31 - bit_count_ % 32);
        ++bit_count_;
    }
    std::vector<uint32_t> words_;
    uint32_t bit_count_ = 0;
};

// 16-bit samples set no depth flag.
uint16_t old_layout_flags(const SilentFileLayout& layout) {
    uint16_t flags = 0x20;  // no stored WAV header
    if (layout.crc) flags |= 0x02;
    if (layout.bits == 8) flags |= 0x01;
    if (layout.bits == 24) flags |= 0x08;
    return flags;
}

}  // namespace

SilentFile build_silent_file(const SilentFileLayout& layout) {
    if (layout.crc && layout.version <= 3820) throw std::invalid_argument("frame flags need version 3821 or later");
    SilentFile file;
    file.blocks_per_frame = noxa_fixture::fixed_blocks_per_frame(layout.version, layout.level);
    file.total_blocks = (layout.frames - 1) * file.blocks_per_frame + layout.last_frame_blocks;
    file.block_align = layout.channels * layout.bits / 8;
    // The CRC is taken over PCM bytes, so silence must be the byte the decoder writes: 8-bit
    // samples are offset by 128 after version 3830.
    file.silent_byte = layout.bits == 8 && layout.version > 3830 ? 0x80 : 0x00;

    noxa_fixture::ContainerHeader header;
    header.version = layout.version;
    header.level = layout.level;
    header.format_flags = old_layout_flags(layout);
    header.channels = layout.channels;
    header.bits_per_sample = layout.bits;
    header.sample_rate = layout.sample_rate;
    header.blocks_per_frame = file.blocks_per_frame;
    header.last_frame_blocks = layout.last_frame_blocks;
    header.total_frames = layout.frames;
    // The tables get their full length before header_size is asked, as they count towards the
    // header; the loop below fills in the values.
    header.seek_table.assign(layout.frames, 0);
    if (noxa_fixture::has_bit_table(layout.version)) header.bit_table.assign(layout.frames, 0);
    const uint32_t first_frame = noxa_fixture::header_size(header);

    BitPacker bits;
    const uint32_t silent_flags = layout.channels == 2 ? 3u : 1u;
    for (int32_t f = 0; f < layout.frames; ++f) {
        const uint32_t start = bits.bit_count();
        if (layout.version <= 3800) {
            // The frame starts at a bit inside a word that the seek table points to.
            header.seek_table[f] = first_frame + 4 * (start / 32);
            // Without a CRC each frame here takes 31 bits, so frame 1 starts at word 0, bit 31,
            // and frame 2 at word 1, bit 30.
            header.bit_table[f] = uint8_t(start % 32);
        } else {
            // The division is exact because these versions pad every frame to a byte: a CRC frame
            // takes 8 bytes, a checksum frame 4.
            header.seek_table[f] = first_frame + start / 8;
        }
        const bool damaged = layout.damaged.count(f) != 0;
        const int32_t blocks = f + 1 == layout.frames ? layout.last_frame_blocks : file.blocks_per_frame;
        if (layout.crc) {
            std::vector<uint8_t> pcm(size_t(blocks) * file.block_align, file.silent_byte);
            // The stored CRC loses its lowest bit to make room for the top bit, which announces
            // the flags word. Damage flips one bit, so the value cannot match.
            const uint32_t check = (noxa_fixture::crc32(pcm.data(), pcm.size()) >> 1) ^ (damaged ? 1u : 0u);
            bits.put(0x80000000u | check, 32);
            bits.put(silent_flags, 32);
        } else {
            // A unary code with 30 low bits: 1 then the checksum, 0 for silence.
            bits.put(1, 1);
            bits.put(damaged ? 1u : 0u, 30);
        }
        if (layout.version > 3800) bits.align_to_byte();
    }
    // The header can only be written now that the loop has filled the tables.
    file.bytes = noxa_fixture::write_header(header);
    const std::vector<uint8_t> frames = bits.bytes();
    file.bytes.insert(file.bytes.end(), frames.begin(), frames.end());
    return file;
}

OpenedLegacy open_legacy(std::vector<uint8_t> bytes, int32_t start_block, int32_t finish_block) {
    OpenedLegacy opened;
    // The file information gets a bare pointer to the source, so the result owns the source and,
    // declaring it first, destroys it after the decoder.
    opened.source = std::make_unique<noxa_ape::MemorySource>(std::move(bytes));
    auto info = std::make_unique<noxa_ape::FileInfo>(opened.info_error, opened.source.get());
    // The decoder stays null here and decoder_error stays 0, so callers need to look at info_error
    // first.
    if (opened.info_error != 0) return opened;
    opened.decoder = std::make_unique<noxa_ape::LegacyDecoder>(opened.decoder_error, std::move(info), start_block,
                                                               finish_block);
    return opened;
}

}  // namespace noxa_test
