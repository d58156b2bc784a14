// Residual decoding speed of the range decoder alone, over the frames of
// real files held in memory: the values of every frame are decoded in the
// frame decoder's channel order into chunks of 4096 blocks and thrown away.
// Reports values per second, for values decoded one call at a time
// (decode_residual) and in runs of a chunk (decode_residuals_as, the coder
// kept in registers).
//   range_decoder_bench [benchmark flags]
// Files come from $NOXA_APE_CORPUS (default ../shared/corpus); a file of
// one's own (a long fixture, say) from $NOXA_APE_BENCH_FILE.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// The member order matters: the source is built on a pointer into bytes, and info on the source.
// Destruction runs in reverse, so each goes before what it was built on.
struct OpenFile {
    std::vector<uint8_t> bytes;
    std::unique_ptr<noxa_ape::MemorySource> source;
    std::unique_ptr<noxa_ape::FileInfo> info;
    int32_t version = 0;
};

// Returns null for a file that is missing, empty or rejected by FileInfo. A failed open needs no
// check of its own, since the stream then yields no bytes.
std::unique_ptr<OpenFile> open_file(const std::string& path) {
    auto file = std::make_unique<OpenFile>();
    std::ifstream in(path, std::ios::binary);
    file->bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (file->bytes.empty()) return nullptr;
    file->source = std::make_unique<noxa_ape::MemorySource>(file->bytes.data(), file->bytes.size());
    int32_t error = 0;
    file->info = std::make_unique<noxa_ape::FileInfo>(error, file->source.get());
    if (error != 0) return nullptr;
    file->version = int32_t(file->info->get_info(noxa_ape::FileVersion));
    return file;
}

constexpr int32_t kChunkBlocks = 4096;

// One chunk of n blocks, the way the frame decoder asks for it.
template <bool DivisorCoded>
void decode_chunk(noxa_ape::RangeBitReader& reader, bool runs, int32_t n, noxa_ape::KState& x, int32_t* chunk_x,
                  noxa_ape::KState* y, int32_t* chunk_y) {
    // The state and buffer passed first belong to the value that comes first in the stream; a null
    // y means one coded channel. Without runs, the two channels must alternate block by block, as
    // both are read from the one reader.
    if (runs) {
        reader.decode_residuals_as<DivisorCoded>(n, x, chunk_x, y, chunk_y);
    } else if (y == nullptr) {
        for (int32_t i = 0; i < n; ++i) chunk_x[i] = reader.decode_residual_as<DivisorCoded, false>(x);
    } else {
        for (int32_t i = 0; i < n; ++i) {
            chunk_x[i] = reader.decode_residual_as<DivisorCoded, false>(x);
            chunk_y[i] = reader.decode_residual_as<DivisorCoded, false>(*y);
        }
    }
}

