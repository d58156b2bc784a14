#pragma once
#include <cstddef>
#include <cstdint>

#include "container/wave_format.h"

namespace noxa_ape {

// Writes count blocks of a legacy frame as PCM bytes at output, combining the
// two channel arrays (y is null for mono), and returns the standard CRC-32 of
// the bytes written (0 when the format writes nothing). 16-bit stereo is
// truncated, not range-checked; 8-bit samples lose their 128 offset at
// versions 3830 and below; mono of an unknown depth is written as 16 bits.
uint32_t write_legacy_samples(const int32_t* x, const int32_t* y, int32_t count, const WaveFormat& format,
                              uint8_t* output, int32_t version);

// The same bytes without the CRC, for files whose frames are checked by
// their checksum instead; returns the number of bytes written.
size_t write_legacy_pcm(const int32_t* x, const int32_t* y, int32_t count, const WaveFormat& format, uint8_t* output,
                        int32_t version);

// Number of bytes write_legacy_samples writes per block for format.
int32_t legacy_block_bytes(const WaveFormat& format);

// Sum of the magnitudes of every sample of the frame, wrapping in 32 bits:
// the check value of files stored without CRC.
uint32_t frame_sum(const int32_t* x, const int32_t* y, int32_t channels, int32_t count);

}  // namespace noxa_ape
