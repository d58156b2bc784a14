// Encoding speed of the core encoder on PCM held in memory, written to
// memory, one level at a time: the best processor and wall time of several
// runs per level and the size of the file. Needs nothing but the core, so it
// runs wherever the core builds (cross targets under an emulator too).
//   encode_speed FILE.wav [--levels 1000,2000,...] [--threads N] [--runs N] [--tier NAME]
// The WAV file must hold integer PCM that the format takes (8/16/24 bits,
// one or two channels).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encode/memory_sink.h"
#include "predict/kernels/filter_kernels.h"

namespace {

// The clock covers every thread of the process, so with several encoder threads the difference
// between two readings can exceed the wall time. Only such differences mean anything, not a single
// reading.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Reads a little-endian number by starting at its highest byte and shifting down to the lowest:
// the bytes 44 AC 00 00 (hex) give 0xAC44, or 44100. There is no bounds check here, so the caller
// must know that all the bytes lie inside b, and more than four would not fit the result.
uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// The format and PCM of a RIFF/WAVE file; false for anything else.
bool read_wav(const std::string& path, noxa_ape::EncodeFormat* format, std::vector<uint8_t>* pcm) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool have_format = false;
    // The chunk walk starts behind the 12-byte RIFF header. The condition keeps a whole chunk
    // header, four bytes of name and four of size, inside the buffer before either is read.
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le(b, at + 4, 4);
        const size_t body = at + 8;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16 && body + 16 <= b.size()) {
            format->channels = static_cast<int32_t>(le(b, body + 2, 2));
            format->sample_rate = static_cast<int32_t>(le(b, body + 4, 4));
            format->bits_per_sample = static_cast<int32_t>(le(b, body + 14, 2));
            // A data chunk counts only once this is set; one that comes before the format is
            // stepped over like an unknown chunk.
            have_format = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0 && have_format) {
            // The size field may promise more than the file holds, as in a truncated file, so the
            // copy stops at the end of the buffer. The subtraction cannot wrap, since the loop
            // condition has ensured that body is at most b.size().
            const size_t count = std::min<size_t>(size, b.size() - body);
            pcm->assign(b.begin() + static_cast<std::ptrdiff_t>(body),
                        b.begin() + static_cast<std::ptrdiff_t>(body + count));
            return true;
        }
        // RIFF pads chunks of odd length to an even offset: a body of 5 bytes moves on by 8 + 5 +
        // 1 = 14.
        at = body + size + (size & 1u);
    }
    return false;
}

// Holds one run's figures, or in main the best of several, where the two times may stem from
// different runs.
struct Run {
    double cpu = 0;
    double wall = 0;
    size_t bytes = 0;
};

Run encode_once(const noxa_ape::EncodeSettings& settings, const std::vector<uint8_t>& pcm) {
    noxa_ape::MemorySink sink;
    // Reserved before the clocks start, so that output no larger than the PCM causes no
    // reallocation in the timed part.
    sink.bytes.reserve(pcm.size());
    const double cpu_start = cpu_now();
    const auto wall_start = std::chrono::steady_clock::now();
    noxa_ape::EncodeStatus status = noxa_ape::EncodeStatus::ok;
    auto encoder = noxa_ape::FileEncoder::create(settings, sink, &status);
    if (encoder != nullptr) status = encoder->write(pcm.data(), static_cast<size_t>(settings.total_blocks));
    // Only the status guards this call, so it relies on create leaving something other than ok
    // whenever it returns null.
    if (status == noxa_ape::EncodeStatus::ok) status = encoder->finish(nullptr, 0, nullptr, 0);
    if (status != noxa_ape::EncodeStatus::ok) {
        std::fprintf(stderr, "encode_speed: %s\n", noxa_ape::encode_status_text(status));
        std::exit(1);
    }
    Run run;
    // Read after finish, so creating the encoder and completing the file are timed along with the
    // writing.
    run.cpu = cpu_now() - cpu_start;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    run.bytes = sink.bytes.size();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    std::vector<int32_t> levels = {1000, 2000, 3000, 4000, 5000};
    int32_t threads = 1;
    int32_t runs = 5;
    // Negative means no tier was asked for; the heading then names the best one available.
    int32_t tier = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--levels" && i + 1 < argc) {
            // A given list replaces the default levels instead of adding to them.
            levels.clear();
            for (const char* p = argv[++i]; *p != 0;) {
                char* end = nullptr;
                levels.push_back(static_cast<int32_t>(std::strtol(p, &end, 10)));
                p = *end == ',' ? end + 1 : end;
            }
        } else if (a == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--tier" && i + 1 < argc) {
            noxa_ape::KernelTier chosen;
            // The name is looked up first because chosen holds no value until that succeeds.
            if (!noxa_ape::kernel_tier_from_name(argv[++i], &chosen) || !noxa_ape::kernel_tier_available(chosen)) {
                std::fprintf(stderr, "encode_speed: tier %s is not available\n", argv[i]);
                return 2;
            }
            tier = static_cast<int32_t>(chosen);
        } else {
            path = a;
        }
    }
    noxa_ape::EncodeSettings settings;
    std::vector<uint8_t> pcm;
    if (path.empty() || !read_wav(path, &settings.format, &pcm)) {
        std::fprintf(stderr, "usage: encode_speed FILE.wav [--levels L,...] [--threads N] [--runs N] [--tier NAME]\n");
        return 2;
    }
    settings.threads = threads;
    settings.kernel_tier = tier;
    settings.total_blocks = static_cast<int64_t>(pcm.size() / static_cast<size_t>(settings.format.block_align()));
    // Drops a partial block at the end, so that the ratio below divides by exactly the bytes
    // encoded: with 4-byte blocks, 1003 bytes make 250 blocks and are cut to 1000.
    pcm.resize(static_cast<size_t>(settings.total_blocks) * static_cast<size_t>(settings.format.block_align()));
    const double seconds = static_cast<double>(settings.total_blocks) / settings.format.sample_rate;
    std::printf(
        "%s: %.1f s of %d-bit %d-channel PCM, %d thread(s), tier %s, best of %d\n", path.c_str(), seconds,
        settings.format.bits_per_sample, settings.format.channels, threads,
        noxa_ape::kernel_tier_name(tier < 0 ? noxa_ape::best_kernel_tier() : static_cast<noxa_ape::KernelTier>(tier)),
        runs);
    std::printf("%6s %10s %10s %12s %8s\n", "level", "cpu s", "wall s", "bytes", "ratio");
    for (int32_t level : levels) {
        settings.level = level;
        Run best;
        for (int32_t r = 0; r < runs; ++r) {
            const Run run = encode_once(settings, pcm);
            // The first run is taken unconditionally, since best starts at zero and no measured
            // time would be below that.
            if (r == 0 || run.cpu < best.cpu) best.cpu = run.cpu;
            if (r == 0 || run.wall < best.wall) best.wall = run.wall;
            best.bytes = run.bytes;
        }
        // The ratio is the encoded size over the bare PCM size, without the WAV header; smaller
        // means better compression.
        std::printf("%6d %10.3f %10.3f %12zu %8.4f\n", level, best.cpu, best.wall, best.bytes,
                    static_cast<double>(best.bytes) / static_cast<double>(pcm.size()));
    }
    return 0;
}
