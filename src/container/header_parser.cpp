/*
 * Turns the bytes in front of the first frame into a filled FileInfoRecord. parse_header finds the
 * stream, reads just enough to learn the version and hands over to the reader of one of the two
 * layouts, which goes back to the stream's start and reads on in file order. The source's position
 * is the state these steps share, so each read or skip decides where the next one begins. A
 * failure can leave the record partly filled, so its fields count only after kSuccess.
 */
#include "container/header_parser.h"

#include <cstring>
#include <new>

#include "container/derived_fields.h"
#include "container/info_key.h"
#include "container/little_endian.h"
#include "container/result_code.h"
#include "container/stream_locator.h"
#include "container/table_reader.h"

namespace noxa_ape {
namespace {

constexpr int kStartBytes = 6;
constexpr int kHeaderBytes = 24;
constexpr int kLegacyHeaderBytes = 32;
constexpr int32_t kSynthesizedWavHeaderBytes = 44;

int32_t as_int32(uint32_t value) { return static_cast<int32_t>(value); }

// The read's result code is dropped: callers pass zeroed buffers, so fields behind a short read
// come out as 0. The count is capped so that a source reporting more than was asked cannot upset
// skip_rest.
uint32_t read_bytes(ByteSource* source, uint8_t* buffer, uint32_t count) {
    uint32_t delivered = 0;
    source->read(buffer, count, &delivered);
    return delivered < count ? delivered : count;
}

// Moves past the unread rest of a block whose declared length differs from
// what was read; the offset wraps as the 32-bit difference it is.
void skip_rest(ByteSource* source, uint32_t declared, uint32_t delivered) {
    // With 52 bytes read, a declared length of 60 moves 8 forward, while 48 gives 0xFFFFFFFC,
    // which is -4 and moves back.
    if (declared != delivered) source->seek(as_int32(declared - delivered), 1);
}

void parse_descriptor(const uint8_t* bytes, Descriptor& d) {
    std::memcpy(d.magic, bytes, 4);
    d.version = load_u16(bytes + 4);
    d.padding = load_u16(bytes + 6);
    d.descriptor_bytes = load_u32(bytes + 8);
    d.header_bytes = load_u32(bytes + 12);
    d.seek_table_bytes = load_u32(bytes + 16);
    d.stored_header_bytes = load_u32(bytes + 20);
    d.frame_data_bytes = load_u32(bytes + 24);
    d.frame_data_bytes_high = load_u32(bytes + 28);
    d.terminating_bytes = load_u32(bytes + 32);
    std::memcpy(d.md5, bytes + 36, 16);
}

bool stores_wav_header(const FileInfoRecord& record) { return (record.format_flags & kFlagNoWavHeader) == 0; }

int32_t read_descriptor_layout(ByteSource* source, FileInfoRecord& record) {
    record.descriptor.reset(new Descriptor());
    Descriptor& d = *record.descriptor;
    uint8_t bytes[Descriptor::kBytes] = {};
    // parse_header has already consumed the first six bytes, and the descriptor is parsed from the
    // magic on.
    source->seek(record.stream_offset, 0);
    uint32_t delivered = read_bytes(source, bytes, sizeof bytes);
    parse_descriptor(bytes, d);
    skip_rest(source, d.descriptor_bytes, delivered);

    uint8_t header[kHeaderBytes] = {};
    delivered = read_bytes(source, header, sizeof header);
    skip_rest(source, d.header_bytes, delivered);

    record.version = d.version;
    record.compression_level = load_u16(header + 0);
    record.format_flags = load_u16(header + 2);
    record.blocks_per_frame = as_int32(load_u32(header + 4));
    record.last_frame_blocks = as_int32(load_u32(header + 8));
    record.total_frames = as_int32(load_u32(header + 12));
    record.bits_per_sample = load_u16(header + 16);
    record.channels = load_u16(header + 18);
    record.sample_rate = as_int32(load_u32(header + 20));
    record.wav_header_bytes = stores_wav_header(record) ? as_int32(d.stored_header_bytes) : kSynthesizedWavHeaderBytes;
    record.terminating_bytes = as_int32(d.terminating_bytes);
    record.compressed_bytes = source->size();
    compute_derived_fields(record);

    // The descriptor gives the table's size in bytes and an entry takes four, so 400 bytes make
    // 100 entries. After the shift the count always fits a positive int32.
    record.seek_entries = as_int32(d.seek_table_bytes >> 2);
    // Here the seek table comes before the stored WAV header; the legacy layout has them the other
    // way round.
    if (!read_table(source, static_cast<uint32_t>(record.seek_entries), record.seek_table)) return kFailure;
    if (stores_wav_header(record) &&
        !read_table(source, static_cast<uint32_t>(record.wav_header_bytes), record.wav_header_data)) {
        return kFailure;
    }
    return kSuccess;
}

int32_t read_legacy_layout(ByteSource* source, FileInfoRecord& record) {
    uint8_t header[kLegacyHeaderBytes] = {};
    source->seek(record.stream_offset, 0);
    read_bytes(source, header, sizeof header);
    uint32_t total_frames = load_u32(header + 24);
    // Tested before any header field is stored in the record; a header cut short ahead of this
    // field also ends here, since its bytes stay 0.
    if (total_frames == 0) return kFailure;

    uint16_t version = load_u16(header + 4);
    int32_t flags = load_u16(header + 8);
    uint8_t word[4] = {};
    // The peak level is not kept; reading it only moves the source on to the next field.
    if (flags & kFlagPeakLevel) read_bytes(source, word, sizeof word);
    uint32_t seek_entries = total_frames;
    if (flags & kFlagSeekEntryCount) {
        // Clears the peak level that may still be in word, so that a short read cannot pass its
        // bytes off as the entry count.
        std::memset(word, 0, sizeof word);
        read_bytes(source, word, sizeof word);
        seek_entries = load_u32(word);
    }

    record.version = version;
    record.compression_level = load_u16(header + 6);
    record.format_flags = flags;
    record.channels = load_u16(header + 10);
    record.sample_rate = as_int32(load_u32(header + 12));
    record.total_frames = as_int32(total_frames);
    record.last_frame_blocks = as_int32(load_u32(header + 28));
    record.blocks_per_frame = legacy_blocks_per_frame(version, record.compression_level);
    // The 8-bit flag wins if both are set; with neither, samples have 16 bits.
    record.bits_per_sample = (flags & kFlag8Bit) ? 8 : (flags & kFlag24Bit) ? 24 : 16;
    record.wav_header_bytes = stores_wav_header(record) ? as_int32(load_u32(header + 16)) : kSynthesizedWavHeaderBytes;
    record.terminating_bytes = as_int32(load_u32(header + 20));
    record.compressed_bytes = source->size();
    record.seek_entries = as_int32(seek_entries);
    compute_derived_fields(record);

    if (stores_wav_header(record) &&
        !read_table(source, static_cast<uint32_t>(record.wav_header_bytes), record.wav_header_data)) {
        return kFailure;
    }
    if (!read_table(source, seek_entries, record.seek_table)) return kFailure;
    // The bit table has as many entries as the seek table and directly follows it, so it must be
    // read last.
    if (version <= kLastBitTableVersion && !read_table(source, seek_entries, record.bit_table)) return kFailure;
    return kSuccess;
}

}  // namespace

// Tests run from the newest version down, and the level matters only from 3800 to 3899: version
// 3850 gives 73728 blocks at level 4000 but 9216 at level 2000.
int32_t legacy_blocks_per_frame(uint16_t version, int32_t compression_level) {
    if (version >= 3950) return 294912;
    if (version >= 3900) return 73728;
    if (version >= 3800 && compression_level == 4000) return 73728;
    return 9216;
}

int32_t parse_header(ByteSource* source, FileInfoRecord* record) {
    if (!source || !record) return kAbsentArgument;
    record->stream_offset = locate_stream(source, true);
    if (record->stream_offset < 0) return kFailure;

    uint8_t start[kStartBytes] = {};
    read_bytes(source, start, sizeof start);
    if (load_u32(start) != kStreamMagic) return kFailure;
    // If the source ends right behind the magic, the version reads as 0 and selects the legacy
    // reader, which then refuses the file for its zero frame count.
    int32_t version = load_u16(start + 4);
    try {
        return version >= kDescriptorLayoutVersion ? read_descriptor_layout(source, *record)
                                                   : read_legacy_layout(source, *record);
    } catch (const std::bad_alloc&) {
        // A table that passed the size checks can still be too large for the
        // memory at hand; the file is then refused like a damaged one.
        return kFailure;
    }
}

}  // namespace noxa_ape
