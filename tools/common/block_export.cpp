/*
 * Writes a range of a file's decoded blocks to a path or to an open stream, with the header and
 * closing bytes the requested form calls for. Both entry points share one routine that checks the
 * range, opens the reader, settles the layout and then sends header, PCM and closing bytes through
 * a single Writer in that order. An error text in the result ends the work. The path variant
 * commits its pending output only when there is no error; the stream variant cannot take back what
 * it has already written.
 */
#include "block_export.h"

#include <algorithm>
#include <cerrno>

#include "container/positioned_read.h"
#include "pending_output.h"
#include "wav_header.h"

namespace noxa_tool {
namespace {

constexpr int64_t kChunkBytes = 1 << 20;

// What goes in front of the PCM and what behind it.
struct Layout {
    std::vector<uint8_t> header;
    bool trailing = false;  // the file's bytes behind the audio follow
    bool pad = false;       // one zero byte follows
    bool restored = false;  // the whole file as its encoder was given it
    std::string notice;
};

// Settles everything around the PCM before the first byte goes out, because the header in front
// has to count what comes behind. The raw form returns the empty layout: no header, no pad and no
// trailing bytes.
Layout layout_of(const OpenedFile& file, const ExportRequest& request) {
    Layout layout;
    if (request.form == OutputForm::kRaw) return layout;
    const auto data_bytes = static_cast<uint64_t>((request.end - request.first) * file.block_align());
    const bool whole = request.first == 0 && request.end == file.total_blocks();
    // Only the full range can be restored. A part of the file asked for in that form gets a new
    // header and none of the trailing bytes.
    const bool restored = request.form == OutputForm::kRestored && whole;
    const uint64_t trailing = restored ? static_cast<uint64_t>(file.trailing().present) : 0;
    layout.trailing = trailing > 0;
    layout.restored = restored;
    if (restored && !file.stored_header().empty()) {
        const auto align = static_cast<uint32_t>(file.block_align());
        // The stored header is used unchanged only if it fits the audio and the trailing bytes
        // really present. The pad flag then stays false.
        if (stored_header_describes(file.stored_header(), data_bytes, trailing, align)) {
            layout.header = file.stored_header();
            return layout;
        }
        // A file cut short inside the bytes behind its audio is reported as
        // such; its header is only replaced to count what is there.
        const auto declared = static_cast<uint64_t>(file.trailing().declared);
        // With 100 bytes declared and 60 present, a header made for 100 fails the first test but
        // passes this one: no notice is given, and the new header counts 60.
        if (!stored_header_describes(file.stored_header(), data_bytes, declared, align)) {
            layout.notice =
                "its stored WAV header does not describe the audio (its RIFF or data size differs); "
                "wrote a new header";
        }
    }
    // The header and the pad decision must be given the same two counts, or the sizes would not
    // match the bytes written.
    layout.header = synthesized_wav_header(file.format(), data_bytes, trailing);
    layout.pad = pad_byte_needed(data_bytes, trailing);
    return layout;
}

// Remembers the first failure: from then on put and flushed return false without touching the
// stream. errno is saved at once, since later calls may overwrite it. The stream is not closed
// here.
class Writer {
public:
    Writer(std::FILE* out, std::string name) : out_(out), name_(std::move(name)) {}
    bool put(const void* bytes, size_t count) {
        if (count == 0) return !failed_;  // an empty vector's data() may be null
        if (!failed_ && std::fwrite(bytes, 1, count, out_) != count) {
            failed_ = true;
            error_ = errno;
        }
        return !failed_;
    }
    bool flushed() {
        if (!failed_ && std::fflush(out_) != 0) {
            failed_ = true;
            error_ = errno;
        }
        return !failed_;
    }
    // Meaningful only after put or flushed has returned false; until then the saved error is 0.
    std::string message() const { return write_failure(name_, error_); }

private:
    std::FILE* out_;
    std::string name_;
    bool failed_ = false;
    int error_ = 0;
};

// Copies the file's bytes behind the audio.
bool copy_trailing(const OpenedFile& file, Writer& writer, std::vector<uint8_t>& buffer, std::string* error) {
    noxa_ape::DescriptorSource source(file.file());
    int64_t at = file.trailing().offset;
    for (int64_t left = file.trailing().present; left > 0;) {
        const auto count = static_cast<uint32_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
        if (!noxa_ape::read_at(&source, at, buffer.data(), count)) {
            *error = "cannot read the bytes behind the audio";
            return false;
        }
        // Leaves the error text empty, which tells write_all to take the writer's message instead.
        if (!writer.put(buffer.data(), count)) return false;
        at += count;
        left -= count;
    }
    return true;
}

// Writes everything; the result's written stays false (the caller decides
// what becomes of the output).
ExportResult write_all(const OpenedFile& file, const ExportRequest& request, Writer& writer,
                       const ExportProgress& progress) {
    ExportResult result;
    // An empty range, first equal to end, passes this check, and the copy loop below then does not
    // run.
    if (request.first < 0 || request.end > file.total_blocks() || request.first > request.end) {
        result.error = "blocks " + std::to_string(request.first) + " to " + std::to_string(request.end) +
                       " are not within the file's " + std::to_string(file.total_blocks());
        return result;
    }
    std::unique_ptr<noxa_ape::BlockReader> reader = file.read_blocks(request.first, request.end, &result.error,
                                                                     request.workers);
    if (!reader) return result;
    const Layout layout = layout_of(file, request);
    result.notice = layout.notice;
    if (!writer.put(layout.header.data(), layout.header.size())) {
        result.error = writer.message();
        return result;
    }
    const int64_t align = file.block_align();
    // Whole blocks per read: 262144 at 4 bytes a block, and 174762 at 6, which is 1048572 bytes.
    // The lower bound of 1 keeps the buffer from being empty if a block were larger than the
    // chunk.
    const int64_t chunk = std::max<int64_t>(kChunkBytes / align, 1);
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk * align));
    const int64_t total = request.end - request.first;
    for (int64_t done = 0; done < total;) {
        const int64_t got = reader->read(buffer.data(), std::min(chunk, total - done));
        // A read may return fewer blocks than asked for, and the loop goes on from there. Zero is
        // an error too, because blocks are still owed at this point.
        if (got <= 0) {
            result.error = reader->error().empty() ? "the stream ended early" : reader->error();
            return result;
        }
        if (!writer.put(buffer.data(), static_cast<size_t>(got * align))) {
            result.error = writer.message();
            return result;
        }
        done += got;
        if (progress) progress(done, total);
    }
    result.damaged_frames = reader->damaged_frames();
    const uint8_t zero = 0;
    // The pad byte belongs directly behind the PCM, so it goes before any trailing bytes; if it
    // cannot be written, the copy is not started.
    if ((layout.pad && !writer.put(&zero, 1)) ||
        (layout.trailing && !copy_trailing(file, writer, buffer, &result.error))) {
        if (result.error.empty()) result.error = writer.message();
        return result;
    }
    // fwrite may leave bytes in the stream's buffer, so a full disk can show up only here. Without
    // the flush such a failure would pass as success.
    if (!writer.flushed()) {
        result.error = writer.message();
        return result;
    }
    const TrailingData& trailing = file.trailing();
    // Not an error: the export still counts as written, and the result only carries the remark.
    if (layout.restored && trailing.present < trailing.declared) {
        result.incomplete = "the file was cut short: " + std::to_string(trailing.present) + " of the " +
                            std::to_string(trailing.declared) + " bytes behind the audio are there";
    }
    return result;
}

}  // namespace

