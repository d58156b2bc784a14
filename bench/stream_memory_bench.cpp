// Memory of one decoding stream: for each file, in a fresh child process,
// opens the decoder over the file's bytes in memory, decodes it to the end
// in calls of 1024 blocks (what the stream layer asks for) and prints
//   - the peak of the bytes live through operator new (counted by the
//     replacement below) and the number of allocations made after the first
//     call, which initialises the decoder (there should be none);
//   - the peak of the bytes the C allocator holds for the stream (mallinfo2:
//     also sees the aligned coefficient arrays, which bypass operator new);
//   - the growth of the peak resident set (VmHWM) over the resident set
//     before opening;
//   - the budget: ring ((blocks per frame + 4096) x block align), reader
//     buffer (16 KB + 256 bytes), the predictors' filter windows and
//     coefficients, plus 64 KB.
//   stream_memory_bench [FILE...]
// Without files: level5000-stereo.ape and sample-4frames.ape (level 2000)
// from $NOXA_APE_CORPUS, or ../shared/corpus from the working directory.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "container/info_key.h"
#include "container/memory_source.h"
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"
#include "entropy/bit_reader.h"
#include "entropy/range_bit_reader.h"
#include "predict/adaptive_filter.h"
#include "predict/filter_stages.h"

namespace {

// Every block carries its size in a header as large as the strictest
// alignment asked for, so delete knows what it releases.
constexpr size_t kHeader = 64;

std::atomic<int64_t> live_bytes{0};
std::atomic<int64_t> peak_bytes{0};
std::atomic<int64_t> allocations{0};

void* counted_allocate(size_t size) {
    void* raw = std::aligned_alloc(kHeader, (size + kHeader + kHeader - 1) / kHeader * kHeader);
    if (raw == nullptr) return nullptr;
    *static_cast<size_t*>(raw) = size;
    const int64_t now = live_bytes += static_cast<int64_t>(size);
    int64_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    ++allocations;
    return static_cast<char*>(raw) + kHeader;
}

void counted_free(void* pointer) {
    if (pointer == nullptr) return;
    void* raw = static_cast<char*>(pointer) - kHeader;
    live_bytes -= static_cast<int64_t>(*static_cast<size_t*>(raw));
    std::free(raw);
}

int64_t status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::atoll(line.c_str() + length + 1);
    }
    return -1;
}

// Bytes the C allocator has handed out: the arena's blocks and the large
// ones it maps directly (the ring is one of those). Includes the counting
// headers of operator new above.
int64_t malloc_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// Starts the resident-set peak afresh, so that reading the file does not
// count; false on kernels without the reset.
bool reset_peak_resident() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// What the decoder is allowed to hold for one stream.
int64_t budget_bytes(noxa_ape::ApeDecoder& decoder) {
    const int64_t frame = decoder.get_info(noxa_ape::BlocksPerFrame);
    const int64_t align = decoder.get_info(noxa_ape::BlockAlign);
    const int64_t ring = (frame + 4096) * align;
    const int64_t reader = noxa_ape::RangeBitReader::kBufferBytes + 4 * noxa_ape::BitReader::kSpareWords;
    // Each of the two predictors: per stage two windows of 512 + order
    // 16-bit entries and order coefficients; the predictor's own window of
    // 512 + 8 entries of four 32-bit histories.
    int64_t per_predictor = (512 + 8) * 16;
    const auto level = static_cast<int32_t>(decoder.get_info(noxa_ape::CompressionLevel));
    if (const noxa_ape::FilterStageRow* row = noxa_ape::find_filter_stages(level)) {
        for (int32_t i = 0; i < row->count; ++i) {
            const int64_t order = row->stages[i].order;
            per_predictor += 2 * (noxa_ape::AdaptiveFilter::kWindow + order) * 2 + order * 2;
        }
    }
    return ring + reader + 2 * per_predictor + 64 * 1024;
}

