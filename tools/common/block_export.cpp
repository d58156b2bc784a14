#include "block_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "container/file_beside.h"
#include "container/positioned_read.h"
#include "wav_header.h"

namespace noxa_tool {
namespace {

constexpr int64_t kChunkBytes = 1 << 20;

std::string reason(int error) { return std::strerror(error); }

// What goes in front of the PCM and what behind it.
struct Layout {
    std::vector<uint8_t> header;
    bool trailing = false;  // the file's bytes behind the audio follow
    bool pad = false;       // one zero byte follows
    bool restored = false;  // the whole file as its encoder was given it
    std::string notice;
};

Layout layout_of(const OpenedFile& file, const ExportRequest& request) {
    Layout layout;
    if (request.form == OutputForm::kRaw) return layout;
    const auto data_bytes = static_cast<uint64_t>((request.end - request.first) * file.block_align());
    const bool whole = request.first == 0 && request.end == file.total_blocks();
    const bool restored = request.form == OutputForm::kRestored && whole;
    const uint64_t trailing = restored ? static_cast<uint64_t>(file.trailing().present) : 0;
    layout.trailing = trailing > 0;
    layout.restored = restored;
    if (restored && !file.stored_header().empty()) {
        if (stored_header_describes(file.stored_header(), data_bytes, trailing)) {
            layout.header = file.stored_header();
            return layout;
        }
        // A file cut short inside the bytes behind its audio is reported as
        // such; its header is only replaced to count what is there.
        const auto declared = static_cast<uint64_t>(file.trailing().declared);
        if (!stored_header_describes(file.stored_header(), data_bytes, declared)) {
            layout.notice =
                "its stored WAV header does not describe the audio (its RIFF or data size differs); "
                "wrote a new header";
        }
    }
    layout.header = synthesized_wav_header(file.format(), data_bytes, trailing);
    layout.pad = pad_byte_needed(data_bytes, trailing);
    return layout;
}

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
    std::string message() const { return "cannot write " + name_ + ": " + reason(error_ != 0 ? error_ : EIO); }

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
    const int64_t chunk = std::max<int64_t>(kChunkBytes / align, 1);
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk * align));
    const int64_t total = request.end - request.first;
    for (int64_t done = 0; done < total;) {
        const int64_t got = reader->read(buffer.data(), std::min(chunk, total - done));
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
    if ((layout.pad && !writer.put(&zero, 1)) ||
        (layout.trailing && !copy_trailing(file, writer, buffer, &result.error))) {
        if (result.error.empty()) result.error = writer.message();
        return result;
    }
    if (!writer.flushed()) {
        result.error = writer.message();
        return result;
    }
    const TrailingData& trailing = file.trailing();
    if (layout.restored && trailing.present < trailing.declared) {
        result.incomplete = "the file was cut short: " + std::to_string(trailing.present) + " of the " +
                            std::to_string(trailing.declared) + " bytes behind the audio are there";
    }
    return result;
}

// A new file beside path that no one else uses; -1 with *error set.
int create_temporary(const std::string& path, std::string* temporary, std::string* error) {
    // 0666 less the umask: the file gets the permissions any new file gets.
    const int descriptor = noxa_ape::create_file_beside(path, "part", 0666, temporary);
    if (descriptor < 0) *error = "cannot create a file in " + noxa_ape::folder_of(path) + ": " + reason(errno);
    return descriptor;
}

bool same_file(const noxa_ape::SharedFile& input, const std::string& path) {
    struct stat in {};
    struct stat out {};
    return fstat(input.descriptor(), &in) == 0 && stat(path.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

// Puts temporary in path's place; without replace, never over a file that
// is there (link fails when the name exists, where rename would replace).
bool commit(const std::string& temporary, const std::string& path, bool replace, ExportResult& result) {
    if (!replace) {
        if (link(temporary.c_str(), path.c_str()) == 0) {
            (void)unlink(temporary.c_str());  // the name that stays is path
            return true;
        }
        struct stat status {};
        // File systems without hard links: the check and the rename are two
        // steps there.
        if (errno == EEXIST || lstat(path.c_str(), &status) == 0) {
            result.exists = true;
            result.error = path + " exists";
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    result.error = "cannot write " + path + ": " + reason(errno);
    return false;
}

}  // namespace

ExportResult export_blocks(const OpenedFile& file, const ExportRequest& request, const std::string& path, bool replace,
                           const ExportProgress& progress) {
    ExportResult result;
    if (same_file(*file.file(), path)) {
        result.error = path + " is the input file";
        return result;
    }
    struct stat status {};
    if (!replace && lstat(path.c_str(), &status) == 0) {
        result.exists = true;
        result.error = path + " exists";
        return result;
    }
    std::string temporary;
    const int descriptor = create_temporary(path, &temporary, &result.error);
    if (descriptor < 0) return result;
    std::FILE* out = fdopen(descriptor, "wb");
    if (out == nullptr) {
        result.error = "cannot write " + path + ": " + reason(errno);
        (void)close(descriptor);
        (void)unlink(temporary.c_str());
        return result;
    }
    Writer writer(out, path);
    result = write_all(file, request, writer, progress);
    const bool closed = std::fclose(out) == 0;
    if (result.error.empty() && !closed) result.error = "cannot write " + path + ": " + reason(errno);
    if (result.error.empty() && commit(temporary, path, replace, result)) {
        result.written = true;
        return result;
    }
    (void)unlink(temporary.c_str());
    result.damaged_frames.clear();
    result.incomplete.clear();
    return result;
}

ExportResult write_blocks(const OpenedFile& file, const ExportRequest& request, std::FILE* out,
                          const std::string& out_name, const ExportProgress& progress) {
    Writer writer(out, out_name);
    ExportResult result = write_all(file, request, writer, progress);
    result.written = result.error.empty();
    return result;
}

}  // namespace noxa_tool
