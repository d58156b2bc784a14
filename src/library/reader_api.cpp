// The reader's half of the C interface: opening, information, PCM, seeks
// and verification, each checking its arguments and guarding its body.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "container/memory_source.h"
#include "container/shared_file.h"
#include "library/api_guard.h"
#include "library/callback_source.h"
#include "library/file_reader.h"
#include "noxa_ape/noxa_ape_file.h"

using noxa_ape::guarded;

namespace {

// Moves the finished reader across the C boundary: release() hands ownership to the caller, who
// gives it back through noxa_ape_reader_destroy. If open() left the pointer empty, the caller
// receives null along with the code.
int open_with(noxa_ape::SourceOpener opener, noxa_ape_reader** reader) {
    std::unique_ptr<noxa_ape_reader> opened;
    const int code = noxa_ape_reader::open(std::move(opener), &opened);
    *reader = opened.release();
    return code;
}

}  // namespace

extern "C" {

// The out pointer is cleared before the other checks, so after any failure except a null reader
// argument the caller holds null and not a stale handle.
NOXA_APE_FILE_API int noxa_ape_reader_open_path(const char* path, noxa_ape_reader** reader) {
    if (reader == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    *reader = nullptr;
    if (path == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    return guarded([&] {
        // Opened once and read through positioned reads: the verify threads
        // share it, and the reader keeps the file it opened even when the
        // name is given to another (a tag written beside it and renamed).
        const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (descriptor < 0) return NOXA_APE_ERROR_OPEN;
        // Only regular files pass. A directory, pipe or device can be opened with O_RDONLY too,
        // but it is refused here as OPEN and its descriptor closed.
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            (void)close(descriptor);
            return NOXA_APE_ERROR_OPEN;
        }
        std::shared_ptr<const noxa_ape::SharedFile> file;
        // Until the SharedFile exists the descriptor belongs to this function, so a failed
        // allocation has to close it before the exception travels on to guarded().
        try {
            file = std::make_shared<const noxa_ape::SharedFile>(descriptor, 0, int64_t{status.st_size});
        } catch (...) {
            (void)close(descriptor);
            throw;
        }
        // The opener can be called more than once: each call makes a new source over the same
        // SharedFile, and the captured shared_ptr keeps that file alive as long as the opener
        // exists.
        return open_with([file] { return std::unique_ptr<noxa_ape::ByteSource>(new noxa_ape::DescriptorSource(file)); },
                         reader);
    });
}

// Only the pointer and length are captured, not the bytes, so the caller's memory must stay valid
// and unchanged while the reader is in use.
NOXA_APE_FILE_API int noxa_ape_reader_open_memory(const void* data, uint64_t size, noxa_ape_reader** reader) {
    if (reader == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    *reader = nullptr;
    // Null is allowed with a size of 0, which leaves the verdict on empty input to the reader. The
    // SIZE_MAX test matters where size_t has 32 bits and the cast below would cut the size short;
    // the other keeps it within a signed 64-bit offset.
    if ((data == nullptr && size > 0) || size > SIZE_MAX || size > uint64_t{INT64_MAX}) return NOXA_APE_ERROR_ARGUMENT;
    return guarded([&] {
        const auto* bytes = static_cast<const uint8_t*>(data);
        const auto length = static_cast<size_t>(size);
        return open_with(
            [bytes, length] {
                return std::unique_ptr<noxa_ape::ByteSource>(new noxa_ape::MemorySource(bytes, length));
            },
            reader);
    });
}

NOXA_APE_FILE_API int noxa_ape_reader_open_io(const noxa_ape_io* io, void* user, noxa_ape_reader** reader) {
    if (reader == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    *reader = nullptr;
    if (io == nullptr || io->read == nullptr || io->seek == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    return guarded([&] {
        // Every source the opener makes shares this one CallbackInput, and with it the caller's
        // callbacks and user pointer.
        auto input = std::make_shared<noxa_ape::CallbackInput>(*io, user);
        return open_with([input] { return std::unique_ptr<noxa_ape::ByteSource>(new noxa_ape::CallbackSource(input)); },
                         reader);
    });
}

NOXA_APE_FILE_API void noxa_ape_reader_destroy(noxa_ape_reader* reader) { delete reader; }

NOXA_APE_FILE_API int noxa_ape_reader_info(const noxa_ape_reader* reader, noxa_ape_info* info) {
    if (reader == nullptr || info == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    *info = reader->info();
    return NOXA_APE_OK;
}

// Hands out a view, not a copy: the bytes remain the reader's and must not be freed. A missing
// header is NOT_FOUND with null and 0, not OK with an empty range.
NOXA_APE_FILE_API int noxa_ape_reader_wav_header(const noxa_ape_reader* reader, const uint8_t** bytes, uint32_t* size) {
    if (reader == nullptr || bytes == nullptr || size == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    *bytes = nullptr;
    *size = 0;
    if (reader->wav_header().empty()) return NOXA_APE_ERROR_NOT_FOUND;
    *bytes = reader->wav_header().data();
    *size = static_cast<uint32_t>(reader->wav_header().size());
    return NOXA_APE_OK;
}

// A null buffer is allowed with a count of 0. The count copied is zeroed before the guarded call,
// so it is defined even when an exception ends the read.
NOXA_APE_FILE_API int noxa_ape_reader_terminating_bytes(noxa_ape_reader* reader, uint64_t offset, void* buffer,
                                                        uint32_t count, uint32_t* copied) {
    if (reader == nullptr || copied == nullptr || (buffer == nullptr && count > 0)) return NOXA_APE_ERROR_ARGUMENT;
    *copied = 0;
    return guarded([&] { return reader->terminating_bytes(offset, buffer, count, copied); });
}

// 0 stands for a null reader or an unknown layout, since the return value has no room for a result
// code.
NOXA_APE_FILE_API uint32_t noxa_ape_reader_block_bytes(const noxa_ape_reader* reader, int layout) {
    noxa_ape::PcmLayout pcm_layout{};
    if (reader == nullptr || !noxa_ape::pcm_layout_from_int(layout, &pcm_layout)) return 0;
    return reader->block_bytes(pcm_layout);
}

NOXA_APE_FILE_API int noxa_ape_reader_read(noxa_ape_reader* reader, void* buffer, uint32_t blocks, int layout,
                                           uint32_t* blocks_read) {
    noxa_ape::PcmLayout pcm_layout{};
    // Zeroed before the arguments are judged, so a caller that loops on the count sees 0 even when
    // the call is refused.
    if (blocks_read != nullptr) *blocks_read = 0;
    if (reader == nullptr || blocks_read == nullptr || (buffer == nullptr && blocks > 0) ||
        !noxa_ape::pcm_layout_from_int(layout, &pcm_layout)) {
        return NOXA_APE_ERROR_ARGUMENT;
    }
    return guarded([&] { return reader->read(buffer, blocks, pcm_layout, blocks_read); });
}

NOXA_APE_FILE_API int32_t noxa_ape_reader_damaged_frame(const noxa_ape_reader* reader) {
    return reader != nullptr ? reader->damaged_frame() : -1;
}

NOXA_APE_FILE_API int noxa_ape_reader_seek(noxa_ape_reader* reader, int64_t block) {
    if (reader == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    // The position is not checked here; the reader's own seek() judges it.
    return guarded([&] { return reader->seek(block); });
}

NOXA_APE_FILE_API int64_t noxa_ape_reader_tell(const noxa_ape_reader* reader) {
    return reader != nullptr ? reader->tell() : -1;
}

NOXA_APE_FILE_API int noxa_ape_reader_verify(noxa_ape_reader* reader, int32_t threads, noxa_ape_verify_result* result) {
    // The result is cleared after this check, so a verification that fails early leaves no values
    // of an earlier run behind.
    if (reader == nullptr || result == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    *result = noxa_ape_verify_result{};
    return guarded([&] { return reader->verify(threads, result); });
}

}  // extern "C"
