/*
 * Turns a frame's decoded channel values into interleaved little-endian PCM bytes and computes the
 * value that tells whether the frame decoded correctly. Stereo values pass through split_stereo
 * before they are written or summed; mono values are used as they are. Frames with a CRC are
 * checked over the bytes written, the others over a sum of sample magnitudes that needs no output.
 * The block size reported here must agree with what the writers emit, because
 * check_legacy_geometry compares it with the file's block align.
 */
#include "decode/legacy_samples.h"

#include "decode/crc32.h"
#include "decode/pcm24.h"
#include "decode/stereo_pair.h"

namespace noxa_ape {
namespace {

// Shifting the unsigned copy keeps negative samples well defined: -2 is stored as FE FF. The
// returned position lets calls be nested.
inline uint8_t* put16(uint8_t* out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    out[0] = static_cast<uint8_t>(u);
    out[1] = static_cast<uint8_t>(u >> 8);
    return out + 2;
}

inline uint8_t* put24(uint8_t* out, int32_t v) {
    const uint32_t u = pcm24_word(v);
    out[0] = static_cast<uint8_t>(u);
    out[1] = static_cast<uint8_t>(u >> 8);
    out[2] = static_cast<uint8_t>(u >> 16);
    return out + 3;
}

// The subtraction wraps and the low byte is kept: with offset 128, -128 becomes 0, 0 becomes 128
// and 127 becomes 255.
inline uint8_t* put8(uint8_t* out, int32_t v, uint32_t offset) {
    out[0] = static_cast<uint8_t>(static_cast<uint32_t>(v) - offset);
    return out + 1;
}

// Negating in unsigned arithmetic gives INT32_MIN the magnitude 0x80000000 without signed
// overflow.
inline uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// The 128 offset of unsigned 8-bit PCM was only applied from version 3831 on.
inline uint32_t eight_bit_offset(int32_t version) { return version > 3830 ? 128u : 0u; }

uint8_t* write_stereo(const int32_t* x, const int32_t* y, int32_t count, int32_t bits, uint8_t* out, int32_t version) {
    switch (bits) {
        case 16:
            for (int32_t i = 0; i < count; ++i) {
                const StereoPair p = split_stereo(x[i], y[i]);
                // The inner call runs first, so p.first precedes p.second in the output.
                out = put16(put16(out, p.first), p.second);
            }
            break;
        case 8: {
            const uint32_t offset = eight_bit_offset(version);
            for (int32_t i = 0; i < count; ++i) {
                const StereoPair p = split_stereo(x[i], y[i]);
                out = put8(put8(out, p.first, offset), p.second, offset);
            }
            break;
        }
        case 24:
            for (int32_t i = 0; i < count; ++i) {
                const StereoPair p = split_stereo(x[i], y[i]);
                out = put24(put24(out, p.first), p.second);
            }
            break;
        // Nothing is written for other widths, matching the 0 that legacy_block_bytes returns for
        // them in stereo.
        default: break;
    }
    return out;
}

uint8_t* write_mono(const int32_t* x, int32_t count, int32_t bits, uint8_t* out, int32_t version) {
    if (bits == 8) {
        const uint32_t offset = eight_bit_offset(version);
        for (int32_t i = 0; i < count; ++i) out = put8(out, x[i], offset);
    } else if (bits == 24) {
        for (int32_t i = 0; i < count; ++i) out = put24(out, x[i]);
    } else {
        // Any width but 8 and 24 is written as 16 bits, hence the fallback of 2 bytes in
        // legacy_block_bytes.
        for (int32_t i = 0; i < count; ++i) out = put16(out, x[i]);
    }
    return out;
}

}  // namespace

int32_t legacy_block_bytes(const WaveFormat& format) {
    const int32_t bits = format.bits_per_sample;
    // Two samples of bits / 8 bytes each: 24 bits give 6 bytes per block.
    if (format.channels == 2) return (bits == 8 || bits == 16 || bits == 24) ? bits / 4 : 0;
    if (format.channels == 1) return (bits == 8 || bits == 24) ? bits / 8 : 2;
    return 0;
}

size_t write_legacy_pcm(const int32_t* x, const int32_t* y, int32_t count, const WaveFormat& format, uint8_t* output,
                        int32_t version) {
    if (count <= 0 || x == nullptr || output == nullptr) return 0;
    uint8_t* end = output;
    if (format.channels == 2) {
        if (y == nullptr) return 0;
        end = write_stereo(x, y, count, format.bits_per_sample, output, version);
    } else if (format.channels == 1) {
        end = write_mono(x, count, format.bits_per_sample, output, version);
    }
    return static_cast<size_t>(end - output);
}

uint32_t write_legacy_samples(const int32_t* x, const int32_t* y, int32_t count, const WaveFormat& format,
                              uint8_t* output, int32_t version) {
    const size_t written = write_legacy_pcm(x, y, count, format, output, version);
    // The bytes are checked where they were written: the same CRC as folding
    // each byte in while writing, in one tight pass.
    return ~crc32_update(0xFFFFFFFFu, output, written);
}

uint32_t frame_sum(const int32_t* x, const int32_t* y, int32_t channels, int32_t count) {
    uint32_t sum = 0;
    if (channels == 2) {
        if (x == nullptr || y == nullptr) return 0;
        for (int32_t i = 0; i < count; ++i) {
            const StereoPair p = split_stereo(x[i], y[i]);
            // Adds the split samples, not x and y: a pair of -3 and 5 adds 8. The sum wraps modulo
            // 2^32.
            sum += magnitude(p.first) + magnitude(p.second);
        }
    } else if (channels == 1) {
        if (x == nullptr) return 0;
        for (int32_t i = 0; i < count; ++i) sum += magnitude(x[i]);
    }
    return sum;
}

}  // namespace noxa_ape
