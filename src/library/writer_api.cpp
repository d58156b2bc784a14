// The writer's half of the C interface: creating a writer, its settings,
// its output, PCM in the three layouts and finishing, each checking its
// arguments and guarding its body.
#include <cstdint>
#include <memory>
#include <string>

#include "library/api_guard.h"
#include "library/file_writer.h"
#include "library/writer_output.h"
#include "noxa_ape/noxa_ape_file.h"

using noxa_ape::guarded;

namespace {

// Bytes given as a pointer and a size: null only with no bytes.
bool valid_bytes(const void* bytes, uint32_t size) { return bytes != nullptr || size == 0; }

// Replaces null, which valid_bytes() lets through only for a size of 0, with the address of a
// static byte. The writer then always forms its empty range from a real pointer.
const uint8_t* bytes_of(const void* bytes) {
    static const uint8_t kNothing = 0;
    return bytes != nullptr ? static_cast<const uint8_t*>(bytes) : &kNothing;
}

}  // namespace

extern "C" {

// The format and level are not judged here; noxa_ape_writer::create checks them together and its
// code is returned. Since create fills the pointer only on success, release() yields null for
// every refusal.
NOXA_APE_FILE_API int noxa_ape_writer_create(int32_t sample_rate, int32_t channels, int32_t bits_per_sample,
                                             int32_t level, int32_t threads, noxa_ape_writer** writer) {
    if (writer == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    *writer = nullptr;
    return guarded([&] {
        noxa_ape::EncodeFormat format;
        format.sample_rate = sample_rate;
        format.channels = channels;
        format.bits_per_sample = bits_per_sample;
        std::unique_ptr<noxa_ape_writer> created;
        const int code = noxa_ape_writer::create(format, level, threads, &created);
        *writer = created.release();
        return code;
    });
}

// Null is fine. Destroying does not finish: without an earlier noxa_ape_writer_finish the writer
// never commits its output.
NOXA_APE_FILE_API void noxa_ape_writer_destroy(noxa_ape_writer* writer) { delete writer; }

NOXA_APE_FILE_API int noxa_ape_writer_set_wav_header(noxa_ape_writer* writer, const void* bytes, uint32_t size) {
    if (writer == nullptr || !valid_bytes(bytes, size)) return NOXA_APE_ERROR_ARGUMENT;
    return guarded([&] { return writer->set_wav_header(bytes_of(bytes), size); });
}

NOXA_APE_FILE_API int noxa_ape_writer_set_terminating_bytes(noxa_ape_writer* writer, const void* bytes, uint32_t size) {
    if (writer == nullptr || !valid_bytes(bytes, size)) return NOXA_APE_ERROR_ARGUMENT;
    return guarded([&] { return writer->set_terminating_bytes(bytes_of(bytes), size); });
}

// Not guarded, because the setter only compares and stores integers and has nothing that throws.
NOXA_APE_FILE_API int noxa_ape_writer_set_total_blocks(noxa_ape_writer* writer, int64_t blocks) {
    if (writer == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    return writer->set_total_blocks(blocks);
}

// Null tags are not an error: they clear a tag set earlier.
NOXA_APE_FILE_API int noxa_ape_writer_set_tags(noxa_ape_writer* writer, const noxa_ape_tags* tags) {
    if (writer == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    return guarded([&] { return writer->set_tags(tags); });
}

NOXA_APE_FILE_API int noxa_ape_writer_open_path(noxa_ape_writer* writer, const char* path, uint32_t flags) {
    // Any flag bit other than REPLACE is refused instead of ignored, so a caller learns at once
    // that the library does not know it.
    if (writer == nullptr || path == nullptr || path[0] == '\0' || (flags & ~uint32_t{NOXA_APE_WRITE_REPLACE}) != 0) {
        return NOXA_APE_ERROR_ARGUMENT;
    }
    return guarded([&] {
        // Asked before the path is opened, so a writer that is spent or already has an output does
        // not touch the file system.
        int code = writer->can_open();
        std::unique_ptr<noxa_ape::WriterOutput> output;
        if (code == NOXA_APE_OK)
            code = noxa_ape::PathOutput::open(path, (flags & NOXA_APE_WRITE_REPLACE) != 0, &output);
        return code == NOXA_APE_OK ? writer->open(std::move(output)) : code;
    });
}

NOXA_APE_FILE_API int noxa_ape_writer_open_io(noxa_ape_writer* writer, const noxa_ape_output_io* io, void* user) {
    if (writer == nullptr || io == nullptr || io->write == nullptr || io->seek == nullptr) {
        return NOXA_APE_ERROR_ARGUMENT;
    }
    // The output is made before the writer decides; if open() refuses, it is destroyed there and
    // the writer keeps what it had.
    return guarded([&] { return writer->open(std::make_unique<noxa_ape::CallbackOutput>(*io, user)); });
}

NOXA_APE_FILE_API uint32_t noxa_ape_writer_block_bytes(const noxa_ape_writer* writer, int layout) {
    noxa_ape::PcmLayout pcm_layout{};
    if (writer == nullptr || !noxa_ape::pcm_layout_from_int(layout, &pcm_layout)) return 0;
    return writer->block_bytes(pcm_layout);
}

NOXA_APE_FILE_API int noxa_ape_writer_write(noxa_ape_writer* writer, const void* pcm, uint32_t blocks, int layout) {
    noxa_ape::PcmLayout pcm_layout{};
    // Null PCM is allowed with 0 blocks. Such a call still starts the encoder, after which the
    // header and total can no longer be set.
    if (writer == nullptr || (pcm == nullptr && blocks > 0) || !noxa_ape::pcm_layout_from_int(layout, &pcm_layout)) {
        return NOXA_APE_ERROR_ARGUMENT;
    }
    // The writer's own write() already guards its body, so that an exception also spends it; this
    // outer guard keeps the C boundary uniform.
    return guarded([&] { return writer->write(pcm, blocks, pcm_layout); });
}

// Still answers after finish or a failure, from the count saved when the encoder was released; -1
// is kept for a null writer.
NOXA_APE_FILE_API int64_t noxa_ape_writer_blocks_written(const noxa_ape_writer* writer) {
    return writer != nullptr ? writer->blocks_written() : -1;
}

// The handle outlives a finish, successful or not, and must still be destroyed.
NOXA_APE_FILE_API int noxa_ape_writer_finish(noxa_ape_writer* writer) {
    if (writer == nullptr) return NOXA_APE_ERROR_ARGUMENT;
    return guarded([&] { return writer->finish(); });
}

}  // extern "C"
