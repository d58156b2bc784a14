#pragma once
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "container/info_key.h"
#include "container/info_source.h"
#include "container/memory_source.h"
#include "entropy/legacy_bit_reader.h"
#include "entropy/range_bit_reader.h"
#include "fixture/bit_writer.h"

namespace noxa_entropy_test {

// Answers the keys the reader factory asks for, over bytes in memory.
class FakeInfo final : public noxa_ape::InfoSource {
public:
    explicit FakeInfo(std::vector<uint8_t> bytes, int64_t terminating = 0, int64_t blocks_per_frame = 9216)
        : source(std::move(bytes)), terminating_(terminating), blocks_per_frame_(blocks_per_frame) {}

    int64_t get_info(int32_t key, int64_t, int64_t) override {
        switch (key) {
            case noxa_ape::Source: return noxa_ape::address_parameter(&source);
            case noxa_ape::TerminatingBytes: return terminating_;
            case noxa_ape::BlocksPerFrame: return blocks_per_frame_;
            default: return 0;
        }
    }

    noxa_ape::MemorySource source;

private:
    int64_t terminating_;
    int64_t blocks_per_frame_;
};

// A range reader positioned at the start of the given stream.
struct RangeStream {
    RangeStream(std::vector<uint8_t> bytes, int32_t version)
        : source(std::move(bytes)), reader(&source, version, int32_t(source.size())) {
        reader.fill_at(0, 0);
    }
    noxa_ape::MemorySource source;
    noxa_ape::RangeBitReader reader;
};

struct LegacyStream {
    LegacyStream(std::vector<uint8_t> bytes, int32_t version, int64_t blocks_per_frame = 9216)
        : info(std::move(bytes), 0, blocks_per_frame), reader(info, version, int32_t(info.source.size())) {
        reader.fill_at(0, 0);
    }
    FakeInfo info;
    noxa_ape::LegacyBitReader reader;
};

// Bytes whose stream bits are the given string of '0' and '1' (spaces
// ignored), padded with zero bits to whole words.
inline std::vector<uint8_t> stream_of_bits(const char* bits) {
    noxa_fixture::BitWriter w;
    for (const char* p = bits; *p; ++p) {
        if (*p == '0' || *p == '1') w.write_bits(uint32_t(*p - '0'), 1);
    }
    return w.bytes();
}

inline std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

}  // namespace noxa_entropy_test
