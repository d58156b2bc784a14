#pragma once
// An open file that several readers share: each DescriptorSource over it
// keeps its own position and reads with pread, so readers on several
// threads need no lock, and a file that has no name any more (standard
// input kept in an unlinked temporary file) can still be read by more than
// one of them.
#include <cstdint>
#include <memory>

#include "container/byte_source.h"

namespace noxa_ape {

class SharedFile {
public:
    // Takes ownership of descriptor; the file's bytes are those from base on,
    // size of them.
    SharedFile(int descriptor, int64_t base, int64_t size) : descriptor_(descriptor), base_(base), size_(size) {}
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    int descriptor() const { return descriptor_; }
    int64_t base() const { return base_; }
    int64_t size() const { return size_; }

private:
    int descriptor_;
    int64_t base_;
    int64_t size_;
};

class DescriptorSource final : public ByteSource {
public:
    explicit DescriptorSource(std::shared_ptr<const SharedFile> file) : file_(std::move(file)) {}

    int32_t read(void* buffer, uint32_t count, uint32_t* bytes_read) override;
    int32_t seek(int64_t offset, int32_t origin) override;
    int64_t position() override { return position_; }
    int64_t size() override { return file_->size(); }
    // The system's error of the last read that failed; 0 when none did, or
    // when a read fell short because the file ended before its known size
    // (it shrank while it was read).
    int last_error() const { return last_error_; }

private:
    std::shared_ptr<const SharedFile> file_;
    int64_t position_ = 0;
    int last_error_ = 0;
};

}  // namespace noxa_ape
