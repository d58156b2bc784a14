#pragma once
#include <cstdint>
#include <vector>

#include "container/md5.h"

namespace noxa_ape {

// What the front of a current-generation file records: the descriptor (52
// bytes), the header (24 bytes), the seek table and the stored WAV header,
// in that order, then the frames.
struct FileFront {
    int32_t version = 3990;
    int32_t level = 2000;
    uint16_t format_flags = 0;
    int32_t channels = 2;
    int32_t bits_per_sample = 16;
    int32_t sample_rate = 44100;
    uint32_t blocks_per_frame = 0;
    uint32_t last_frame_blocks = 0;
    uint32_t total_frames = 0;
    uint64_t frame_data_bytes = 0;
    uint32_t terminating_bytes = 0;
    uint32_t stored_header_bytes = 0;  // 0 with format flag 0x20
    std::vector<uint32_t> seek_table;
    Md5Digest md5{};
};

constexpr uint32_t kDescriptorBytes = 52;
constexpr uint32_t kCurrentHeaderBytes = 24;
// Format flag: the file stores no WAV header.
constexpr uint16_t kNoStoredHeader = 0x20;

// Bytes from the magic to the stored WAV header (descriptor, header, seek
// table); the frames begin stored_header_bytes later.
uint64_t front_bytes(const FileFront& front);

// The descriptor and header, then the seek table.
std::vector<uint8_t> lay_out_front(const FileFront& front);

// Where the digest's parts lie in lay_out_front's bytes: the header and
// the seek table come last in the digest, after the audio.
constexpr size_t kDigestOffset = 36;
inline const uint8_t* digested_front(const std::vector<uint8_t>& laid_out) {
    return laid_out.data() + kDescriptorBytes;
}
inline size_t digested_front_bytes(const std::vector<uint8_t>& laid_out) { return laid_out.size() - kDescriptorBytes; }

}  // namespace noxa_ape
