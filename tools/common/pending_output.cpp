/*
 * Writes a file under a temporary name and gives it the real one on commit. create opens the
 * temporary file and registers it for removal on interruption; the caller writes through
 * descriptor or stream, then calls commit, which closes before it renames. The destructor closes
 * what is still open, unlinks an uncommitted file and frees the cleanup slot.
 */
#include "pending_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "container/file_beside.h"
#include "interrupt_cleanup.h"

namespace noxa_tool {
namespace {

constexpr int kNameAttempts = 100;

// Compares device and inode, so hard links and symbolic links to the input are recognised too. A
// path that does not exist gives false.
bool same_file(const noxa_ape::SharedFile& input, const std::string& path) {
    struct stat in {};
    struct stat out {};
    return fstat(input.descriptor(), &in) == 0 && stat(path.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

}  // namespace

std::string write_failure(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error != 0 ? error : EIO);
}

std::string destination_problem(const noxa_ape::SharedFile* input, const std::string& path, bool replace,
                                bool* exists) {
    *exists = false;
    // Comes first and ignores replace: even a caller that may overwrite must not write over its
    // own input. *exists stays false here.
    if (input != nullptr && same_file(*input, path)) return path + " is the input file";
    struct stat status {};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    if (!replace && lstat(path.c_str(), &status) == 0) {
        *exists = true;
        return path + " exists";
    }
    return {};
}

std::unique_ptr<PendingOutput> PendingOutput::create(const std::string& path, std::string* error) {
    const std::string message = "noxa-ape: interrupted: removed the unfinished " + path + "\n";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string temporary = noxa_ape::next_name_beside(path, "part");
        // Registered before the file exists, so that no moment is left in
        // which an interruption would leave it behind.
        const int slot = register_interrupt_cleanup(temporary, message);
        // 0666 less the umask: the file gets the permissions any new file gets.
        const int descriptor = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            return std::unique_ptr<PendingOutput>(new PendingOutput(path, temporary, descriptor, slot));
        }
        // Saved because unregistering may change errno, which both the test below and the message
        // after the loop read.
        const int reason = errno;
        unregister_interrupt_cleanup(slot);
        errno = reason;
        // Only a name already taken is worth another attempt; a missing folder or a lack of
        // permission would fail the same way each time.
        if (errno != EEXIST) break;
    }
    *error = "cannot create a file in " + noxa_ape::folder_of(path) + ": " + std::strerror(errno);
    return nullptr;
}

PendingOutput::PendingOutput(std::string path, std::string temporary, int descriptor, int cleanup_slot)
    : path_(std::move(path)), temporary_(std::move(temporary)), descriptor_(descriptor), cleanup_slot_(cleanup_slot) {}

PendingOutput::~PendingOutput() {
    std::string ignored;
    (void)close(&ignored);
    if (!committed_) (void)unlink(temporary_.c_str());
    // Released last, so that an interruption before the unlink still removes the file.
    unregister_interrupt_cleanup(cleanup_slot_);
}

std::FILE* PendingOutput::stream() {
    // Made on first use and then reused. Unlike fopen, fdopen with "w+b" does not truncate, so
    // bytes already written stay.
    if (stream_ == nullptr && descriptor_ >= 0) stream_ = fdopen(descriptor_, "w+b");
    return stream_;
}

bool PendingOutput::close(std::string* error) {
    if (descriptor_ < 0) return true;
    // fclose also closes the descriptor underneath, so just one of the two calls may run. It
    // flushes the buffer first, which is where a full disk may first show.
    const bool closed = stream_ != nullptr ? std::fclose(stream_) == 0 : ::close(descriptor_) == 0;
    const int reason = errno;
    stream_ = nullptr;
    descriptor_ = -1;
    if (!closed) *error = write_failure(path_, reason);
    return closed;
}

bool PendingOutput::commit(bool replace, std::string* error, bool* exists) {
    *exists = false;
    // Closing first means that buffered data which cannot be written stops the commit before path
    // is touched.
    if (!close(error)) return false;
    if (noxa_ape::give_name_beside(temporary_, path_, replace)) {
        committed_ = true;
        return true;
    }
    if (!replace && errno == EEXIST) {
        *exists = true;
        *error = path_ + " exists";
        return false;
    }
    *error = write_failure(path_, errno);
    // committed_ is still false, so the destructor removes the temporary file.
    return false;
}

}  // namespace noxa_tool
