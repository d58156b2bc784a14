#pragma once
// The seam between the writers of decoded audio and the decoding itself:
// blocks of PCM bytes in order, from a first block to an end, with the
// frames found damaged on the way. A sequential reader decodes them on the
// calling thread; a reader that decodes several frames at once can take its
// place without the writers noticing.
#include <cstdint>
#include <string>
#include <vector>

namespace noxa_ape {

class BlockReader {
public:
    virtual ~BlockReader() = default;

    // Copies the next blocks of the range into destination, at most blocks
    // of them, as stored (little-endian, 8-bit unsigned, wider signed); the
    // count delivered. Fewer than asked only at the end of the range, or when
    // reading stopped (error() says why). The blocks of a damaged frame come
    // as silence.
    virtual int64_t read(uint8_t* destination, int64_t blocks) = 0;

    // The damaged frames met so far within the range, ascending, each once.
    virtual const std::vector<int32_t>& damaged_frames() const = 0;

    // Why reading stopped before the end of the range; empty while it has not.
    virtual const std::string& error() const = 0;
};

}  // namespace noxa_ape
