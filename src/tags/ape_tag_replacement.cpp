/*
 * Builds a new file from two ranges of the old one with the new tag between them. plan_of works
 * out the ranges and refuses files whose layout it cannot establish, before anything is created.
 * Replacement::run then takes the disk steps in a fixed order, and TemporaryFile removes the
 * unfinished file on the early returns. Failures come back as a ReplacementResult whose message is
 * drawn from errno, so a failing step has to leave its reason there.
 */
#include "tags/ape_tag_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "container/file_beside.h"
#include "container/file_source.h"
#include "container/positioned_read.h"
#include "container/stream_locator.h"
#include "tags/ape_tag_reader.h"
#include "tags/id3v1_tag.h"

namespace noxa_ape {
namespace {

constexpr uint32_t kCopyBytes = 1u << 20;

// What the new file is made of: the old file's bytes [0, keep), the new
// tag, then the old file's bytes [tail_at, size).
struct Plan {
    // 0 <= keep <= tail_at <= size. The bytes between keep and tail_at are the old tag, which is
    // left out of the copy; equal values mean a pure insertion.
    int64_t keep = 0;
    int64_t tail_at = 0;
    int64_t size = 0;
};

ReplacementResult failure(ReplacementStatus status, std::string message) {
    ReplacementResult result;
    result.status = status;
    result.message = std::move(message);
    return result;
}

// A failure that left errno at 0 is reported as an I/O error, since the text for 0 would read like
// success.
std::string system_reason(int error) { return std::strerror(error != 0 ? error : EIO); }

// Where the old tag lies, from the readers' own findings: the audio ends
// where a sound APE tag begins, or else in front of an ID3v1 tag, or else at
// the end of the file.
ReplacementResult plan_of(ByteSource* source, Plan* plan) {
    if (locate_stream(source, false) < 0) return failure(ReplacementStatus::not_ape, "not a Monkey's Audio file");
    plan->size = source->size();
    const ApeTag ape = read_ape_tag(source);
    const bool id3v1 = read_id3v1_tag(source).present;
    // A damaged tag stops the replacement, because without trustworthy bounds the copy could drop
    // audio or keep part of the old tag.
    if (ape.present && (!ape.error.empty() || ape.offset < 0)) {
        return failure(ReplacementStatus::damaged_tag, "its APE tag is damaged (" + ape.error + ")");
    }
    if (ape.present) {
        // In a file of 1000 bytes with a 100-byte tag in front of an ID3v1 tag, keep is 772 and
        // tail_at is 872, so the last 128 bytes are copied behind the new tag.
        plan->keep = ape.offset;
        plan->tail_at = ape.end;
    } else {
        // Without an old APE tag the new one goes in front of the ID3v1 tag: 872 for both values
        // in a file of 1000 bytes. With no tag at all both equal size, and the tail copy has
        // nothing to do.
        plan->keep = id3v1 ? plan->size - kId3v1Bytes : plan->size;
        plan->tail_at = plan->keep;
    }
    return {};
}

// The temporary file and its name, removed unless it was renamed into place.
class TemporaryFile {
public:
    ~TemporaryFile() {
        if (descriptor_ >= 0) (void)::close(descriptor_);
        if (!name_.empty() && !kept_) (void)::unlink(name_.c_str());
    }
    bool create(const std::string& path, mode_t mode) {
        std::string name;
        descriptor_ = create_file_beside(path, "tag", mode, &name);
        // The name is recorded only once the file exists, so the destructor never unlinks a name
        // that this object did not create.
        if (descriptor_ >= 0) name_ = name;
        return descriptor_ >= 0;
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped, and a call
    // interrupted by a signal is repeated. A return of 0 counts as failure; otherwise the loop
    // might never end.
    bool write(const uint8_t* bytes, size_t count) const {
        while (count > 0) {
            const ssize_t written = ::write(descriptor_, bytes, count);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            bytes += written;
            count -= static_cast<size_t>(written);
        }
        return true;
    }
    bool sync() const { return ::fsync(descriptor_) == 0; }
    bool close() {
        // The descriptor is forgotten before the call, so that the destructor does not close the
        // number again even when closing fails. By then it could belong to another file.
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return ::close(descriptor) == 0;
    }
    int descriptor() const { return descriptor_; }
    const std::string& name() const { return name_; }
    void keep() { kept_ = true; }

private:
    int descriptor_ = -1;
    std::string name_;
    bool kept_ = false;
};

// Carries out one plan. It holds references to the path and the hook, so both must outlive it, and
// it owns the temporary file, which is cleaned up when this object is destroyed.
class Replacement {
public:
    Replacement(const std::string& path, const ReplacementHook& hook) : path_(path), hook_(hook) {}

