#include "host_decode.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

#include "console.h"
#include "container/stream_locator.h"
#include "container/wave_format.h"
#include "input_file.h"
#include "noxa/noxa_standin.h"
#include "pending_output.h"
#include "progress_line.h"
#include "wav_header.h"

namespace noxa_tool {

// The stand-in host's application calls, resolved from the loaded library.
struct HostDecoder::Calls {
    decltype(NOXAS_PluginLoad)* plugin_load = nullptr;
    decltype(NOXAS_StreamCreateFile)* create_file = nullptr;
    decltype(NOXAS_StreamRead)* read = nullptr;
    decltype(NOXAS_StreamGetLength)* length = nullptr;
    decltype(NOXAS_StreamSetPosition)* set_position = nullptr;
    decltype(NOXAS_StreamGetInfo)* info = nullptr;
    decltype(NOXAS_StreamFree)* free = nullptr;
    decltype(NOXAS_ErrorGetCode)* error = nullptr;

    bool load(const std::string& path) {
        // Global, so that the add-on's own dependency on the host binds to it.
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!library) return false;
        bool ok = true;
        auto resolve = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            ok = ok && function != nullptr;
        };
        resolve(plugin_load, "NOXAS_PluginLoad");
        resolve(create_file, "NOXAS_StreamCreateFile");
        resolve(read, "NOXAS_StreamRead");
        resolve(length, "NOXAS_StreamGetLength");
        resolve(set_position, "NOXAS_StreamSetPosition");
        resolve(info, "NOXAS_StreamGetInfo");
        resolve(free, "NOXAS_StreamFree");
        resolve(error, "NOXAS_ErrorGetCode");
        return ok;
    }
};

namespace {

constexpr uint32_t kReadBytes = 1 << 16;

const char* describe_error(int32_t code) {
    switch (code) {
        case NOXAS_ERROR_FILEOPEN: return "cannot open";
        case NOXAS_ERROR_FORMAT: return "sample format not supported by the host";
        case NOXAS_ERROR_FILEFORM: return "not a playable Monkey's Audio file";
        case NOXAS_ERROR_VERSION: return "the add-on refused the host version";
        default: return "failed";
    }
}

int fail(const std::string& file, const std::string& message) {
    print_err("noxa-ape: " + file + ": " + message + "\n");
    return 1;
}

// Where the stream's magic is: behind an ID3v2 tag (or junk) the add-on,
// which insists on the magic at the start, is handed the file from there,
// as the host's creation call allows. 0 when there is nothing in front or
// no magic at all (the add-on then refuses the file with its own error).
uint64_t stream_start(const std::shared_ptr<const noxa_ape::SharedFile>& file) {
    noxa_ape::DescriptorSource source(file);
    const int32_t offset = noxa_ape::locate_stream(&source, false);
    return offset > 0 ? static_cast<uint64_t>(offset) : 0;
}

noxa_ape::WaveFormat host_format(const NoxasStreamInfo& info) {
    const uint16_t bits = (info.flags & NOXAS_SAMPLE_FLOAT) ? 32 : (info.flags & NOXAS_SAMPLE_8BITS) ? 8 : 16;
    noxa_ape::WaveFormat format;
    format.format_tag = (info.flags & NOXAS_SAMPLE_FLOAT) ? 3 : 1;  // IEEE float or integer PCM
    format.channels = static_cast<uint16_t>(info.channels);
    format.sample_rate = info.frequency;
    format.block_align = static_cast<uint16_t>(info.channels * bits / 8);
    format.bytes_per_second = static_cast<int64_t>(format.block_align) * info.frequency;
    format.bits_per_sample = bits;
    return format;
}

// The output of one stream: the header announces the expected length, and
// a file whose stream ended early gets its header rewritten in place. A
// file is written under a temporary name and takes its own once whole.
class HostOutput {
public:
    HostOutput(const OutputTarget& target, bool raw) : target_(target), raw_(raw) {}
    HostOutput(const HostOutput&) = delete;
    HostOutput& operator=(const HostOutput&) = delete;

    // False with *error set when the output cannot be begun.
    bool open(const noxa_ape::SharedFile* input, const noxa_ape::WaveFormat& format, uint64_t expected,
              std::string* error) {
        format_ = format;
        if (target_.to_stdout) {
            file_ = stdout;
        } else {
            bool exists = false;
            *error = destination_problem(input, target_.path, target_.replace, &exists);
            if (!error->empty()) return false;
            pending_ = PendingOutput::create(target_.path, error);
            if (!pending_) return false;
            file_ = pending_->stream();
            if (file_ == nullptr) {
                *error = write_failure(target_.path, errno);
                return false;
            }
        }
        if (raw_) return true;
        header_ = synthesized_wav_header(format, expected, 0);
        return put(header_.data(), header_.size()) || fail_write(error);
    }

    bool put(const void* bytes, size_t count) { return std::fwrite(bytes, 1, count, file_) == count; }

