#include "container/derived_fields.h"

#include <cmath>

namespace noxa_ape {
namespace {

uint32_t u32(int32_t value) { return static_cast<uint32_t>(value); }
int32_t wrap(uint32_t value) { return static_cast<int32_t>(value); }

}  // namespace

int32_t truncate_to_int32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void compute_derived_fields(FileInfoRecord& r) {
    r.bytes_per_sample = r.bits_per_sample >> 3;
    r.block_align = wrap(u32(r.bytes_per_sample) * u32(r.channels));
    r.total_blocks = r.total_frames == 0
                         ? 0
                         : wrap((u32(r.total_frames) - 1u) * u32(r.blocks_per_frame) + u32(r.last_frame_blocks));
    // The block total is a 32-bit count; the byte sizes built on it are
    // computed in 64 bits, so that the PCM of a file past 2 GiB keeps its
    // true size instead of wrapping negative.
    r.pcm_data_bytes = int64_t{u32(r.total_blocks)} * u32(r.block_align);
    r.pcm_file_bytes = int64_t{r.wav_header_bytes} + r.pcm_data_bytes + r.terminating_bytes;
    r.length_ms = r.sample_rate == 0 ? 0 : truncate_to_int32(r.total_blocks * 1000.0 / r.sample_rate);
    r.average_bitrate = r.length_ms <= 0
                            ? 0
                            : truncate_to_int32(static_cast<double>(r.compressed_bytes) * 8.0 / r.length_ms);
    r.pcm_bitrate = wrap(u32(r.block_align) * u32(r.sample_rate)) / 125;
}

}  // namespace noxa_ape
