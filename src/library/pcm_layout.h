#pragma once
// The three layouts the library hands PCM out in and takes it in: as the
// file stores it (packed little-endian, 8-bit unsigned), as 32-bit integers
// holding each sample's value, or as floats of that value scaled to [-1, 1).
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

// The way back, for samples of sample_bytes bytes (1 to 3) from samples
// int32_t or float values at in.
//
// Whether each value has a packed form: an int32_t value within the
// width's range (-2^(bits - 1) to 2^(bits - 1) - 1, 8-bit centred on 0), a
// float that is not NaN. Checked over a whole write before any of it is
// packed, so that a refused write has no part written.
bool packable(const void* in, size_t samples, int32_t sample_bytes, PcmLayout layout);

// Packs the values: int32_t ones as they are, floats times 2^(bits - 1)
// rounded to the nearest integer (halves away from 0) and clamped to the
// range, so that every float convert_packed gives comes back exactly. A
// value packable refuses gives some value of the range, never undefined
// behaviour.
void pack_samples(const void* in, size_t samples, int32_t sample_bytes, PcmLayout layout, uint8_t* packed);

}  // namespace noxa_ape
