#pragma once
#include <cstdint>
#include <cstring>

#include "decode/crc32.h"
#include "decode/pcm24.h"
#include "decode/stereo_pair.h"

namespace noxa_ape {

// Per-format block writers for the frame decoder's hot loop: the same bytes
// and CRC as write_block, with the format fixed at compile time and the
// 16-bit stereo range error reported as false instead of thrown.
template <int Channels, int Bits>
struct BlockWriter {
    static_assert(Channels == 1 || Channels == 2, "mono or stereo");
    static_assert(Bits == 8 || Bits == 16 || Bits == 24, "8, 16 or 24 bits");
    static constexpr int32_t kBytes = Channels * Bits / 8;

    static bool write(int32_t x, int32_t y, uint8_t* destination, uint32_t& crc) {
        if constexpr (Channels == 1) {
            put(x, destination, crc);
        } else {
            const auto [first, second] = split_stereo(x, y);
            if constexpr (Bits == 16) {
                // One unsigned compare per value covers both ends of the range.
                if (static_cast<uint32_t>(first) + 32768u > 65535u || static_cast<uint32_t>(second) + 32768u > 65535u)
                    return false;
            }
            if constexpr (Bits == 16) {
                // The common format: one word, folded into the CRC at once.
                const uint32_t word = (static_cast<uint32_t>(first) & 0xFFFFu) | (static_cast<uint32_t>(second) << 16);
                for (int i = 0; i < 4; ++i) destination[i] = static_cast<uint8_t>(word >> (8 * i));
                crc = crc32_update_word(crc, word);
                return true;
            }
            put(first, destination, crc);
            put(second, destination + Bits / 8, crc);
        }
        return true;
    }

    // write for blocks x[i], y[i] of a run, in order, into consecutive
    // blocks from destination; stops at the first block refused. Returns
    // the number written.
    static int32_t write_run(const int32_t* x, const int32_t* y, int32_t count, uint8_t* destination, uint32_t& crc) {
        if constexpr (Channels == 2 && Bits == 16) {
            // The common format in two passes, the bytes of the whole run and
            // then its CRC, so that neither waits on the other. A value out of
            // range shows in the bits above 16 of its offset; the run then
            // goes again block by block, which stops at the first one.
            uint32_t outside = 0;
            for (int32_t i = 0; i < count; ++i) {
                const auto [first, second] = split_stereo(x[i], y[i]);
                outside |= (static_cast<uint32_t>(first) + 32768u) | (static_cast<uint32_t>(second) + 32768u);
                const uint32_t word = (static_cast<uint32_t>(first) & 0xFFFFu) | (static_cast<uint32_t>(second) << 16);
                for (int k = 0; k < 4; ++k) destination[4 * i + k] = static_cast<uint8_t>(word >> (8 * k));
            }
            if (outside <= 65535u) {
                crc = crc32_update(crc, destination, static_cast<size_t>(count) * 4);
                return count;
            }
        }
        int32_t i = 0;
        for (; i < count; ++i) {
            if (!write(x[i], y[i], destination, crc)) break;
            destination += kBytes;
        }
        return i;
    }

private:
    static void put(int32_t value, uint8_t* destination, uint32_t& crc) {
        auto v = static_cast<uint32_t>(value);
        if constexpr (Bits == 8) {
            v -= 128u;
        } else if constexpr (Bits == 24) {
            v = pcm24_word(value);
        }
        for (int i = 0; i < Bits / 8; ++i) {
            const auto byte = static_cast<uint8_t>(v >> (8 * i));
            destination[i] = byte;
            crc = crc32_update(crc, byte);
        }
    }
};

// Writer for formats that have no sample layout (more than two channels, or
// a bit depth other than 8, 16 or 24): it fills the block with zero bytes so
// that what is delivered is defined, and leaves the CRC unchanged, so the
// frame fails its check unless its stored check value happens to match.
struct ZeroBlockWriter {
    int32_t bytes;
    bool write(int32_t, int32_t, uint8_t* destination, uint32_t&) const {
        std::memset(destination, 0, static_cast<size_t>(bytes));
        return true;
    }
    int32_t write_run(const int32_t*, const int32_t*, int32_t count, uint8_t* destination, uint32_t&) const {
        std::memset(destination, 0, static_cast<size_t>(bytes) * static_cast<size_t>(count));
        return count;
    }
};

}  // namespace noxa_ape
