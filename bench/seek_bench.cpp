// Seek latency through the decoder interface, file held in memory: per file,
// the time from seek() until get_data() has delivered the first block, for a
// seek to the last block of a full frame (the worst case: the whole frame
// before the target is decoded to reach it) and for a seek to a frame's first
// block. A frame's blocks are delivered only after its check passed, so both
// decode one whole frame at least. Prints the best and the median of several
// seeks, in milliseconds, with the frame's length for scale; then the median
// of a seek from a frame's first block, just delivered, to its last one,
// which the decoder answers from the blocks it has already checked.
//   seek_bench [--runs N] [--tier NAME] FILE...   (NAME: scalar, sse2, avx2, avx512, neon)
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
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"
#include "decode/frame_decoder.h"
#include "predict/kernels/filter_kernels.h"

namespace {

struct Latency {
    double best_ms = 0;
    double median_ms = 0;
    bool delivered = true;
};

std::vector<uint8_t> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Wall time from the seek to the first delivered block. Before each seek the
// decoder is put elsewhere: at block 0 without decoding (from < 0), so that
// no seek finds the decoder where the previous one left it, or at block
// from with its first block delivered (a player in the middle of a frame).
Latency seek_latency(noxa_ape::ApeDecoder& decoder, int32_t from, int32_t block, int runs,
                     std::vector<uint8_t>& one_block) {
    Latency latency;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        int32_t got = 0;
        decoder.seek(0);
        if (from >= 0) {
            decoder.seek(from);
            decoder.get_data(one_block.data(), 1, &got);
        }
        const auto start = std::chrono::steady_clock::now();
        decoder.seek(block);
        decoder.get_data(one_block.data(), 1, &got);
        const auto end = std::chrono::steady_clock::now();
        if (got != 1) latency.delivered = false;
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    latency.best_ms = ms.front();
    latency.median_ms = ms[ms.size() / 2];
    return latency;
}

// A tier this build names and the processor can run.
bool tier_named(const std::string& name, noxa_ape::KernelTier* tier) {
    return noxa_ape::kernel_tier_from_name(name.c_str(), tier) && noxa_ape::kernel_tier_available(*tier);
}

void bench_file(const std::string& path, int runs, const noxa_ape::KernelTier* tier) {
    const std::vector<uint8_t> bytes = read_whole(path);
    noxa_ape::MemorySource source(bytes.data(), bytes.size());
    int32_t code = 0;
    auto decoder = noxa_ape::open_decoder(&source, &code);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (!decoder) {
        std::printf("%-20s cannot open (code %d)\n", name.c_str(), code);
        return;
    }
    if (tier != nullptr) {
        if (auto* frames = dynamic_cast<noxa_ape::FrameDecoder*>(decoder.get())) frames->set_kernel_tier(*tier);
    }
    const int64_t level = decoder->get_info(noxa_ape::CompressionLevel);
    const int64_t rate = decoder->get_info(noxa_ape::SampleRate);
    const int64_t align = decoder->get_info(noxa_ape::BlockAlign);
    const int64_t per_frame = decoder->get_info(noxa_ape::BlocksPerFrame);
    const int64_t total_frames = decoder->get_info(noxa_ape::TotalFrames);
    if (total_frames < 2 || per_frame <= 0 || align <= 0 || rate <= 0) {
        std::printf("%-20s needs at least one full frame before the last\n", name.c_str());
        return;
    }
    // A full frame in the middle of the file.
    const int64_t frame = (total_frames - 1) / 2;
    std::vector<uint8_t> one_block(static_cast<size_t>(align));
    const auto start_block = static_cast<int32_t>(frame * per_frame);
    const auto last_block = static_cast<int32_t>((frame + 1) * per_frame - 1);
    const Latency last = seek_latency(*decoder, -1, last_block, runs, one_block);
    const Latency first = seek_latency(*decoder, -1, start_block, runs, one_block);
    const Latency ahead = seek_latency(*decoder, start_block, last_block, runs, one_block);
    std::printf(
        "%-16s level %4lld  frame %7lld blocks (%5.2f s)  to last block %7.2f ms (median %7.2f)"
        "  to frame start %7.2f ms (median %7.2f)  ahead in the frame %6.3f ms%s\n",
        name.c_str(), static_cast<long long>(level), static_cast<long long>(per_frame),
        static_cast<double>(per_frame) / static_cast<double>(rate), last.best_ms, last.median_ms, first.best_ms,
        first.median_ms, ahead.median_ms,
        last.delivered && first.delivered && ahead.delivered ? "" : "  (a seek delivered nothing)");
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool forced = false;
    noxa_ape::KernelTier tier = noxa_ape::best_kernel_tier();
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 1 || value > 1000) {
                (void)std::fprintf(stderr, "seek_bench: --runs takes a count from 1 to 1000\n");
                return 2;
            }
            runs = static_cast<int>(value);
        } else if (argument == "--tier" && i + 1 < argc) {
            forced = true;
            if (!tier_named(argv[++i], &tier)) {
                (void)std::fprintf(stderr, "seek_bench: tier '%s' is unknown or not available here\n", argv[i]);
                return 2;
            }
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        (void)std::fprintf(stderr, "usage: seek_bench [--runs N] [--tier NAME] FILE...\n");
        return 2;
    }
    std::printf("wall time from seek() to the first delivered block, best and median of %d seeks\n", runs);
    for (const std::string& file : files) bench_file(file, runs, forced ? &tier : nullptr);
    return 0;
}
