#pragma once
// WAV files of every layout the encoder takes (and some it refuses), built
// from a fixture signal: plain, extensible or RF64 headers, chunks in front
// of the data and behind it, a data chunk that is not a whole number of
// blocks, sizes left unknown as a writer into a pipe leaves them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fixture/pcm.h"

namespace noxa_tool_test {

struct WaveFile {
    int32_t channels = 2;
    int32_t bits = 16;
    int32_t rate = 44100;
    int32_t blocks = 1000;
    uint16_t format_tag = 1;     // 3: floating point
    bool extensible = false;     // WAVE_FORMAT_EXTENSIBLE with the sub-format format_tag
    bool rf64 = false;           // RF64 with a ds64 chunk
    bool unknown_sizes = false;  // RIFF and data sizes 0xFFFFFFFF (RF64: the ds64 ones all ones)
    uint32_t odd_bytes = 0;      // bytes of a last block that is not whole, behind the PCM
    // Chunks as id and body, before the format chunk, between it and the
    // data, and behind the data (each padded to an even length).
    std::vector<std::pair<std::string, std::vector<uint8_t>>> before;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> between;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> behind;
    std::vector<uint8_t> appended;  // bytes behind the RIFF chunk, outside its size

    // The bytes of the file; pcm (when not null) receives its whole blocks.
    std::vector<uint8_t> build(noxa_fixture::Pcm* pcm = nullptr) const;
};

// The file cut into the blocks flac --keep-foreign-metadata keeps of it: the
// RIFF head, each chunk whole (pad byte included), the data chunk's head
// alone; of a RIFF file with known sizes, up to the end of its RIFF chunk.
std::vector<std::vector<uint8_t>> flac_kept_chunks(const std::vector<uint8_t>& wav);

}  // namespace noxa_tool_test
