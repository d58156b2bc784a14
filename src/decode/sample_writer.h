#pragma once
#include <cstdint>

#include "container/wave_format.h"

namespace noxa_ape {

// Writes the PCM bytes of one block (channels x bits / 8 bytes) at
// destination in the stored sample format and folds every byte written into
// crc. Stereo values arrive as X (mid) and Y (difference). Throws the integer
// -1, writing nothing, when a 16-bit stereo sample falls outside its range;
// formats other than 1 or 2 channels of 8, 16 or 24 bits write nothing.
//
// This is the reference form of the rule; the frame decoder's hot loop uses
// the per-format writers of block_writer.h, which must give the same bytes.
void write_block(int32_t x, int32_t y, const WaveFormat& format, uint8_t* destination, uint32_t& crc);

}  // namespace noxa_ape
