/*
 * Collects the encoder's bytes in a vector that append lengthens and overwrite only patches.
 */
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/file_encoder.h"

namespace noxa_ape {

// An encoder's file held in memory.
class MemorySink final : public EncodedSink {
public:
    bool append(const uint8_t* data, size_t count) override {
        bytes.insert(bytes.end(), data, data + count);
        return true;
    }
    bool overwrite(uint64_t offset, const uint8_t* data, size_t count) override {
        // Subtracting, instead of adding offset and count, avoids wraparound. With 100 bytes held,
        // offset 90 takes 10 bytes but refuses 11.
        if (offset > bytes.size() || count > bytes.size() - offset) return false;
        std::copy(data, data + count, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }

    std::vector<uint8_t> bytes;
};

}  // namespace noxa_ape
