/*
 * Turns one decoded block into little-endian PCM bytes and keeps a running CRC over them.
 * write_block undoes the stereo pairing and picks a helper by sample depth; each helper sends its
 * bytes through put, which advances the local pointer and the caller's crc together.
 */
#include "decode/sample_writer.h"

#include "decode/crc32.h"
#include "decode/pcm24.h"
#include "decode/stereo_pair.h"

namespace noxa_ape {
namespace {

void put(uint8_t*& destination, uint32_t& crc, uint32_t byte) {
    *destination++ = static_cast<uint8_t>(byte);
    crc = crc32_update(crc, static_cast<uint8_t>(byte));
}

void put_16(uint8_t*& destination, uint32_t& crc, int32_t value) {
    // Unsigned, so the shift brings in zeros: -2 is written as FE FF.
    const auto v = static_cast<uint32_t>(value);
    put(destination, crc, v & 0xFFu);
    put(destination, crc, (v >> 8) & 0xFFu);
}

void put_8(uint8_t*& destination, uint32_t& crc, int32_t value) {
    // Signed samples become unsigned ones modulo 256: -128 gives 0, 0 gives 128 and 127 gives 255.
    put(destination, crc, (static_cast<uint32_t>(value) - 128u) & 0xFFu);
}

void put_24(uint8_t*& destination, uint32_t& crc, int32_t value) {
    const uint32_t v = pcm24_word(value);
    put(destination, crc, v & 0xFFu);
    put(destination, crc, (v >> 8) & 0xFFu);
    put(destination, crc, (v >> 16) & 0xFFu);
}

}  // namespace

void write_block(int32_t x, int32_t y, const WaveFormat& format, uint8_t* destination, uint32_t& crc) {
    const int bits = format.bits_per_sample;
    if (format.channels == 2) {
        // For x = 10 and y = 5, first is 10 - 2 = 8 and second is 13.
        const auto [first, second] = split_stereo(x, y);
        if (bits == 16) {
            // Both samples are tested before either is written, so destination and crc are
            // untouched on a throw.
            if (first < -32768 || first > 32767 || second < -32768 || second > 32767) throw -1;
            put_16(destination, crc, first);
            put_16(destination, crc, second);
        } else if (bits == 8) {
            put_8(destination, crc, first);
            put_8(destination, crc, second);
        } else if (bits == 24) {
            put_24(destination, crc, first);
            put_24(destination, crc, second);
        }
    } else if (format.channels == 1) {
        if (bits == 16) {
            put_16(destination, crc, x);
        } else if (bits == 8) {
            put_8(destination, crc, x);
        } else if (bits == 24) {
            put_24(destination, crc, x);
        }
    }
}

}  // namespace noxa_ape
