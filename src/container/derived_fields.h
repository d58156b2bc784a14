#pragma once
#include <cstdint>

#include "container/file_info_record.h"

namespace noxa_ape {

// Truncates toward zero like a plain conversion, but answers 0 for NaN and
// the nearest int32 for values outside its range, where a plain conversion
// would be undefined.
int32_t truncate_to_int32(double value);

// Fills the fields computed from the parsed ones: bytes_per_sample,
// block_align, total_blocks, pcm_data_bytes, pcm_file_bytes, length_ms,
// average_bitrate and pcm_bitrate. Counts stay 32-bit and wrap around as
// the format's readers always did; the byte sizes (pcm_data_bytes,
// pcm_file_bytes) are 64-bit. A sample rate of 0 gives a length and an
// average bitrate of 0.
void compute_derived_fields(FileInfoRecord& record);

}  // namespace noxa_ape
