// noxa-ape decode FILE [-o OUT.wav | -o -] [--force] [--float] [--start BLOCK]
// [--quiet] [--lib-dir DIR]: decodes the way an application does, through the
// host. The stand-in host library is loaded, the add-on registered with it as
// a plugin, the file opened through the host's plugin system and its samples
// pulled through the stream callbacks into a RIFF/WAVE file or standard
// output.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "container/file_source.h"
#include "container/stream_locator.h"
#include "container/wave_format.h"
#include "library_dir.h"
#include "noxa/noxa_standin.h"
#include "progress_line.h"
#include "wav_writer.h"

namespace noxa_tool {
namespace {

constexpr const char* kUsage =
    "decode FILE [-o OUT.wav | -o -] [--force] [--float] [--start BLOCK] [--quiet] [--lib-dir DIR]";
constexpr const char* kDetails =
    "  Decodes through the host library and the add-on, as an application does, into a WAV file.\n"
    "  -o OUT.wav    the output file (default: FILE with its extension replaced by .wav)\n"
    "  -o -          write the WAV to standard output\n"
    "  --force       replace an existing file of the default name\n"
    "  --float       32-bit float samples\n"
    "  --start BLOCK begin at this block\n"
    "  --quiet       no progress on standard error\n"
    "  --lib-dir DIR where libnoxa.so and libnoxa_ape.so are (default: NOXA_APE_LIB_DIR, or the lib\n"
    "                folder beside the tool's own folder)\n"
    "  A file that begins with an ID3v2 tag is opened behind the tag.\n";
constexpr uint32_t kReadBytes = 1 << 16;

struct Options {
    std::string input;
    std::string output;  // empty: the default name; "-": standard output
    bool force = false;
    bool quiet = false;
    bool float_samples = false;
    uint64_t start_block = 0;
    std::string lib_dir;
};

bool parse(const std::vector<std::string>& arguments, Options& options) {
    bool options_ended = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (options_ended || argument.empty() || argument[0] != '-') {
            if (!options.input.empty()) return false;
            options.input = argument;
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "-o" && has_value) {
            options.output = arguments[++i];
            if (options.output.empty()) return false;
        } else if (argument == "--force" || argument == "-f") {
            options.force = true;
        } else if (argument == "--quiet" || argument == "-q") {
            options.quiet = true;
        } else if (argument == "--float") {
            options.float_samples = true;
        } else if (argument == "--start" && has_value) {
            char* end = nullptr;
            const std::string& value = arguments[++i];
            options.start_block = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || value[0] == '-') return false;
        } else if (argument == "--lib-dir" && has_value) {
            options.lib_dir = arguments[++i];
        } else {
            if (!has_value || (argument != "-o" && argument != "--start" && argument != "--lib-dir")) {
                print_err("noxa-ape decode: unknown option '" + argument + "'\n");
            } else {
                print_err("noxa-ape decode: " + argument + " needs a value\n");
            }
            return false;
        }
    }
    return !options.input.empty();
}

