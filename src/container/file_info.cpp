#include "container/file_info.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "container/header_parser.h"
#include "container/info_key.h"
#include "container/little_endian.h"
#include "container/result_code.h"
#include "container/wave_format.h"

namespace noxa_ape {
namespace {

void release_tables(FileInfoRecord& record) {
    record.seek_table.reset();
    record.bit_table.reset();
    record.wav_header_data.reset();
    record.descriptor.reset();
    record.seek_entries = 0;
}

// A file cut short keeps the terminating-data length of its descriptor,
// which would send readers past the end; it is lowered to what is left
// behind the frame data. The result may be negative when the cut falls
// inside the frames: the readers then know the tail is missing.
void trim_terminating_bytes(FileInfoRecord& record, ByteSource* source) {
    Descriptor* d = record.descriptor.get();
    if (!d || d->terminating_bytes == 0) return;
    const int64_t size = source->size();
    if (size <= 0) return;
    // The descriptor's lengths are 32-bit (the frame data's high word aside),
    // so the room is taken modulo 2^32: that is the true room of any file
    // whose terminating data is shorter than 2 GiB, whatever its size.
    int32_t room = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(size)) - d->descriptor_bytes -
                                        d->header_bytes - d->seek_table_bytes - d->stored_header_bytes -
                                        d->frame_data_bytes);
    if (room < record.terminating_bytes) {
        record.terminating_bytes = room;
        d->terminating_bytes = static_cast<uint32_t>(room);
    }
}

// Seek-table entries are 32-bit offsets from the magic, so frames can only
// lie within 4 GiB of it. A file whose compressed data reaches further
// cannot be described by its own table (its entries have wrapped), and
// decoding it would read the wrong bytes for every frame past the wrap.
bool beyond_table_reach(const FileInfoRecord& record, ByteSource* source) {
    const int64_t size = source->size();
    if (size <= 0) return false;  // unknown: the entries are all there is
    const int64_t data_end = size - std::max<int64_t>(record.terminating_bytes, 0);
    return data_end - record.stream_offset > kSeekTableReach;
}

}  // namespace

int64_t frame_data_end(int64_t size, int32_t terminating_bytes) {
    if (size >= INT32_MIN && size <= INT32_MAX) {
        return static_cast<int32_t>(static_cast<uint32_t>(size) - static_cast<uint32_t>(terminating_bytes));
    }
    return size - terminating_bytes;
}

FileInfo::FileInfo(int32_t& error_out, ByteSource* source) : source_(source) {
    error_out = kSuccess;
    int32_t result = kFailure;
    if (source_) {
        try {
            result = parse_header(source_, &record_);
        } catch (...) {
            result = kFailure;  // nothing may escape construction
        }
    }
    if (result != kSuccess) {
        release_tables(record_);
        analysed_ = false;
        error_out = kUnparsableFile;
        return;
    }
    trim_terminating_bytes(record_, source_);
    if (beyond_table_reach(record_, source_)) {
        release_tables(record_);
        too_large_ = true;
        error_out = kUnparsableFile;
        return;
    }
    analysed_ = true;
}

FileInfo::~FileInfo() = default;

bool FileInfo::has_frame(int32_t frame) const { return frame >= 0 && frame < record_.total_frames; }

// Frames the seek table does not reach have no known position.
bool FileInfo::has_seek_entry(int32_t frame) const {
    return has_frame(frame) && frame < record_.seek_entries && record_.seek_table;
}

int64_t FileInfo::frame_byte_offset(int32_t frame) const {
    if (!has_seek_entry(frame)) return 0;
    // The 32-bit entry counts from the magic; the sum is 64-bit, so a frame
    // behind a tag can lie past 4 GiB from the start of the file.
    return int64_t{static_cast<uint32_t>(record_.stream_offset)} + record_.seek_table[frame];
}

int64_t FileInfo::frame_bit_offset(int32_t frame) const {
    if (record_.version > kLastBitTableVersion || !has_seek_entry(frame) || !record_.bit_table) return 0;
    return record_.bit_table[frame];
}

int64_t FileInfo::frame_bytes(int32_t frame) const {
    // A frame whose start, or whose successor's start, is not in the seek
    // table has no known length.
    if (!has_seek_entry(frame)) return -1;
    if (frame == record_.total_frames - 1) {
        return frame_data_end(source_->size(), record_.terminating_bytes) - frame_byte_offset(frame);
    }
    if (!has_seek_entry(frame + 1)) return -1;
    return frame_byte_offset(frame + 1) - frame_byte_offset(frame);
}

