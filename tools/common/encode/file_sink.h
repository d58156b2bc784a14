#pragma once
// The encoder's sink over an open file: appends go through a buffer, the
// front written again at the end goes straight to its place. The first
// failure is kept with the system's reason (a full disk, a file size
// limit), and every later call fails too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/file_encoder.h"

namespace noxa_tool {

class FileSink final : public noxa_ape::EncodedSink {
public:
    // descriptor is not owned; the file is written from offset 0 on.
    explicit FileSink(int descriptor);

    bool append(const uint8_t* bytes, size_t count) override;
    bool overwrite(uint64_t offset, const uint8_t* bytes, size_t count) override;
    // Writes what is buffered; false on failure.
    bool flush();

    // The system's error of the first failure, 0 while none happened.
    int error() const { return error_; }
    // Bytes appended so far.
    uint64_t size() const { return written_ + buffer_.size(); }

private:
    // At *offset, or appended when offset is null.
    bool write_at(const uint8_t* bytes, size_t count, const uint64_t* offset);
    bool fail(int error);

    int descriptor_;
    std::vector<uint8_t> buffer_;
    uint64_t written_ = 0;
    int error_ = 0;
};

}  // namespace noxa_tool
