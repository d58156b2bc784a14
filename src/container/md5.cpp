#include "container/md5.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace noxa_ape {
namespace {

// Per-round shift amounts and the sine-derived additive constants.
constexpr uint32_t kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                                 14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                                 4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

uint32_t rotate_left(uint32_t value, uint32_t bits) { return (value << bits) | (value >> (32 - bits)); }

uint32_t load_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Step I of the 64, on the state word that it replaces (a) and the three
// others in the order the step reads them. The round functions are the
// standard ones; the second is written as a sum of two parts that never
// share a bit, so that the part without b is added off the chain through b.
template <uint32_t I>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, const uint32_t* words) {
    uint32_t sum = 0;
    if constexpr (I < 16) {
        sum = a + kSine[I] + words[I] + (d ^ (b & (c ^ d)));
    } else if constexpr (I < 32) {
        sum = a + kSine[I] + words[(5 * I + 1) % 16] + (c & ~d) + (b & d);
    } else if constexpr (I < 48) {
        sum = a + kSine[I] + words[(3 * I + 5) % 16] + (b ^ c ^ d);
    } else {
        sum = a + kSine[I] + words[(7 * I) % 16] + (c ^ (b | ~d));
    }
    a = b + rotate_left(sum, kShift[I]);
}

// Every step written out, so that the state stays in registers and the
// word order and shifts are constants: the digest of a whole file then
// keeps pace with several decoding threads.
template <size_t... I>
void all_steps(uint32_t (&s)[4], const uint32_t* words, std::index_sequence<I...> /*steps*/) {
    (step<I>(s[(4 - I % 4) % 4], s[(5 - I % 4) % 4], s[(6 - I % 4) % 4], s[(7 - I % 4) % 4], words), ...);
}

}  // namespace

Md5::Md5() : state_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u} {}

void Md5::transform(const uint8_t* block) {
    uint32_t words[16];
    for (size_t i = 0; i < 16; ++i) words[i] = load_le32(block + 4 * i);
    uint32_t s[4] = {state_[0], state_[1], state_[2], state_[3]};
    all_steps(s, words, std::make_index_sequence<64>());
    for (size_t i = 0; i < 4; ++i) state_[i] += s[i];
}

void Md5::update(const void* data, size_t bytes) {
    // Nothing to add; data may then be null, which memcpy must not see.
    if (bytes == 0) return;
    const auto* in = static_cast<const uint8_t*>(data);
    total_bytes_ += bytes;
    if (pending_bytes_ > 0) {
        const size_t take = std::min(bytes, pending_.size() - pending_bytes_);
        std::memcpy(pending_.data() + pending_bytes_, in, take);
        pending_bytes_ += take;
        in += take;
        bytes -= take;
        if (pending_bytes_ < pending_.size()) return;
        transform(pending_.data());
        pending_bytes_ = 0;
    }
    for (; bytes >= 64; in += 64, bytes -= 64) transform(in);
    if (bytes > 0) std::memcpy(pending_.data(), in, bytes);
    pending_bytes_ = bytes;
}

Md5Digest Md5::finish() {
    const uint64_t bit_length = total_bytes_ * 8;
    const uint8_t one_bit = 0x80;
    update(&one_bit, 1);
    const uint8_t zero = 0;
    while (pending_bytes_ != 56) update(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bit_length >> (8 * i));
    update(length, sizeof length);
    Md5Digest digest;
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
    }
    return digest;
}

std::string to_hex(const Md5Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

}  // namespace noxa_ape
