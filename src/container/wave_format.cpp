/*
 * Derives block size and byte rate from the sample rate, depth and channel count, then lays such a
 * format out as a 44-byte WAV header, each step answering kAbsentArgument for a null target.
 */
#include "container/wave_format.h"

#include <cstring>

#include "container/little_endian.h"
#include "container/result_code.h"

namespace noxa_ape {

int32_t fill_wave_format(WaveFormat* format, int32_t sample_rate, int32_t bits_per_sample, int32_t channels) {
    if (!format) return kAbsentArgument;
    format->format_tag = 1;  // integer PCM
    format->channels = static_cast<uint16_t>(channels);
    format->sample_rate = sample_rate;
    // Block align is a 16-bit field in the header, so it wraps there.
    format->block_align = static_cast<uint16_t>(static_cast<uint32_t>(bits_per_sample >> 3) *
                                                static_cast<uint32_t>(channels));
    // Needs block_align set first and uses its wrapped value: 16-bit stereo at 44100 Hz gives 4 *
    // 44100 = 176400.
    format->bytes_per_second = static_cast<int64_t>(format->block_align) * format->sample_rate;
    format->bits_per_sample = static_cast<uint16_t>(bits_per_sample);
    format->extra_size = 0;
    return kSuccess;
}

int32_t build_wav_header(WavHeader* header, uint32_t data_bytes, const WaveFormat& format, uint32_t terminating_bytes) {
    if (!header) return kAbsentArgument;
    uint8_t* b = header->bytes;
    std::memcpy(b + 0, "RIFF", 4);
    // Counts all that follows this field: 36 more header bytes (44 - 8), the data and the
    // terminating bytes, modulo 2^32.
    store_u32(b + 4, data_bytes + terminating_bytes + 36u);
    std::memcpy(b + 8, "WAVE", 4);
    std::memcpy(b + 12, "fmt ", 4);
    // A 16-byte chunk ends after bits_per_sample, so extra_size is not written.
    store_u32(b + 16, 16);
    store_u16(b + 20, format.format_tag);
    store_u16(b + 22, format.channels);
    store_u32(b + 24, static_cast<uint32_t>(format.sample_rate));
    store_u32(b + 28, static_cast<uint32_t>(format.bytes_per_second));
    store_u16(b + 32, format.block_align);
    store_u16(b + 34, format.bits_per_sample);
    std::memcpy(b + 36, "data", 4);
    // Leaves out terminating_bytes, which only the RIFF size covers.
    store_u32(b + 40, data_bytes);
    return kSuccess;
}

}  // namespace noxa_ape