    bool finish(uint64_t written, std::string* error) {
        const uint8_t pad = 0;
        if (!raw_ && pad_byte_needed(written, 0) && !put(&pad, 1)) return fail_write(error);
        if (target_.to_stdout) return (std::fflush(file_) == 0 && std::ferror(file_) == 0) || fail_write(error);
        if (!raw_) {
            const std::vector<uint8_t> header = synthesized_wav_header(format_, written, 0, header_.size() > 44);
            if (std::fseek(file_, 0, SEEK_SET) != 0 || !put(header.data(), header.size())) return fail_write(error);
        }
        bool exists = false;
        return pending_->commit(target_.replace, error, &exists);
    }

    // Nothing half-written stays: the temporary file goes with the object.
    int abandon(const std::string& message) {
        pending_.reset();
        return fail(target_.name(), message);
    }

private:
    bool fail_write(std::string* error) const {
        *error = write_failure(target_.name(), errno);
        return false;
    }

    const OutputTarget& target_;
    bool raw_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<PendingOutput> pending_;
    noxa_ape::WaveFormat format_;
    std::vector<uint8_t> header_;
};

}  // namespace

bool HostDecoder::load(const std::string& lib_dir) {
    static Calls calls;
    if (!calls.load(lib_dir + "/libnoxa.so")) {
        const char* reason = dlerror();
        print_err("noxa-ape: cannot load the host library from " + lib_dir + ": " + (reason ? reason : "unknown") +
                  "\n");
        return false;
    }
    if (calls.plugin_load((lib_dir + "/libnoxa_ape.so").c_str()) == 0) {
        print_err("noxa-ape: " + lib_dir + "/libnoxa_ape.so: cannot load as a plugin (" +
                  describe_error(calls.error()) + ")\n");
        return false;
    }
    calls_ = &calls;
    return true;
}

int HostDecoder::decode(const std::string& input, const OutputTarget& target, const HostDecodeOptions& options) {
    const Calls& host = *calls_;
    // Opened here first for the system's reason when it cannot be.
    const OpenedInput opened = open_input(input);
    if (!opened.file) return fail(input, opened.error);
    const uint32_t flags = options.float_samples ? NOXAS_SAMPLE_FLOAT : 0;
    const uint32_t stream = host.create_file(0, input.c_str(), stream_start(opened.file), 0, flags);
    if (stream == 0) {
        const int32_t code = host.error();
        return fail(input, std::string(describe_error(code)) + " (error " + std::to_string(code) + ")");
    }
    struct StreamGuard {
        const Calls& host;
        uint32_t stream;
        ~StreamGuard() { host.free(stream); }
    } guard{host, stream};

    NoxasStreamInfo info{};
    host.info(stream, &info);
    const noxa_ape::WaveFormat format = host_format(info);
    const uint64_t length = host.length(stream, NOXAS_POS_BYTE);
    if (length == ~uint64_t{0} || format.block_align == 0) {
        return fail(input, "the host cannot tell the stream's length");
    }
    const ResolvedRange range = resolve_range(options.skip, options.until,
                                              static_cast<int64_t>(length / format.block_align), info.frequency);
    if (!range.error.empty()) {
        fail(input, range.error);
        return 2;
    }
    const uint64_t start = static_cast<uint64_t>(range.first) * format.block_align;
    if (start != 0 && !host.set_position(stream, start, NOXAS_POS_BYTE, nullptr)) {
        return fail(input, "cannot start at block " + std::to_string(range.first) + " (error " +
                               std::to_string(host.error()) + ")");
    }
    const uint64_t expected = static_cast<uint64_t>(range.end - range.first) * format.block_align;

    HostOutput out(target, options.raw);
    std::string problem;
    if (!out.open(opened.file.get(), format, expected, &problem)) return out.abandon(problem);
    std::vector<uint8_t> buffer(kReadBytes);
    ProgressLine progress(input, !options.quiet && isatty(STDERR_FILENO) == 1);
    uint64_t written = 0;
    // Whole blocks per call, so that the range ends where it should.
    const uint64_t chunk = std::max<uint64_t>(kReadBytes / format.block_align, 1) * format.block_align;
    buffer.resize(static_cast<size_t>(chunk));
    while (written < expected) {
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(chunk, expected - written));
        const uint32_t result = host.read(stream, buffer.data(), want);
        if (result == 0xFFFFFFFFu) break;
        const uint32_t bytes = result & ~NOXAS_STREAM_ENDED;
        if (!out.put(buffer.data(), bytes)) return out.abandon(write_failure(target.name(), errno));
        written += bytes;
        progress.update(written, expected);
        if (result & NOXAS_STREAM_ENDED) break;
    }
    progress.clear();
    if (!out.finish(written, &problem)) return out.abandon(problem);
    if (written < expected) {
        // Files before version 3930 end at their first damaged frame; what
        // came before it is kept, but the decoding did not succeed.
        return fail(input, "the stream ended after " + std::to_string(written) + " of " + std::to_string(expected) +
                               " bytes (a damaged frame?)");
    }
    return 0;
}

}  // namespace noxa_tool
