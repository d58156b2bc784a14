// Decoding speed of whole files held in memory, through the decoder
// interface as the stream layer uses it. Prints per file the median over
// several runs of times real time and MB/s of PCM produced.
//   decode_bench [--runs N] [--chunk BLOCKS] [FILE...]
// Without files: level5000-stereo.ape, sample-4frames.ape and mac-399.ape
// from $NOXA_APE_CORPUS, or ../shared/corpus from the working directory.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/info_key.h"
#include "container/memory_source.h"
#include "container/result_code.h"
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"

namespace {

struct RunResult {
    double seconds = 0;
    double cpu_seconds = 0;
    int64_t blocks = 0;
    bool clean = true;
};

// CPU time of this process: less disturbed than the wall clock when other
// work shares the machine.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<uint8_t> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Opens and decodes the whole file once; opening is timed too, since a
// player pays for it on every file.
RunResult decode_once(const std::vector<uint8_t>& bytes, int32_t chunk, std::vector<uint8_t>& buffer) {
    RunResult result;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_now();
    noxa_ape::MemorySource source(bytes.data(), bytes.size());
    int32_t code = 0;
    auto decoder = noxa_ape::open_decoder(&source, &code);
    if (!decoder) {
        result.clean = false;
        return result;
    }
    const int64_t align = decoder->get_info(noxa_ape::BlockAlign);
    buffer.resize(static_cast<size_t>(chunk * std::max<int64_t>(align, 1)));
    for (;;) {
        int32_t got = 0;
        const int32_t r = decoder->get_data(buffer.data(), chunk, &got);
        if (r != 0) result.clean = false;
        if (got <= 0) break;
        result.blocks += got;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpu_seconds = cpu_now() - cpu_start;
    return result;
}

void bench_file(const std::string& path, int runs, int32_t chunk) {
    const std::vector<uint8_t> bytes = read_whole(path);
    noxa_ape::MemorySource probe_source(bytes.data(), bytes.size());
    int32_t code = 0;
    auto probe = noxa_ape::open_decoder(&probe_source, &code);
    if (!probe) {
        std::printf("%-28s cannot open (code %d)\n", path.c_str(), code);
        return;
    }
    const int64_t rate = probe->get_info(noxa_ape::SampleRate);
    const int64_t align = probe->get_info(noxa_ape::BlockAlign);
    const int64_t version = probe->get_info(noxa_ape::FileVersion);
    const int64_t level = probe->get_info(noxa_ape::CompressionLevel);
    probe.reset();

    std::vector<uint8_t> buffer;
    std::vector<double> seconds;
    std::vector<double> cpu_seconds;
    RunResult last;
    for (int i = 0; i < runs; ++i) {
        last = decode_once(bytes, chunk, buffer);
        seconds.push_back(last.seconds);
        cpu_seconds.push_back(last.cpu_seconds);
    }
    std::sort(seconds.begin(), seconds.end());
    std::sort(cpu_seconds.begin(), cpu_seconds.end());
    const double median = seconds[seconds.size() / 2];
    const double cpu_median = cpu_seconds[cpu_seconds.size() / 2];
    const double audio_seconds = rate > 0 ? static_cast<double>(last.blocks) / static_cast<double>(rate) : 0;
    const double pcm_mb = static_cast<double>(last.blocks * align) / 1e6;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    std::printf(
        "%-26s v%lld level %lld %7.2f s audio | wall %7.2f ms %7.1fx real time %7.1f MB/s | cpu %7.1fx real time%s\n",
        name.c_str(), static_cast<long long>(version), static_cast<long long>(level), audio_seconds, median * 1e3,
        median > 0 ? audio_seconds / median : 0.0, median > 0 ? pcm_mb / median : 0.0,
        cpu_median > 0 ? audio_seconds / cpu_median : 0.0, last.clean ? "" : "  (not clean)");
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    int32_t chunk = 1024;  // what the stream layer asks for per call
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--chunk" && i + 1 < argc) {
            chunk = std::max(1, std::atoi(argv[++i]));
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        const char* configured = std::getenv("NOXA_APE_CORPUS");
        const std::string dir = configured && *configured ? configured : "../shared/corpus";
        for (const char* name : {"level5000-stereo.ape", "sample-4frames.ape", "mac-399.ape"}) {
            files.push_back(dir + "/" + name);
        }
    }
    std::printf("median of %d runs, %d blocks per call\n", runs, chunk);
    for (const std::string& file : files) bench_file(file, runs, chunk);
    return 0;
}
