#pragma once
#include <cstdint>
#include <memory>

namespace noxa_ape {

// The 52-byte descriptor of the current layout, fields in file order.
struct Descriptor {
    static constexpr int kBytes = 52;
    uint8_t magic[4] = {};
    uint16_t version = 0;
    uint16_t padding = 0;
    uint32_t descriptor_bytes = 0;
    uint32_t header_bytes = 0;
    uint32_t seek_table_bytes = 0;
    uint32_t stored_header_bytes = 0;
    uint32_t frame_data_bytes = 0;
    uint32_t frame_data_bytes_high = 0;
    uint32_t terminating_bytes = 0;
    uint8_t md5[16] = {};
};

// Everything parsed and derived from the headers of one file.
struct FileInfoRecord {
    int32_t version = 0;
    int32_t compression_level = 0;
    int32_t format_flags = 0;
    int32_t total_frames = 0;
    int32_t blocks_per_frame = 0;
    int32_t last_frame_blocks = 0;
    int32_t channels = 0;
    int32_t sample_rate = 0;
    int32_t bits_per_sample = 0;
    int32_t bytes_per_sample = 0;
    int32_t block_align = 0;
    int32_t wav_header_bytes = 0;
    // Sizes derived from the header, and the file's own size, are 64-bit:
    // they pass 2 GiB long before the format's 4 GiB limit.
    int64_t pcm_data_bytes = 0;
    int32_t terminating_bytes = 0;
    int64_t pcm_file_bytes = 0;
    int64_t compressed_bytes = 0;
    int32_t total_blocks = 0;
    int32_t length_ms = 0;
    int32_t average_bitrate = 0;
    int32_t pcm_bitrate = 0;
    int32_t stream_offset = 0;
    int32_t seek_entries = 0;
    std::unique_ptr<uint32_t[]> seek_table;
    std::unique_ptr<uint8_t[]> bit_table;
    std::unique_ptr<uint8_t[]> wav_header_data;
    std::unique_ptr<Descriptor> descriptor;
};

}  // namespace noxa_ape
