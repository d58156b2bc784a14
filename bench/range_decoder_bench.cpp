// Residual decoding speed of the range decoder alone, over the frames of
// real files held in memory: the values of every frame are decoded in the
// frame decoder's channel order and thrown away. Reports values per second.
//   range_decoder_bench [benchmark flags]
// Files come from $NOXA_APE_CORPUS (default ../shared/corpus).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "container/file_info.h"
#include "container/info_key.h"
#include "container/memory_source.h"
#include "entropy/range_bit_reader.h"

namespace {

std::string corpus_file(const std::string& name) {
    const char* dir = std::getenv("NOXA_APE_CORPUS");
    return std::string(dir && *dir ? dir : "../shared/corpus") + "/" + name;
}

struct OpenFile {
    std::vector<uint8_t> bytes;
    std::unique_ptr<noxa_ape::MemorySource> source;
    std::unique_ptr<noxa_ape::FileInfo> info;
    int32_t version = 0;
};

std::unique_ptr<OpenFile> open_file(const std::string& name) {
    auto file = std::make_unique<OpenFile>();
    std::ifstream in(corpus_file(name), std::ios::binary);
    file->bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (file->bytes.empty()) return nullptr;
    file->source = std::make_unique<noxa_ape::MemorySource>(file->bytes.data(), file->bytes.size());
    int32_t error = 0;
    file->info = std::make_unique<noxa_ape::FileInfo>(error, file->source.get());
    if (error != 0) return nullptr;
    file->version = int32_t(file->info->get_info(noxa_ape::FileVersion));
    return file;
}

// Decodes every frame's residuals; returns the number of values.
int64_t decode_all(OpenFile& file, noxa_ape::RangeBitReader& reader) {
    noxa_ape::InfoSource& info = *file.info;
    const int64_t frames = info.get_info(noxa_ape::TotalFrames);
    const bool stereo = info.get_info(noxa_ape::Channels) == 2;
    const int64_t first = info.get_info(noxa_ape::FrameByteOffset, 0);
    int64_t values = 0;
    int32_t sink = 0;
    for (int64_t f = 0; f < frames; ++f) {
        const int64_t offset = info.get_info(noxa_ape::FrameByteOffset, f);
        const int64_t r = ((offset - first) % 4 + 4) % 4;
        reader.fill_at(int32_t(offset - r), int32_t(8 * r));
        const uint32_t word = reader.decode_typed(0, 0);
        const uint32_t flags = (word & 0x80000000u) ? reader.decode_typed(0, 0) : 0u;
        noxa_ape::KState x, y;
        reader.reset_state(x);
        reader.reset_state(y);
        reader.start_frame();
        const int64_t blocks = info.get_info(noxa_ape::FrameBlocks, f);
        if (stereo && (flags & 3) == 3) continue;
        const bool both = stereo && !(flags & 4);
        for (int64_t b = 0; b < blocks; ++b) {
            if (both) sink += reader.decode_residual(y);
            sink += reader.decode_residual(x);
        }
        values += both ? 2 * blocks : blocks;
        reader.finish_frame();
    }
    benchmark::DoNotOptimize(sink);
    return values;
}

void decode_file(benchmark::State& state, const char* name) {
    auto file = open_file(name);
    if (!file || file->version < 3900) {
        state.SkipWithError("corpus file missing");
        return;
    }
    auto reader = noxa_ape::create_bit_reader(*file->info, file->version);
    auto& range = static_cast<noxa_ape::RangeBitReader&>(*reader);
    int64_t values = 0;
    for (auto _ : state) values += decode_all(*file, range);
    state.counters["values/s"] = benchmark::Counter(double(values), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(decode_file, divisor_coding_3990, "level5000-stereo.ape")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_file, divisor_coding_3990_b, "sample-4frames.ape")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_file, k_coding_3940, "version-3940.ape")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
