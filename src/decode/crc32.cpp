#include "decode/crc32.h"

namespace noxa_ape {
namespace {

// The bulk update folds eight bytes per step.
constexpr std::array<std::array<uint32_t, 256>, 8> kSlices8 = detail::make_crc32_slices<8>();

// The eight bytes at bytes in memory order, the first in bits 0 to 7,
// whatever the processor's byte order.
uint64_t load_little_endian64(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t size) {
    for (; size >= 8; size -= 8, bytes += 8) {
        const uint64_t x = load_little_endian64(bytes) ^ crc;
        const auto lo = static_cast<uint32_t>(x);
        const auto hi = static_cast<uint32_t>(x >> 32);
        crc = kSlices8[7][lo & 0xFFu] ^ kSlices8[6][(lo >> 8) & 0xFFu] ^ kSlices8[5][(lo >> 16) & 0xFFu] ^
              kSlices8[4][lo >> 24] ^ kSlices8[3][hi & 0xFFu] ^ kSlices8[2][(hi >> 8) & 0xFFu] ^
              kSlices8[1][(hi >> 16) & 0xFFu] ^ kSlices8[0][hi >> 24];
    }
    for (size_t i = 0; i < size; ++i) crc = crc32_update(crc, bytes[i]);
    return crc;
}

}  // namespace noxa_ape
