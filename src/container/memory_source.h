#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/byte_source.h"

namespace noxa_ape {

// A ByteSource over bytes in memory, either owned (a vector) or borrowed (a
// pointer and a length that must outlive the source). Tests can make it hide
// its size or fail its reads at a chosen offset, the way a stream without a
// known length or a failing storage device behaves.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes);
    MemorySource(const uint8_t* data, size_t length);

    int32_t read(void* buffer, uint32_t count, uint32_t* bytes_read) override;
    int32_t seek(int64_t offset, int32_t origin) override;
    int64_t position() override { return position_; }
    int64_t size() override { return size_known_ ? static_cast<int64_t>(length_) : 0; }

    // size() answers 0 (unknown) while hidden; reads are unaffected.
    void hide_size(bool hidden) { size_known_ = !hidden; }
    // Reads deliver nothing at or beyond offset and report failure, as if the
    // medium failed there; a negative offset lifts the limit.
    void fail_reads_from(int64_t offset) { fail_offset_ = offset; }
    // Number of read calls so far, for tests that bound the work done.
    uint64_t read_calls() const { return read_calls_; }

private:
    std::vector<uint8_t> owned_;
    const uint8_t* data_ = nullptr;
    size_t length_ = 0;
    int64_t position_ = 0;
    int64_t fail_offset_ = -1;
    bool size_known_ = true;
    uint64_t read_calls_ = 0;
};

}  // namespace noxa_ape
