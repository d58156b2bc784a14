#pragma once
// Files written beside another under a hidden temporary name, to be renamed
// over it once whole: the name's parts, the creation of a name no one else
// uses, and the file itself until it is given its name.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace noxa_ape {

// The folder part of path ("." when it has none, "/" at the root) and the
// name part.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);

// A name ".NAME.PURPOSE-PID-N" in path's folder, with an N this process has
// not given out before.
std::string next_name_beside(const std::string& path, const char* purpose);

// Creates and opens for writing a new file of such a name with mode (less
// the umask); the descriptor, with *name set, or -1 with errno set.
int create_file_beside(const std::string& path, const char* purpose, mode_t mode, std::string* name);

// Writes all count bytes to descriptor, at *offset or at its position when
// offset is null, going on after short writes and interruptions; false with
// errno set (ENOSPC for a write that takes nothing).
bool write_fully(int descriptor, const uint8_t* bytes, size_t count, const uint64_t* offset);

// Gives the closed file temporary (beside path) path's name. Over a file
// that is there only with replace; otherwise false with errno EEXIST, the
// file there untouched. False with errno set when the system refuses.
bool give_name_beside(const std::string& temporary, const std::string& path, bool replace);

// A new file beside a destination path, written whole before it takes the
// destination's name, so that the name is never on a file that is not whole
// (or not on the disk). Removed when the object goes without having been
// named. Every member that can fail returns false with errno set.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile() { abandon(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The empty temporary file beside path, as create_file_beside makes it.
    bool create(const std::string& path, const char* purpose, mode_t mode);

    // count bytes at the end of what was written, or at offset (within or at
    // the end of what was written).
    bool append(const uint8_t* bytes, size_t count) const { return write_fully(descriptor_, bytes, count, nullptr); }
    bool write_at(uint64_t offset, const uint8_t* bytes, size_t count) const {
        return write_fully(descriptor_, bytes, count, &offset);
    }
    // Its bytes to the disk, then the descriptor closed.
    bool sync() const;
    bool close();

    // Gives the closed file path's name, as give_name_beside does.
    bool take_name(bool replace);
    // The folder's entries to the disk, so that the new name outlives a crash.
    bool sync_folder() const;

    // Closes and removes the file unless it took its name; idempotent.
    void abandon();

    int descriptor() const { return descriptor_; }
    const std::string& name() const { return name_; }
    bool named() const { return named_; }

private:
    std::string path_;
    std::string name_;
    int descriptor_ = -1;
    bool named_ = false;
};

}  // namespace noxa_ape
