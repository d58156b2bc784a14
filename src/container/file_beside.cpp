/*
 * Builds a file under a hidden name in its destination's folder, then moves it to the final name
 * by link or rename, which work only within one file system. PendingFile carries the state between
 * calls: create, then writes, sync, close, take_name and sync_folder, in that order, since sync
 * needs the descriptor that close gives up. Failures travel through errno, so cleanup on the way
 * out has to preserve it.
 */
#include "container/file_beside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>

namespace noxa_ape {
namespace {

constexpr int kNameAttempts = 100;

// The largest offset a write can start at here, off_t being signed.
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

}  // namespace

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "a/b.ape" gives "a", "/b.ape" gives "/" and a bare "b.ape" gives ".", so the result can
    // always be opened as a folder.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string next_name_beside(const std::string& path, const char* purpose) {
    // Atomic, so that threads building names at the same moment draw different numbers.
    static std::atomic<unsigned> counter{0};
    return folder_of(path) + "/." + name_of(path) + "." + purpose + "-" + std::to_string(getpid()) + "-" +
           std::to_string(counter++);
}

int create_file_beside(const std::string& path, const char* purpose, mode_t mode, std::string* name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        *name = next_name_beside(path, purpose);
        const int descriptor = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // O_EXCL makes open fail with EEXIST on a name already present, such as a leftover from an
        // earlier process with the same pid. Only that case is worth another number; other errors
        // would just repeat.
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

bool give_name_beside(const std::string& temporary, const std::string& path, bool replace) {
    if (!replace) {
        // A link fails where the name is taken, in one step with the check.
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            (void)::unlink(temporary.c_str());  // the name that stays is path
            return true;
        }
        struct stat status {};
        // link may fail for another reason although the name is taken, so lstat checks for it; it
        // also sees a symbolic link whose target is gone.
        if (errno == EEXIST || ::lstat(path.c_str(), &status) == 0) {
            errno = EEXIST;
            return false;
        }
        // File systems without hard links: there the check and the rename
        // are two steps.
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool PendingFile::create(const std::string& path, const char* purpose, mode_t mode) {
    abandon();
    std::string name;
    descriptor_ = create_file_beside(path, purpose, mode, &name);
    if (descriptor_ < 0) return false;
    path_ = path;
    name_ = name;
    named_ = false;
    return true;
}

bool write_fully(int descriptor, const uint8_t* bytes, size_t count, const uint64_t* offset) {
    uint64_t at = offset != nullptr ? *offset : 0;
    while (count > 0) {
        // Beyond this limit the cast to off_t would turn negative.
        if (offset != nullptr && at > kMaxOffset) {
            errno = EFBIG;
            return false;
        }
        const ssize_t written = offset != nullptr ? ::pwrite(descriptor, bytes, count, static_cast<off_t>(at))
                                                  : ::write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        // A write that takes nothing without an error would never end.
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
        at += static_cast<uint64_t>(written);
    }
    return true;
}

bool PendingFile::sync() const { return ::fsync(descriptor_) == 0; }

bool PendingFile::close() {
    if (descriptor_ < 0) return true;
    const int descriptor = descriptor_;
    // Forgotten before the call, so that a failed close is never repeated on a number the system
    // may have handed out again.
    descriptor_ = -1;
    return ::close(descriptor) == 0;
}

bool PendingFile::take_name(bool replace) {
    if (name_.empty() || named_) {
        errno = EINVAL;
        return false;
    }
    named_ = give_name_beside(name_, path_, replace);
    return named_;
}

bool PendingFile::sync_folder() const {
    const int folder = ::open(folder_of(path_).c_str(), O_RDONLY | O_CLOEXEC);
    if (folder < 0) return false;
    const bool synced = ::fsync(folder) == 0;
    const int reason = errno;
    (void)::close(folder);
    // close may overwrite errno, and the caller needs the one fsync left.
    errno = reason;
    return synced;
}

void PendingFile::abandon() {
    const int reason = errno;
    (void)close();
    // Once named_ is set, the temporary name no longer belongs to this object and is left alone.
    if (!name_.empty() && !named_) (void)::unlink(name_.c_str());
    name_.clear();
    errno = reason;
}

}  // namespace noxa_ape
