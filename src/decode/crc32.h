#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace noxa_ape {

namespace detail {
constexpr std::array<uint32_t, 256> make_crc32_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

// Tables of slicing by N: entry k of byte i is the CRC contribution of byte
// i followed by k zero bytes, so N bytes fold in with N independent lookups
// instead of a chain of N dependent ones.
template <size_t N>
constexpr std::array<std::array<uint32_t, 256>, N> make_crc32_slices() {
    std::array<std::array<uint32_t, 256>, N> slices{};
    slices[0] = make_crc32_table();
    for (size_t k = 1; k < N; ++k) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t previous = slices[k - 1][i];
            slices[k][i] = (previous >> 8) ^ slices[0][previous & 0xFFu];
        }
    }
    return slices;
}
}  // namespace detail

// Table of the reflected CRC-32 polynomial 0xEDB88320 (the zlib CRC-32),
// built at compile time so that the per-byte update below inlines fully.
inline constexpr std::array<uint32_t, 256> kCrc32Table = detail::make_crc32_table();

// Folds one byte into a running CRC-32 accumulator.
inline uint32_t crc32_update(uint32_t crc, uint8_t byte) { return (crc >> 8) ^ kCrc32Table[(crc ^ byte) & 0xFFu]; }

inline constexpr std::array<std::array<uint32_t, 256>, 4> kCrc32Slices = detail::make_crc32_slices<4>();

// Folds four bytes into a running CRC-32 accumulator; word holds them in
// little-endian order (the first byte in bits 0 to 7).
inline uint32_t crc32_update_word(uint32_t crc, uint32_t word) {
    const uint32_t x = crc ^ word;
    return kCrc32Slices[3][x & 0xFFu] ^ kCrc32Slices[2][(x >> 8) & 0xFFu] ^ kCrc32Slices[1][(x >> 16) & 0xFFu] ^
           kCrc32Slices[0][x >> 24];
}

// Folds size bytes into a running CRC-32 accumulator.
uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t size);

}  // namespace noxa_ape
