#pragma once
#include <cstdint>

namespace noxa_ape {

// Random-access input through which every stage reads the file. The slots
// marked reserved keep the operation order fixed; nothing calls them.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int32_t reserved_1() { return 0; }
    virtual int32_t reserved_2() { return 0; }
    // Copies up to count bytes and always stores how many arrived in
    // *bytes_read; nonzero when fewer than count arrived or on failure.
    virtual int32_t read(void* buffer, uint32_t count, uint32_t* bytes_read) = 0;
    virtual int32_t reserved_3() { return 0; }
    // origin 0: from the start; 1: relative to the position; 2: size - offset.
    // Offsets and positions are 64-bit: the format's seek table reaches 4 GiB
    // past the stream's start, and a tag in front moves that further.
    virtual int32_t seek(int64_t offset, int32_t origin) = 0;
    virtual int32_t reserved_4() { return 0; }
    virtual int32_t reserved_5() { return 0; }
    virtual int32_t reserved_6() { return 0; }
    virtual int64_t position() = 0;
    // Total length in bytes; 0 or less when unknown.
    virtual int64_t size() = 0;
    virtual int32_t reserved_7() { return 0; }
};

// The absolute position a seek(offset, origin) asks for from position in a
// source of size bytes; false for an origin other than 0, 1 or 2. The sums
// wrap in 64 bits instead of overflowing, whatever a caller passes.
inline bool seek_position(int64_t offset, int32_t origin, int64_t position, int64_t size, int64_t* target) {
    const auto step = static_cast<uint64_t>(offset);
    switch (origin) {
        case 0: *target = offset; return true;
        case 1: *target = static_cast<int64_t>(static_cast<uint64_t>(position) + step); return true;
        case 2: *target = static_cast<int64_t>(static_cast<uint64_t>(size) - step); return true;  // back from the end
        default: return false;
    }
}

}  // namespace noxa_ape
