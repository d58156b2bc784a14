/*
 * Reads a path, a memory block or user procedures through one HostFile interface. The open
 * functions fix the kind, and read, seek and length branch on it. position_ is relative to the
 * window and advances by what a read delivers. Each open object counts in files_open until its
 * destructor has closed the source.
 */
#include "host_file.h"

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace noxa_standin {
namespace {

std::atomic<uint32_t> files_open{0};

// The window [offset, offset + length) of a file of total bytes; length 0
// means to the end. False when the window starts past the end.
bool clip_window(uint64_t total, uint64_t offset, uint64_t& length) {
    // An offset equal to total passes and gives an empty window. Checking first keeps the
    // subtraction from wrapping, and comparing length with rest avoids an overflowing offset +
    // length. With total 100, offset 90 and length 20, length becomes 10.
    if (offset > total) return false;
    const uint64_t rest = total - offset;
    if (length == 0 || length > rest) length = rest;
    return true;
}

}  // namespace

uint32_t open_file_count() { return files_open.load(); }

HostFile* HostFile::open_path(const char* path, uint64_t offset, uint64_t length, uint32_t flags) {
    if (!path) return nullptr;
    std::FILE* stdio = std::fopen(path, "rb");
    if (!stdio) return nullptr;
    std::unique_ptr<HostFile> file(new HostFile);
    file->stdio_ = stdio;
    file->kind_ = Kind::Path;
    // Counted before the checks that can still fail: on those returns unique_ptr runs the
    // destructor, which closes stdio and lowers the count.
    ++files_open;
    if (fseeko(stdio, 0, SEEK_END) != 0) return nullptr;
    const off_t total = ftello(stdio);
    if (total < 0 || !clip_window(static_cast<uint64_t>(total), offset, length)) return nullptr;
    file->base_ = offset;
    file->length_ = length;
    file->flags_ = flags & NOXAS_STREAM_RESTRATE;
    return file.release();
}

HostFile* HostFile::open_memory(const void* memory, uint64_t offset, uint64_t length, uint32_t flags) {
    // A bare pointer carries no size to clip to, so a length of 0 is refused here.
    if (!memory || length == 0) return nullptr;
    auto* file = new HostFile;
    file->kind_ = Kind::Memory;
    file->memory_ = static_cast<const uint8_t*>(memory) + offset;
    file->length_ = length;
    file->flags_ = flags & NOXAS_STREAM_RESTRATE;
    ++files_open;
    return file;
}

HostFile* HostFile::open_user(const NoxasFileProcs& procs, void* user, uint32_t flags) {
    // The length and seek procedures may be null. On refusal close is not called, so user stays
    // with the caller.
    if (!procs.read || !procs.close) return nullptr;
    auto* file = new HostFile;
    file->kind_ = Kind::User;
    file->procs_ = procs;
    file->user_ = user;
    file->flags_ = (flags & NOXAS_STREAM_RESTRATE) | (procs.seek ? 0 : NOXAS_FILE_BUFFERED);
    ++files_open;
    return file;
}

HostFile::~HostFile() {
    if (stdio_) (void)std::fclose(stdio_);  // opened for reading: a failed close loses nothing
    if (kind_ == Kind::User) procs_.close(user_);
    --files_open;
}

uint32_t HostFile::read(void* buffer, uint32_t count) {
    if (!buffer) return 0;
    uint32_t delivered = 0;
    switch (kind_) {
        case Kind::Path: {
            const uint64_t left = position_ < length_ ? length_ - position_ : 0;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(count, left));
            // Seeks before each read, so position_ alone decides where the data comes from.
            if (want == 0 || fseeko(stdio_, static_cast<off_t>(base_ + position_), SEEK_SET) != 0) return 0;
            delivered = static_cast<uint32_t>(std::fread(buffer, 1, want, stdio_));
            break;
        }
        case Kind::Memory: {
            const uint64_t left = position_ < length_ ? length_ - position_ : 0;
            delivered = static_cast<uint32_t>(std::min<uint64_t>(count, left));
            std::memcpy(buffer, memory_ + position_, delivered);
            break;
        }
        case Kind::User:
            delivered = procs_.read(buffer, count, user_);
            // An error value or a count beyond the request is taken as nothing read, so position_
            // stays put.
            if (delivered == 0xFFFFFFFFu || delivered > count) delivered = 0;
            break;
    }
    position_ += delivered;
    return delivered;
}

bool HostFile::seek(int64_t offset) {
    if (offset < 0) return false;
    const uint64_t target = static_cast<uint64_t>(offset);
    // For user files the seek procedure decides, without a check against the length. position_
    // changes only after success.
    if (kind_ == Kind::User) {
        if (!procs_.seek || !procs_.seek(target, user_)) return false;
    } else if (target > length_) {
        return false;
    }
    position_ = target;
    return true;
}

uint64_t HostFile::length() {
    if (kind_ == Kind::User) return procs_.length ? procs_.length(user_) : 0;
    return length_;
}

}  // namespace noxa_standin