int measure(const std::string& path) {
    const std::vector<uint8_t> bytes = read_whole(path);
    if (bytes.empty()) {
        std::printf("%-26s cannot be read\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> buffer(1024 * 64);  // room for 1024 blocks of any sane format
    const bool peak_reset = reset_peak_resident();
    const int64_t rss_before = status_kb("VmRSS:");
    const int64_t malloc_before = malloc_in_use();
    int64_t malloc_peak = 0;
    live_bytes = 0;
    peak_bytes = 0;

    noxa_ape::MemorySource source(bytes.data(), bytes.size());
    int32_t code = 0;
    auto decoder = noxa_ape::open_decoder(&source, &code);
    if (!decoder) {
        std::printf("%-26s cannot be opened (code %d)\n", path.c_str(), code);
        return 1;
    }
    const int64_t opened = peak_bytes.load();
    const int64_t align = std::max<int64_t>(decoder->get_info(noxa_ape::BlockAlign), 1);
    const auto chunk = static_cast<int32_t>(std::min<int64_t>(1024, int64_t(buffer.size()) / align));
    int64_t after_first = -1;
    int64_t blocks = 0;
    for (;;) {
        int32_t got = 0;
        decoder->get_data(buffer.data(), chunk, &got);
        malloc_peak = std::max(malloc_peak, malloc_in_use() - malloc_before);
        if (after_first < 0) after_first = allocations.load();
        if (got <= 0) break;
        blocks += got;
    }
    const int64_t later_allocations = allocations.load() - after_first;
    const int64_t rss_growth = (status_kb("VmHWM:") - rss_before) * 1024;
    const int64_t budget = budget_bytes(*decoder);
    const int64_t level = decoder->get_info(noxa_ape::CompressionLevel);
    const int64_t frame = decoder->get_info(noxa_ape::BlocksPerFrame);
    decoder.reset();

    const std::string name = path.substr(path.find_last_of('/') + 1);
    std::printf("%s: level %lld, %lld blocks per frame, block align %lld, %lld blocks decoded\n", name.c_str(),
                static_cast<long long>(level), static_cast<long long>(frame), static_cast<long long>(align),
                static_cast<long long>(blocks));
    std::printf("  operator new: peak live %lld bytes (%lld after opening), %lld allocations after the first call\n",
                static_cast<long long>(peak_bytes.load()), static_cast<long long>(opened),
                static_cast<long long>(later_allocations));
    std::printf("  C allocator in use, peak: %lld bytes; peak resident set grew by %lld bytes%s\n",
                static_cast<long long>(malloc_peak), static_cast<long long>(rss_growth),
                peak_reset ? "" : " (peak not reset: includes reading the file)");
    // The resident set also holds the code and stack pages decoding touches
    // for the first time, so the heap figures are what meets the budget.
    const int64_t held = std::max(malloc_peak, peak_bytes.load());
    std::printf("  budget %lld bytes: %s (%lld bytes to spare)\n", static_cast<long long>(budget),
                held <= budget ? "within" : "EXCEEDED", static_cast<long long>(budget - held));
    return held <= budget && later_allocations == 0 ? 0 : 2;
}

}  // namespace

void* operator new(size_t size) {
    void* p = counted_allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counted_allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return counted_allocate(size); }
void* operator new(size_t size, std::align_val_t alignment) {
    // The header keeps every alignment up to its own size.
    if (static_cast<size_t>(alignment) > kHeader) throw std::bad_alloc();
    return operator new(size);
}
void* operator new[](size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { counted_free(p); }

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) {
        const char* configured = std::getenv("NOXA_APE_CORPUS");
        const std::string dir = configured && *configured ? configured : "../shared/corpus";
        for (const char* name : {"level5000-stereo.ape", "sample-4frames.ape"}) files.push_back(dir + "/" + name);
    }
    int status = 0;
    for (const std::string& file : files) {
        std::fflush(stdout);
        // A fresh process per file, so that the resident-set peak is this
        // stream's alone.
        const pid_t child = fork();
        if (child == 0) {
            const int r = measure(file);
            std::fflush(stdout);
            _exit(r);
        }
        int child_status = 0;
        if (child < 0 || waitpid(child, &child_status, 0) != child || !WIFEXITED(child_status) ||
            WEXITSTATUS(child_status) != 0) {
            status = 1;
        }
    }
    return status;
}
