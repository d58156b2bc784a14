/*
 * Turns a path or standard input into a seekable SharedFile of known size. open_input hands on a
 * regular file's descriptor, for standard input a duplicate that starts at its current offset, and
 * sends other readable inputs through spill, which copies them into a temporary file. A failure
 * leaves file null and puts the reason in error. read_whole_input builds on open_input and loads
 * the bytes once their number is within the limit.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/positioned_read.h"

namespace noxa_tool {
namespace {

constexpr size_t kCopyBytes = 1 << 16;

// Closes a descriptor unless it was handed on.
struct DescriptorGuard {
    int descriptor;
    ~DescriptorGuard() {
        if (descriptor >= 0) (void)close(descriptor);
    }
    // Leaves -1 behind, which the destructor skips, so the descriptor has one owner at a time.
    int release() {
        const int kept = descriptor;
        descriptor = -1;
        return kept;
    }
};

std::string reason(int error) { return std::strerror(error); }

std::string keep_failure(const std::string& what, const std::string& folder, int error) {
    return "cannot keep a copy of " + what + " in " + folder + ": " + reason(error);
}

// Copies everything from descriptor (up to its end) into an unlinked
// temporary file; answers the copy, or why it could not be made.
OpenedInput spill(int descriptor, const std::string& what) {
    OpenedInput input;
    const std::string folder = temporary_folder();
    // mkstemp overwrites the six X's in place with the name it chose, so the string must be
    // writable, and unlink then needs that changed name.
    std::string name = folder + "/noxa-ape-input.XXXXXX";
    const int copy = mkstemp(name.data());
    if (copy < 0) {
        input.error = "cannot make a temporary copy of " + what + " in " + folder + ": " + reason(errno);
        return input;
    }
    // Unlinked at once: the descriptor keeps the file alive, and nothing
    // remains once it is closed, whatever ends the program.
    (void)unlink(name.c_str());
    // Each early return below closes the copy through this guard, and as its name is already gone,
    // that also frees its disk space.
    DescriptorGuard kept{copy};
    std::vector<char> buffer(kCopyBytes);
    int64_t total = 0;
    for (;;) {
        const ssize_t got = read(descriptor, buffer.data(), buffer.size());
        // A signal that arrived before any data was read is no failure; the same read is tried
        // again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            input.error = "cannot read " + what + ": " + reason(errno);
            return input;
        }
        if (got == 0) break;
        // write may take less than it was given: of 65536 bytes it may accept 40000, and the next
        // round then writes the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(copy, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                input.error = keep_failure(what, folder, errno);
                return input;
            }
            done += put;
        }
        total += got;
    }
    // The guard gives the descriptor up here, so its destructor does not close the file that the
    // SharedFile now reads. total counts the bytes copied and becomes its size.
    input.file = std::make_shared<noxa_ape::SharedFile>(kept.release(), 0, total);
    return input;
}

}  // namespace

std::string temporary_folder() {
    const char* configured = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the copy's name would begin at the root folder.
    return configured != nullptr && configured[0] != '\0' ? configured : "/tmp";
}

OpenedInput open_input(const std::string& path) {
    OpenedInput input;
    if (path == "-") {
        struct stat status {};
        if (fstat(STDIN_FILENO, &status) != 0) {
            input.error = "cannot read standard input: " + reason(errno);
            return input;
        }
        if (S_ISREG(status.st_mode)) {
            // A file redirected to standard input is read where it is, from
            // where standard input stands in it.
            const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
            // A duplicate, so that the SharedFile is given a descriptor of its own and not number
            // 0 itself.
            const int own = dup(STDIN_FILENO);
            if (own < 0 || at < 0) {
                if (own >= 0) (void)close(own);
                input.error = "cannot read standard input: " + reason(errno);
                return input;
            }
            // Only what lies ahead of the offset counts: a file of 1000 bytes read up to 300
            // leaves 700, and an offset beyond the end leaves 0, not a negative size.
            const int64_t left = status.st_size > at ? static_cast<int64_t>(status.st_size - at) : 0;
            input.file = std::make_shared<noxa_ape::SharedFile>(own, static_cast<int64_t>(at), left);
            return input;
        }
        return spill(STDIN_FILENO, "standard input");
    }
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        input.error = "cannot open: " + reason(errno);
        return input;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        // status starts zeroed, so after a failed fstat S_ISDIR is false and the system's reason
        // is given. The message is built before close, which could change errno.
        input.error = S_ISDIR(status.st_mode) ? "is a folder, not a file" : "cannot open: " + reason(errno);
        (void)close(descriptor);
        return input;
    }
    if (!S_ISREG(status.st_mode)) {
        // The original is closed only after spill has returned; the copy does not depend on it.
        const DescriptorGuard opened{descriptor};
        return spill(opened.descriptor, "the input");
    }
    input.file = std::make_shared<noxa_ape::SharedFile>(descriptor, 0, static_cast<int64_t>(status.st_size));
    return input;
}

bool read_whole_input(const std::string& path, int64_t max_bytes, const char* what, std::string& bytes,
                      std::string& error) {
    const OpenedInput input = open_input(path);
    if (!input.file) {
        error = input.error;
        return false;
    }
    // Checked before the buffer is sized, so an oversized input costs no memory. A piped input has
    // by then been copied to disk in full.
    if (input.file->size() > max_bytes) {
        error = std::string("larger than ") + what + " can be (" + std::to_string(input.file->size()) + " bytes)";
        return false;
    }
    noxa_ape::DescriptorSource source(input.file);
    bytes.resize(static_cast<size_t>(input.file->size()));
    if (!noxa_ape::read_at(&source, 0, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        // EIO stands in when the read failed without errno being set.
        error = std::string("cannot read: ") + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace noxa_tool
