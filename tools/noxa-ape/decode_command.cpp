// noxa-ape decode FILE -o OUT.wav [--float] [--start BLOCK] [--lib-dir DIR]:
// decodes the way an application does, through the host. The stand-in host
// library is loaded, the add-on registered with it as a plugin, the file
// opened through the host's plugin system and its samples pulled through the
// stream callbacks into a RIFF/WAVE file.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "container/wave_format.h"
#include "noxa/noxa_standin.h"
#include "wav_writer.h"

namespace noxa_tool {
namespace {

constexpr const char* kUsage = "decode FILE -o OUT.wav [--float] [--start BLOCK] [--lib-dir DIR]";
constexpr uint32_t kReadBytes = 1 << 16;

struct Options {
    std::string input;
    std::string output;
    bool float_samples = false;
    uint64_t start_block = 0;
    std::string lib_dir;
};

int usage_error() {
    std::fprintf(stderr, "usage: noxa-ape %s\n", kUsage);
    return 2;
}

bool parse(const std::vector<std::string>& arguments, Options& options) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (argument == "-o" && has_value) {
            options.output = arguments[++i];
        } else if (argument == "--float") {
            options.float_samples = true;
        } else if (argument == "--start" && has_value) {
            char* end = nullptr;
            const std::string& value = arguments[++i];
            options.start_block = std::strtoull(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || value[0] == '-') return false;
        } else if (argument == "--lib-dir" && has_value) {
            options.lib_dir = arguments[++i];
        } else if (options.input.empty() && !argument.empty() && argument[0] != '-') {
            options.input = argument;
        } else {
            return false;
        }
    }
    return !options.input.empty() && !options.output.empty();
}

// Where libnoxa.so and libnoxa_ape.so are: --lib-dir, NOXA_APE_LIB_DIR, or
// the build tree's lib folder beside the tool's own folder.
std::string library_dir(const Options& options) {
    if (!options.lib_dir.empty()) return options.lib_dir;
    if (const char* configured = std::getenv("NOXA_APE_LIB_DIR"); configured && *configured) return configured;
    std::vector<char> self(4096);
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return "lib";
    std::string path(self.data(), static_cast<size_t>(length));
    return path.substr(0, path.find_last_of('/')) + "/../lib";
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

class ProgressLine {
public:
    explicit ProgressLine(uint64_t total) : total_(total), shown_(isatty(STDERR_FILENO) && total > 0) {}
    void update(uint64_t done) {
        if (!shown_) return;
        const int percent = static_cast<int>(done * 100 / total_);
        if (percent == last_) return;
        last_ = percent;
        std::fprintf(stderr, "\rdecoding %3d%%", percent);
    }
    ~ProgressLine() {
        if (shown_ && last_ >= 0) std::fprintf(stderr, "\r              \r");
    }

private:
    uint64_t total_;
    bool shown_;
    int last_ = -1;
};

int run_decode(const std::vector<std::string>& arguments) {
    Options options;
    if (!parse(arguments, options)) return usage_error();
    const std::string dir = library_dir(options);
    Host host;
    if (!host.load(dir + "/libnoxa.so")) {
        std::fprintf(stderr, "noxa-ape: cannot load the host library from %s: %s\n", dir.c_str(), dlerror());
        return 1;
    }
    if (host.plugin_load((dir + "/libnoxa_ape.so").c_str()) == 0) {
        std::fprintf(stderr, "noxa-ape: %s/libnoxa_ape.so: cannot load as a plugin (%s)\n", dir.c_str(),
                     describe_error(host.error()));
        return 1;
    }
    const uint32_t flags = options.float_samples ? NOXAS_SAMPLE_FLOAT : 0;
    const uint32_t stream = host.create_file(0, options.input.c_str(), 0, 0, flags);
    if (stream == 0) {
        const int32_t code = host.error();
        std::fprintf(stderr, "noxa-ape: %s: %s (error %d)\n", options.input.c_str(), describe_error(code), code);
        return 1;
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
    const uint64_t start = options.start_block * format.block_align;
    if (options.start_block != 0 && !host.set_position(stream, start, NOXAS_POS_BYTE, nullptr)) {
        std::fprintf(stderr, "noxa-ape: %s: cannot start at block %llu (error %d)\n", options.input.c_str(),
                     static_cast<unsigned long long>(options.start_block), host.error());
        return 1;
    }

    WavWriter wav;
    if (!wav.open(options.output, format)) {
        std::fprintf(stderr, "noxa-ape: %s: cannot write\n", options.output.c_str());
        return 1;
    }
    std::vector<uint8_t> buffer(kReadBytes);
    ProgressLine progress(length > start ? length - start : 0);
    for (;;) {
        const uint32_t result = host.read(stream, buffer.data(), kReadBytes);
        if (result == 0xFFFFFFFFu) break;
        const uint32_t bytes = result & ~NOXAS_STREAM_ENDED;
        if (!wav.write(buffer.data(), bytes)) {
            std::fprintf(stderr, "noxa-ape: %s: write failed\n", options.output.c_str());
            return 1;
        }
        progress.update(wav.data_bytes());
        if (result & NOXAS_STREAM_ENDED) break;
    }
    if (!wav.finish()) {
        std::fprintf(stderr, "noxa-ape: %s: write failed\n", options.output.c_str());
        return 1;
    }
    return 0;
}

const CommandRegistration registration("decode", kUsage, "", run_decode);

}  // namespace
}  // namespace noxa_tool
