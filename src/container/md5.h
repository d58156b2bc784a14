#pragma once
// MD5 message digest (RFC 1321), fed in pieces so that a whole file can be
// digested while it streams past.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace noxa_ape {

using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
public:
    Md5();
    void update(const void* data, size_t bytes);
    // Pads, appends the message length and answers the digest; the object is
    // then spent and must not be updated again.
    Md5Digest finish();

private:
    void transform(const uint8_t* block);

    std::array<uint32_t, 4> state_;
    uint64_t total_bytes_ = 0;
    std::array<uint8_t, 64> pending_{};
    size_t pending_bytes_ = 0;
};

// Lower-case hexadecimal, 32 characters.
std::string to_hex(const Md5Digest& digest);

}  // namespace noxa_ape
