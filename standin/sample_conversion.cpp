#include <cmath>
#include <cstdint>
#include <cstring>

#include "host_state.h"

namespace noxa_standin {

// Integer samples to floats in [-1, 1): 8-bit samples are unsigned with 128
// as zero, wider ones signed little-endian.
void int_to_float(const void* source, void* destination, uint32_t count, uint32_t bytes_per_sample) {
    if (!source || !destination) return;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    // A size_t index: the byte offsets 4 * i pass 32 bits for long buffers.
    for (size_t i = 0; i < count; ++i) {
        float value = 0.0f;
        switch (bytes_per_sample) {
            case 1: value = static_cast<float>(static_cast<int32_t>(in[i]) - 128) / 128.0f; break;
            case 2: {
                const auto sample = static_cast<int16_t>(static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8)));
                value = static_cast<float>(sample) / 32768.0f;
                break;
            }
            case 3: {
                const uint32_t bits = static_cast<uint32_t>(in[3 * i]) | (static_cast<uint32_t>(in[3 * i + 1]) << 8) |
                                      (static_cast<uint32_t>(in[3 * i + 2]) << 16);
                const int32_t sample = static_cast<int32_t>(bits << 8) >> 8;
                value = static_cast<float>(sample) / 8388608.0f;
                break;
            }
            case 4: {
                int32_t sample;
                std::memcpy(&sample, in + 4 * i, 4);
                value = static_cast<float>(static_cast<double>(sample) / 2147483648.0);
                // The largest samples round up to 1 in single precision.
                if (value >= 1.0f) value = std::nextafter(1.0f, 0.0f);
                break;
            }
            default: break;
        }
        std::memcpy(out + 4 * i, &value, 4);
    }
}

}  // namespace noxa_standin
