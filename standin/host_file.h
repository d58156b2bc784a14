#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "noxa/noxa_standin.h"

namespace noxa_standin {

// One open file of the host's file layer: a local file, a memory block or
// user procedures. Positions are relative to the visible window
// [offset, offset + length) of the underlying file.
class HostFile {
public:
    static HostFile* open_path(const char* path, uint64_t offset, uint64_t length, uint32_t flags);
    static HostFile* open_memory(const void* memory, uint64_t offset, uint64_t length, uint32_t flags);
    static HostFile* open_user(const NoxasFileProcs& procs, void* user, uint32_t flags);
    ~HostFile();

    uint32_t flags() const { return flags_; }
    uint32_t read(void* buffer, uint32_t count);
    bool seek(int64_t offset);
    uint64_t position() const { return position_; }
    uint64_t length();

    // The stream this file was handed to, 0 while nobody owns it.
    uint32_t owner = 0;

private:
    HostFile() = default;

    enum class Kind { Path, Memory, User } kind_ = Kind::Path;
    uint32_t flags_ = 0;
    std::FILE* stdio_ = nullptr;
    const uint8_t* memory_ = nullptr;
    uint64_t base_ = 0;
    uint64_t length_ = 0;
    uint64_t position_ = 0;
    NoxasFileProcs procs_{};
    void* user_ = nullptr;
};

uint32_t open_file_count();

}  // namespace noxa_standin
