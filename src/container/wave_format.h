#pragma once
#include <cstdint>

namespace noxa_ape {

// PCM format of a stream.
struct WaveFormat {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    int64_t sample_rate = 0;
    int64_t bytes_per_second = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    uint16_t extra_size = 0;
};

// The canonical 44-byte RIFF/WAVE header, as bytes in file order.
struct WavHeader {
    static constexpr int kBytes = 44;
    uint8_t bytes[kBytes] = {};
};

int32_t fill_wave_format(WaveFormat* format, int32_t sample_rate, int32_t bits_per_sample, int32_t channels);
int32_t build_wav_header(WavHeader* header, uint32_t data_bytes, const WaveFormat& format, uint32_t terminating_bytes);

}  // namespace noxa_ape