// Decodes every frame's residuals; returns the number of values.
int64_t decode_all(OpenFile& file, noxa_ape::RangeBitReader& reader, bool runs) {
    noxa_ape::InfoSource& info = *file.info;
    const int64_t frames = info.get_info(noxa_ape::TotalFrames);
    const bool stereo = info.get_info(noxa_ape::Channels) == 2;
    const int64_t first = info.get_info(noxa_ape::FrameByteOffset, 0);
    int64_t values = 0;
    int32_t sink = 0;
    // Static storage starts zeroed, so the sum over both buffers below reads initialised values
    // even when a mono file never fills chunk_y.
    static int32_t chunk_x[kChunkBlocks];
    static int32_t chunk_y[kChunkBlocks];
    const bool divisor_coded = file.version >= 3990;
    for (int64_t f = 0; f < frames; ++f) {
        const int64_t offset = info.get_info(noxa_ape::FrameByteOffset, f);
        // Frame starts are aligned to 4 bytes counted from the first frame, not from the start of
        // the file. With offset - first = 10, r is 2: reading starts two bytes early and skips 16
        // bits. The extra + 4 and % 4 keep r within 0 to 3 for a negative difference too.
        const int64_t r = ((offset - first) % 4 + 4) % 4;
        reader.fill_at(int32_t(offset - r), int32_t(8 * r));
        const uint32_t word = reader.decode_typed(0, 0);
        // The top bit of the first word says that a flags word follows. It has to be read here, or
        // the residuals would start one word early.
        const uint32_t flags = (word & 0x80000000u) ? reader.decode_typed(0, 0) : 0u;
        noxa_ape::KState x, y;
        reader.reset_state(x);
        reader.reset_state(y);
        reader.start_frame();
        const int64_t blocks = info.get_info(noxa_ape::FrameBlocks, f);
        // A stereo frame with both low flag bits set has no residuals decoded and adds nothing to
        // the count. The next frame positions the reader afresh through fill_at.
        if (stereo && (flags & 3) == 3) continue;
        // Flag 4 in a stereo file means one coded channel, which is then decoded into chunk_x with
        // state x, just as for mono.
        const bool both = stereo && !(flags & 4);
        for (int64_t b = 0; b < blocks; b += kChunkBlocks) {
            // The last chunk may be short: 10000 blocks give 4096, 4096 and 1808.
            const int32_t n = int32_t(std::min<int64_t>(kChunkBlocks, blocks - b));
            // Stream order: the second channel's value first.
            if (divisor_coded) {
                decode_chunk<true>(reader, runs, n, both ? y : x, both ? chunk_y : chunk_x, both ? &x : nullptr,
                                   chunk_x);
            } else {
                decode_chunk<false>(reader, runs, n, both ? y : x, both ? chunk_y : chunk_x, both ? &x : nullptr,
                                    chunk_x);
            }
            // Using the last value of each chunk in a result that is kept stops the compiler from
            // dropping the decoding.
            sink += chunk_x[n - 1] + chunk_y[n - 1];
        }
        values += both ? 2 * blocks : blocks;
        reader.finish_frame();
    }
    benchmark::DoNotOptimize(sink);
    return values;
}

void decode_file(benchmark::State& state, const char* name, bool runs) {
    const char* own = std::getenv("NOXA_APE_BENCH_FILE");
    const bool use_own = own != nullptr && *own != '\0';
    // Lets either the corpus cases or the "own" cases run, never both: with the variable set only
    // "own" passes, without it only the named corpus files do.
    if (use_own != (std::string(name) == "own")) {
        state.SkipWithError(use_own ? "NOXA_APE_BENCH_FILE given: corpus cases skipped" : "no NOXA_APE_BENCH_FILE");
        return;
    }
    auto file = open_file(use_own ? std::string(own) : corpus_file(name));
    if (!file || file->version < 3900) {
        state.SkipWithError("file missing or older than 3900");
        return;
    }
    // Built once outside the timed loop. Every pass can reuse it because each frame seeks and
    // resets its states.
    auto reader = noxa_ape::create_bit_reader(*file->info, file->version);
    // The cast is unchecked and relies on the version test above having turned away files older
    // than 3900.
    auto& range = static_cast<noxa_ape::RangeBitReader&>(*reader);
    int64_t values = 0;
    for (auto _ : state) values += decode_all(*file, range, runs);
    // The count covers all iterations, and kIsRate divides it by the elapsed time.
    state.counters["values/s"] = benchmark::Counter(double(values), benchmark::Counter::kIsRate);
}

// Each file is registered twice, the last argument choosing single calls or runs, so neighbouring
// lines compare the two on the same data. The file's version, not the case name, selects the
// coding.
BENCHMARK_CAPTURE(decode_file, divisor_coding_3990, "level5000-stereo.ape", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_file, divisor_coding_3990_runs, "level5000-stereo.ape", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_file, divisor_coding_3990_b, "sample-4frames.ape", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_file, divisor_coding_3990_b_runs, "sample-4frames.ape", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_file, k_coding_3940, "version-3940.ape", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_file, k_coding_3940_runs, "version-3940.ape", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_file, own_file, "own", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_file, own_file_runs, "own", true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
