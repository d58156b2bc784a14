#include "library/writer_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace noxa_ape {
namespace {

// The most the write callback is handed at once.
constexpr size_t kCallbackPieceBytes = size_t{1} << 20;

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

int PathOutput::open(const std::string& path, bool replace, std::unique_ptr<WriterOutput>* output) {
    // Refused before anything is created; finish checks again, in one step
    // with the naming, for a file that appears meanwhile.
    if (!replace && exists(path)) return NOXA_APE_ERROR_EXISTS;
    std::unique_ptr<PathOutput> opened(new PathOutput(replace));
    if (!opened->file_.create(path, "write", 0666)) return NOXA_APE_ERROR_WRITE;
    *output = std::move(opened);
    return NOXA_APE_OK;
}

int PathOutput::commit() {
    // The bytes reach the disk before the name does, so that no crash can
    // leave the name on a file that is not whole.
    if (!file_.sync() || !file_.close()) {
        file_.abandon();
        return NOXA_APE_ERROR_WRITE;
    }
    if (!file_.take_name(replace_)) {
        const int code = errno == EEXIST ? NOXA_APE_ERROR_EXISTS : NOXA_APE_ERROR_WRITE;
        file_.abandon();
        return code;
    }
    return file_.sync_folder() ? NOXA_APE_OK : NOXA_APE_ERROR_WRITE;
}

bool CallbackOutput::append(const uint8_t* bytes, size_t count) {
    if (position_ != end_ && !seek(end_)) return false;
    if (!put(bytes, count)) return false;
    end_ = position_;
    return true;
}

bool CallbackOutput::overwrite(uint64_t offset, const uint8_t* bytes, size_t count) {
    if (offset > end_ || count > end_ - offset) return false;
    return seek(offset) && put(bytes, count);
}

bool CallbackOutput::put(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const auto want = static_cast<int32_t>(std::min(count, kCallbackPieceBytes));
        const int32_t wrote = io_.write(user_, bytes, want);
        // Nothing written, or more than asked: either way the position is
        // no longer known.
        if (wrote <= 0 || wrote > want) return false;
        bytes += wrote;
        count -= static_cast<size_t>(wrote);
        position_ += static_cast<uint64_t>(wrote);
    }
    return true;
}

bool CallbackOutput::seek(uint64_t position) {
    if (io_.seek(user_, static_cast<int64_t>(position)) != 0) return false;
    position_ = position;
    return true;
}

}  // namespace noxa_ape