// FILE with the extension of its last path component replaced by .wav (or
// .wav appended when it has none).
std::string default_output(const std::string& input) {
    const size_t slash = input.find_last_of('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = input.find_last_of('.');
    if (dot == std::string::npos || dot <= name) return input + ".wav";
    return input.substr(0, dot) + ".wav";
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// Where the stream's magic is: behind an ID3v2 tag (or junk) the add-on,
// which insists on the magic at the start, is handed the file from there,
// as the host's creation call allows. 0 when there is nothing in front or
// no magic at all (the add-on then refuses the file with its own error).
uint64_t stream_start(const std::string& path) {
    auto source = noxa_ape::FileSource::open(path);
    if (!source) return 0;
    const int32_t offset = noxa_ape::locate_stream(source.get(), false);
    return offset > 0 ? static_cast<uint64_t>(offset) : 0;
}

// The stand-in host's application calls, resolved from the loaded library.
struct Host {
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

int run_decode(const std::vector<std::string>& arguments) {
    Options options;
    if (!parse(arguments, options)) return usage_error(kUsage);
    const bool to_stdout = options.output == "-";
    const bool default_name = options.output.empty();
    const std::string output = default_name ? default_output(options.input) : options.output;
    if (!to_stdout) {
        // Whatever --force says, the input is never written over.
        if (same_file(options.input, output)) return fail(output, "is the input file; give another -o");
        if (default_name && !options.force && exists(output)) {
            return fail(output, "exists; give --force to replace it, or -o to choose another name");
        }
    }

    const std::string dir = library_dir(options.lib_dir);
    Host host;
    if (!host.load(dir + "/libnoxa.so")) {
        const char* reason = dlerror();
        print_err("noxa-ape: cannot load the host library from " + dir + ": " + (reason ? reason : "unknown") + "\n");
        return 1;
    }
    if (host.plugin_load((dir + "/libnoxa_ape.so").c_str()) == 0) {
        print_err("noxa-ape: " + dir + "/libnoxa_ape.so: cannot load as a plugin (" + describe_error(host.error()) +
                  ")\n");
        return 1;
    }
    const uint32_t flags = options.float_samples ? NOXAS_SAMPLE_FLOAT : 0;
    const uint32_t stream = host.create_file(0, options.input.c_str(), stream_start(options.input), 0, flags);
    if (stream == 0) {
        const int32_t code = host.error();
        return fail(options.input, std::string(describe_error(code)) + " (error " + std::to_string(code) + ")");
    }
    struct StreamGuard {
        Host& host;
        uint32_t stream;
        ~StreamGuard() { host.free(stream); }
    } guard{host, stream};

    NoxasStreamInfo info{};
    host.info(stream, &info);
    const uint16_t bits = (info.flags & NOXAS_SAMPLE_FLOAT) ? 32 : (info.flags & NOXAS_SAMPLE_8BITS) ? 8 : 16;
    noxa_ape::WaveFormat format;
    format.format_tag = (info.flags & NOXAS_SAMPLE_FLOAT) ? 3 : 1;  // IEEE float or integer PCM
    format.channels = static_cast<uint16_t>(info.channels);
    format.sample_rate = info.frequency;
    format.block_align = static_cast<uint16_t>(info.channels * bits / 8);
    format.bytes_per_second = static_cast<int64_t>(format.block_align) * info.frequency;
    format.bits_per_sample = bits;

    const uint64_t length = host.length(stream, NOXAS_POS_BYTE);
    if (length == ~uint64_t{0}) return fail(options.input, "the host cannot tell the stream's length");
    const uint64_t start = options.start_block * format.block_align;
    if (options.start_block != 0 && !host.set_position(stream, start, NOXAS_POS_BYTE, nullptr)) {
        return fail(options.input, "cannot start at block " + std::to_string(options.start_block) + " (error " +
                                       std::to_string(host.error()) + ")");
    }
    const uint64_t expected = length > start ? length - start : 0;
    if (expected > 0xFFFFFFFFu - noxa_ape::WavHeader::kBytes) {
        return fail(options.input, "decodes to more than a WAV file can hold (4 GiB)");
    }

    WavWriter wav;
    const bool opened = to_stdout ? wav.open_stream(stdout, format, static_cast<uint32_t>(expected))
                                  : wav.open(output, format, default_name && !options.force);
    if (!opened) return fail(to_stdout ? "standard output" : output, "cannot write");
    // A half-written file of the default name would block the next attempt.
    auto abandon = [&](const std::string& message) {
        wav.finish();
        // Whether the removal works changes nothing in what is reported.
        if (!to_stdout) (void)std::remove(output.c_str());
        return fail(to_stdout ? "standard output" : output, message);
    };

    std::vector<uint8_t> buffer(kReadBytes);
    ProgressLine progress(options.input, !options.quiet && isatty(STDERR_FILENO) == 1);
    for (;;) {
        const uint32_t result = host.read(stream, buffer.data(), kReadBytes);
        if (result == 0xFFFFFFFFu) break;
        const uint32_t bytes = result & ~NOXAS_STREAM_ENDED;
        if (!wav.write(buffer.data(), bytes)) return abandon("write failed");
        progress.update(wav.data_bytes(), expected);
        if (result & NOXAS_STREAM_ENDED) break;
    }
    progress.clear();
    const uint64_t written = wav.data_bytes();
    if (!wav.finish()) return abandon("write failed");
    if (written < expected) {
        // Files before version 3930 end at their first damaged frame; what
        // came before it is kept, but the decoding did not succeed.
        return fail(options.input, "the stream ended after " + std::to_string(written) + " of " +
                                       std::to_string(expected) + " bytes (a damaged frame?)");
    }
    return 0;
}

const CommandRegistration registration("decode", kUsage, kDetails, run_decode);

}  // namespace
}  // namespace noxa_tool
