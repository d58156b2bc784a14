#pragma once
// The three layouts the library hands PCM out in: as the file stores it
// (packed little-endian, 8-bit unsigned), as 32-bit integers holding each
// sample's value, or as floats of that value scaled to [-1, 1).
#include <cstddef>
#include <cstdint>

namespace noxa_ape {

enum class PcmLayout : int32_t { packed = 0, int32 = 1, float32 = 2 };

// False for a value that is none of the layouts.
bool pcm_layout_from_int(int value, PcmLayout* layout);

// Bytes of one sample in the layout, for samples of sample_bytes bytes as
// stored.
uint32_t pcm_sample_bytes(PcmLayout layout, int32_t sample_bytes);

// Converts samples values from the packed layout, sample_bytes bytes each
// (1 to 4), into int32_t or float values at out. One pass per call, the
// width chosen once.
void convert_packed(const uint8_t* packed, size_t samples, int32_t sample_bytes, PcmLayout layout, void* out);

}  // namespace noxa_ape
