#pragma once
// Raw PCM as `noxa-ape decode --raw` writes it: interleaved little-endian
// samples, 8-bit unsigned, wider signed, of a shape the user gives. It has
// no header to store and nothing behind it, so a length that is not a whole
// number of blocks is refused: there would be nowhere to keep its odd bytes
// that --raw gives back.
#include <cstdint>
#include <memory>
#include <string>

#include "container/byte_source.h"
#include "input/pcm_input.h"

namespace noxa_tool {

struct RawShape {
    int64_t sample_rate = 0;
    int64_t channels = 0;
    int64_t bits_per_sample = 0;
};

// The PCM behind source, whose size must be known; null with *error set.
std::unique_ptr<PcmInput> open_raw_input(std::unique_ptr<noxa_ape::ByteSource> source, const RawShape& shape,
                                         std::string* error);

// The PCM read from descriptor (a pipe, not owned) until it ends: its length
// is unknown until then, and a last block that is not whole is a read error.
std::unique_ptr<PcmInput> open_raw_stream(int descriptor, const RawShape& shape, std::string* error);

}  // namespace noxa_tool