ExportResult export_blocks(const OpenedFile& file, const ExportRequest& request, const std::string& path, bool replace,
                           const ExportProgress& progress) {
    ExportResult result;
    // Checked before the pending output is created, so a refused destination costs no decoding.
    result.error = destination_problem(file.file().get(), path, replace, &result.exists);
    if (!result.error.empty()) return result;
    const std::unique_ptr<PendingOutput> output = PendingOutput::create(path, &result.error);
    if (!output) return result;
    std::FILE* out = output->stream();
    if (out == nullptr) {
        result.error = write_failure(path, errno);
        return result;
    }
    Writer writer(out, path);
    // Replaces the whole result, including exists, which commit may set again below.
    result = write_all(file, request, writer, progress);
    std::string problem;
    // The error test comes first, so a failed export never reaches commit. The text from commit
    // goes to a separate string and is copied over only if commit fails.
    if (result.error.empty() && output->commit(replace, &problem, &result.exists)) {
        result.written = true;
        return result;
    }
    if (result.error.empty()) result.error = problem;
    // Nothing was delivered, so remarks about the content of the output are dropped and the error
    // stands.
    result.damaged_frames.clear();
    result.incomplete.clear();
    return result;
}

// Writes straight to the caller's stream, which is flushed on success but left open. Unlike
// export_blocks, it keeps the remarks gathered before a failure.
ExportResult write_blocks(const OpenedFile& file, const ExportRequest& request, std::FILE* out,
                          const std::string& out_name, const ExportProgress& progress) {
    Writer writer(out, out_name);
    ExportResult result = write_all(file, request, writer, progress);
    result.written = result.error.empty();
    return result;
}

}  // namespace noxa_tool
