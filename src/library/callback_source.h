#pragma once
// Byte sources over the caller's read, seek and size callbacks. The
// callbacks have one position for all, while the library's readers (the
// reader's own decoder, and during verify a decoder per thread) each need
// one of their own: every source keeps its own position, and the shared
// input serialises the calls, repositioning only when the last call left
// the input elsewhere.
#include <cstdint>
#include <memory>
#include <mutex>

#include "container/byte_source.h"
#include "noxa_ape/noxa_ape_file.h"

namespace noxa_ape {

class CallbackInput {
public:
    CallbackInput(const noxa_ape_io& io, void* user);
    // Reads up to count bytes at offset; the count delivered, -1 when the
    // callbacks failed before any arrived.
    int64_t read_at(int64_t offset, void* buffer, uint32_t count);
    // As the size callback answered when the input was opened.
    int64_t size() const { return size_; }

private:
    noxa_ape_io io_;
    void* user_;
    int64_t size_;
    std::mutex mutex_;
    int64_t position_ = -1;  // where the callbacks are, -1 when unknown
};

class CallbackSource final : public ByteSource {
public:
    explicit CallbackSource(std::shared_ptr<CallbackInput> input) : input_(std::move(input)) {}

    int32_t read(void* buffer, uint32_t count, uint32_t* bytes_read) override;
    int32_t seek(int64_t offset, int32_t origin) override;
    int64_t position() override { return position_; }
    int64_t size() override { return input_->size(); }

private:
    std::shared_ptr<CallbackInput> input_;
    int64_t position_ = 0;
};

}  // namespace noxa_ape
