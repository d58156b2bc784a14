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
}  // namespace detail

// Table of the reflected CRC-32 polynomial 0xEDB88320 (the zlib CRC-32),
// built at compile time so that the per-byte update below inlines fully.
inline constexpr std::array<uint32_t, 256> kCrc32Table = detail::make_crc32_table();

// Folds one byte into a running CRC-32 accumulator.
inline uint32_t crc32_update(uint32_t crc, uint8_t byte) {
    return (crc >> 8) ^ kCrc32Table[(crc ^ byte) & 0xFFu];
}

// Folds size bytes into a running CRC-32 accumulator.
uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t size);

}  // namespace noxa_ape
