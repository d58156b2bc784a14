#include "container/file_source.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <limits>

#include "container/result_code.h"

namespace noxa_ape {

std::unique_ptr<FileSource> FileSource::open(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    struct stat status {};
    // A directory opens on some systems but cannot be read as a file.
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        // Closing a stream that was only read loses nothing, even if it fails.
        (void)std::fclose(file);
        return nullptr;
    }
    return std::unique_ptr<FileSource>(new FileSource(file, static_cast<int64_t>(status.st_size)));
}

FileSource::~FileSource() { (void)std::fclose(file_); }  // read only: nothing to lose

int32_t FileSource::read(void* buffer, uint32_t count, uint32_t* bytes_read) {
    size_t delivered = 0;
    // Reading past the end only delivers nothing; fread would do the same but
    // the explicit test keeps the stream out of its end-of-file state.
    if (position_ < size_ && count > 0) delivered = std::fread(buffer, 1, count, file_);
    position_ += static_cast<int64_t>(delivered);
    if (bytes_read) *bytes_read = static_cast<uint32_t>(delivered);
    return delivered == count ? kSuccess : kShortRead;
}

int32_t FileSource::seek(int64_t offset, int32_t origin) {
    int64_t target = 0;
    if (!seek_position(offset, origin, position_, size_, &target)) return kFailure;
    if (target < 0 || target > std::numeric_limits<off_t>::max()) return kFailure;
    if (fseeko(file_, static_cast<off_t>(target), SEEK_SET) != 0) return kFailure;
    position_ = target;
    return kSuccess;
}

}  // namespace noxa_ape
