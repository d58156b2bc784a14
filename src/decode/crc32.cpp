#include "decode/crc32.h"

namespace noxa_ape {

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) crc = crc32_update(crc, bytes[i]);
    return crc;
}

}  // namespace noxa_ape