    ReplacementResult run(FileSource& source, const Plan& plan, const std::vector<uint8_t>& tag, mode_t mode) {
        if (!step(ReplacementStep::create) || !temporary_.create(path_, mode)) {
            return failure(ReplacementStatus::write_failed,
                           "cannot create a file in " + folder_of(path_) + ": " + system_reason(errno));
        }
        // The mode given to open is masked by the umask; the new file must
        // be readable by exactly those who could read the old one.
        (void)fchmod(temporary_.descriptor(), mode);
        std::vector<uint8_t> buffer(kCopyBytes);
        // The order of these three calls is the layout of the new file, since the bytes are simply
        // appended. For an empty tag the middle call does nothing, which is how a tag is removed.
        if (!copy(source, 0, plan.keep, buffer) || !put(tag.data(), tag.size()) ||
            !copy(source, plan.tail_at, plan.size - plan.tail_at, buffer)) {
            return failure(source_failed_ ? ReplacementStatus::open_failed : ReplacementStatus::write_failed,
                           source_failed_ ? "cannot read " + path_ : write_error());
        }
        // The bytes reach the disk before the name does, so that no crash
        // can leave the name on a file that is not whole.
        if (!step(ReplacementStep::sync) || !temporary_.sync())
            return failure(ReplacementStatus::write_failed, write_error());
        // Closed before the rename because a file system may report a write error only here, while
        // the old file is still in place.
        if (!step(ReplacementStep::close) || !temporary_.close())
            return failure(ReplacementStatus::write_failed, write_error());
        if (!step(ReplacementStep::rename) || std::rename(temporary_.name().c_str(), path_.c_str()) != 0) {
            return failure(ReplacementStatus::write_failed, write_error());
        }
        // The temporary name is no longer ours after the rename, so the destructor must not unlink
        // it.
        temporary_.keep();
        if (!step(ReplacementStep::sync_folder) || !sync_folder()) {
            // This is a failure that undoes nothing: the name already refers to the new file, and
            // renamed tells the caller so.
            ReplacementResult result = failure(ReplacementStatus::write_failed,
                                               "cannot flush the folder of " + path_ + ": " + system_reason(errno));
            result.renamed = true;
            return result;
        }
        return {};
    }

private:
    bool step(ReplacementStep what) {
        if (!hook_ || hook_(what)) return true;
        // A refusal by the hook makes no system call, so errno is set here for the message that
        // the caller builds.
        errno = EIO;
        return false;
    }
    bool put(const uint8_t* bytes, size_t count) {
        // Returns before the hook is asked, so an empty piece does not count as a write step.
        if (count == 0) return true;
        return step(ReplacementStep::write) && temporary_.write(bytes, count);
    }
    bool copy(FileSource& source, int64_t at, int64_t length, std::vector<uint8_t>& buffer) {
        while (length > 0) {
            // Pieces are at most kCopyBytes, the size of the buffer that run allocates: 2.5 MiB is
            // copied as 1, 1 and 0.5 MiB, with one write step each.
            const auto count = static_cast<uint32_t>(std::min<int64_t>(length, kCopyBytes));
            if (!read_at(&source, at, buffer.data(), count)) {
                // Lets run tell an unreadable source from a failed write, as both make this
                // function return false.
                source_failed_ = true;
                return false;
            }
            if (!put(buffer.data(), count)) return false;
            at += count;
            length -= count;
        }
        return true;
    }
    bool sync_folder() {
        // A rename changes the folder, not the file, so flushing the file alone does not make the
        // new entry durable; the folder needs its own fsync.
        const int folder = ::open(folder_of(path_).c_str(), O_RDONLY | O_CLOEXEC);
        if (folder < 0) return false;
        const bool synced = ::fsync(folder) == 0;
        (void)::close(folder);
        return synced;
    }
    std::string write_error() const { return "cannot write beside " + path_ + ": " + system_reason(errno); }

    const std::string& path_;
    const ReplacementHook& hook_;
    TemporaryFile temporary_;
    bool source_failed_ = false;
};

}  // namespace

ReplacementResult replace_ape_tag(const std::string& path, const std::vector<uint8_t>& tag,
                                  const ReplacementHook& hook) {
    try {
        std::unique_ptr<FileSource> source = FileSource::open(path);
        struct stat status {};
        if (!source || stat(path.c_str(), &status) != 0) {
            return failure(ReplacementStatus::open_failed, "cannot open " + path + ": " + system_reason(errno));
        }
        Plan plan;
        ReplacementResult planned = plan_of(source.get(), &plan);
        if (planned.status != ReplacementStatus::ok) return planned;
        Replacement replacement(path, hook);
        // The mask drops the file type from st_mode and keeps the permission, set-ID and sticky
        // bits.
        return replacement.run(*source, plan, tag, status.st_mode & 07777);
    } catch (const std::bad_alloc&) {
        return failure(ReplacementStatus::write_failed, "out of memory");
    }
}

}  // namespace noxa_ape
