#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "container/byte_source.h"

namespace noxa_ape {

// A ByteSource over a file on disk, for the tools and the tests (the add-on
// itself reads through the host's file layer).
class FileSource final : public ByteSource {
public:
    // Null when the file cannot be opened for reading.
    static std::unique_ptr<FileSource> open(const std::string& path);
    ~FileSource() override;

    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    int32_t read(void* buffer, uint32_t count, uint32_t* bytes_read) override;
    int32_t seek(int64_t offset, int32_t origin) override;
    int64_t position() override { return position_; }
    int64_t size() override { return size_; }

private:
    FileSource(std::FILE* file, int64_t size) : file_(file), size_(size) {}

    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

}  // namespace noxa_ape
