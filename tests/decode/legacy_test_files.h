#pragma once
// Hand-built legacy files whose frames need no residual coder: every frame
// is silent, marked so by its frame flags or by a checksum of 0. They drive
// the legacy decoder's framing, positioning, delivery and failure paths
// exactly, independent of the entropy and filter stages.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "container/file_info.h"
#include "container/memory_source.h"
#include "decode/legacy_decoder.h"

namespace noxa_test {

struct SilentFileLayout {
    int32_t version = 3900;
    int32_t level = 2000;
    int32_t channels = 2;
    int32_t bits = 16;
    int32_t sample_rate = 44100;
    int32_t frames = 4;
    int32_t last_frame_blocks = 1000;
    // The frames carry a CRC (format flag 0x02); otherwise a checksum.
    bool crc = true;
    // Frames whose stored check value does not match their PCM.
    std::set<int32_t> damaged;
};

struct SilentFile {
    std::vector<uint8_t> bytes;
    int32_t blocks_per_frame = 0;
    int32_t total_blocks = 0;
    int32_t block_align = 0;
    uint8_t silent_byte = 0;  // the PCM byte of a zero sample
};

SilentFile build_silent_file(const SilentFileLayout& layout);

// A file opened the way the factory opens it: source, information, decoder.
struct OpenedLegacy {
    std::unique_ptr<noxa_ape::MemorySource> source;
    int32_t info_error = 0;
    int32_t decoder_error = 0;
    std::unique_ptr<noxa_ape::LegacyDecoder> decoder;
};

OpenedLegacy open_legacy(std::vector<uint8_t> bytes, int32_t start_block = -1, int32_t finish_block = -1);

}  // namespace noxa_test