int64_t FileInfo::frame_blocks(int32_t frame) const {
    if (!has_frame(frame)) return -1;
    return frame == record_.total_frames - 1 ? record_.last_frame_blocks : record_.blocks_per_frame;
}

int64_t FileInfo::frame_bitrate(int32_t frame) const {
    int32_t bytes = low_int32(frame_bytes(frame));
    int32_t blocks = low_int32(frame_blocks(frame));
    if (blocks <= 0 || bytes <= 0 || record_.sample_rate <= 0) return 0;
    // Products wrap in 32 bits; the quotients are taken in 64 bits so that a
    // wrapped dividend cannot overflow the division.
    int32_t scaled_blocks = static_cast<int32_t>(static_cast<uint32_t>(blocks) * 1000u);
    int32_t ms = static_cast<int32_t>(static_cast<int64_t>(scaled_blocks) / record_.sample_rate);
    if (ms == 0) return 0;
    int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(bytes) * 8u);
    return low_int32(static_cast<int64_t>(bits) / ms);
}

int64_t FileInfo::copy_wav_header(uint8_t* destination, int32_t capacity) const {
    if (!destination) return -1;
    if (record_.format_flags & kFlagNoWavHeader) {
        if (capacity < WavHeader::kBytes) return -1;
        WaveFormat format;
        fill_wave_format(&format, record_.sample_rate, record_.bits_per_sample, record_.channels);
        WavHeader header;
        build_wav_header(&header, static_cast<uint32_t>(record_.pcm_data_bytes), format,
                         static_cast<uint32_t>(record_.terminating_bytes));
        std::memcpy(destination, header.bytes, WavHeader::kBytes);
        return 0;
    }
    if (record_.wav_header_bytes > capacity || !record_.wav_header_data) return -1;
    if (record_.wav_header_bytes > 0) std::memcpy(destination, record_.wav_header_data.get(), record_.wav_header_bytes);
    return 0;
}

int64_t FileInfo::get_info(int32_t key, int64_t parameter1, int64_t parameter2) {
    if (!analysed_) return -1;
    const FileInfoRecord& r = record_;
    switch (key) {
        case FileVersion: return r.version;
        case CompressionLevel: return r.compression_level;
        case FormatFlags: return r.format_flags;
        case SampleRate: return r.sample_rate;
        case BitsPerSample: return r.bits_per_sample;
        case BytesPerSample: return r.bytes_per_sample;
        case Channels: return r.channels;
        case BlockAlign: return r.block_align;
        case BlocksPerFrame: return r.blocks_per_frame;
        case LastFrameBlocks: return r.last_frame_blocks;
        case TotalFrames: return r.total_frames;
        case WavHeaderBytes: return r.wav_header_bytes;
        case TerminatingBytes: return r.terminating_bytes;
        case PcmDataBytes: return r.pcm_data_bytes;
        case PcmFileBytes: return r.pcm_file_bytes;
        case CompressedBytes: return r.compressed_bytes;
        case TotalBlocks: return r.total_blocks;
        case LengthMs: return r.length_ms;
        case AverageBitrate: return r.average_bitrate;
        case FrameBitrate: return frame_bitrate(frame_parameter(parameter1));
        case PcmBitrate: return r.pcm_bitrate;
        case FrameBitOffset: return frame_bit_offset(frame_parameter(parameter1));
        case FrameByteOffset: return frame_byte_offset(frame_parameter(parameter1));
        case CopyWavHeader: return copy_wav_header(parameter_address<uint8_t>(parameter1), frame_parameter(parameter2));
        case CopyTerminatingData: return -1;
        case PcmFormat: {
            WaveFormat* format = parameter_address<WaveFormat>(parameter1);
            if (!format) return -1;
            return fill_wave_format(format, r.sample_rate, r.bits_per_sample, r.channels);
        }
        case Source: return address_parameter(source_);
        case FrameBytes: return frame_bytes(frame_parameter(parameter1));
        case FrameBlocks: return frame_blocks(frame_parameter(parameter1));
        default: return -1;
    }
}

}  // namespace noxa_ape
