// Speed of the per-block sample writers of the frame decoder's hot loop (the
// per-format BlockWriter and the reference write_block), and of the CRC-32
// updates they and the legacy frame check rely on. Figures are blocks or
// bytes per second; every writer folds its bytes into the CRC as it goes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "container/wave_format.h"
#include "decode/block_writer.h"
#include "decode/crc32.h"
#include "decode/sample_writer.h"

namespace {

constexpr size_t kBlocks = 4096;  // one piece of a frame, as the ring takes it

// Mid/difference pairs whose stereo samples stay inside 16 bits, so no
// writer refuses a block.
struct Pairs {
    std::vector<int32_t> x;
    std::vector<int32_t> y;
};

const Pairs& pairs() {
    static const Pairs values = [] {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int32_t> sample(-16000, 16000);
        Pairs p;
        for (size_t i = 0; i < kBlocks; ++i) {
            const int32_t left = sample(rng);
            const int32_t right = sample(rng);
            p.y.push_back(right - left);
            p.x.push_back(left + (right - left) / 2);
        }
        return p;
    }();
    return values;
}

template <int Channels, int Bits>
void BM_BlockWriter(benchmark::State& state) {
    using Writer = noxa_ape::BlockWriter<Channels, Bits>;
    const Pairs& p = pairs();
    // 8-bit samples hold a quarter of the 16-bit range; the writer wraps
    // like the encoder did, which costs the same.
    std::vector<uint8_t> out(kBlocks * Writer::kBytes);
    uint32_t crc = 0xFFFFFFFFu;
    for (auto _ : state) {
        uint8_t* d = out.data();
        for (size_t i = 0; i < kBlocks; ++i) {
            benchmark::DoNotOptimize(Writer::write(p.x[i], p.y[i], d, crc));
            d += Writer::kBytes;
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(crc);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlocks));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// The reference writer, which takes the format at run time per block.
void BM_WriteBlock(benchmark::State& state) {
    noxa_ape::WaveFormat format{};
    format.channels = static_cast<uint16_t>(state.range(0));
    format.bits_per_sample = static_cast<uint16_t>(state.range(1));
    const size_t bytes = size_t(format.channels) * format.bits_per_sample / 8;
    const Pairs& p = pairs();
    std::vector<uint8_t> out(kBlocks * bytes);
    uint32_t crc = 0xFFFFFFFFu;
    for (auto _ : state) {
        uint8_t* d = out.data();
        for (size_t i = 0; i < kBlocks; ++i) {
            noxa_ape::write_block(p.x[i], p.y[i], format, d, crc);
            d += bytes;
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(crc);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlocks));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

const std::vector<uint8_t>& crc_input() {
    static const std::vector<uint8_t> bytes = [] {
        std::mt19937 rng(9);
        std::vector<uint8_t> b(1 << 16);
        for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
        return b;
    }();
    return bytes;
}

// The bulk update over one buffer (how a legacy frame is checked), at a
// size given in bytes; odd sizes exercise the byte-wise ends.
void BM_Crc32Bulk(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = crc_input();
    const size_t size = static_cast<size_t>(state.range(0));
    uint32_t crc = 0xFFFFFFFFu;
    for (auto _ : state) {
        crc = noxa_ape::crc32_update(crc, bytes.data() + 1, size);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// One byte at a time through the inline update: what the bulk update is
// measured against.
void BM_Crc32ByteAtATime(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = crc_input();
    uint32_t crc = 0xFFFFFFFFu;
    for (auto _ : state) {
        for (uint8_t b : bytes) crc = noxa_ape::crc32_update(crc, b);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Four bytes at a time through the word update of the 16-bit stereo writer.
void BM_Crc32Word(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = crc_input();
    uint32_t crc = 0xFFFFFFFFu;
    for (auto _ : state) {
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            const uint32_t word = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                                  uint32_t(bytes[i + 3]) << 24;
            crc = noxa_ape::crc32_update_word(crc, word);
        }
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

}  // namespace

BENCHMARK_TEMPLATE(BM_BlockWriter, 2, 16);
BENCHMARK_TEMPLATE(BM_BlockWriter, 1, 16);
BENCHMARK_TEMPLATE(BM_BlockWriter, 2, 24);
BENCHMARK_TEMPLATE(BM_BlockWriter, 1, 24);
BENCHMARK_TEMPLATE(BM_BlockWriter, 2, 8);
BENCHMARK(BM_WriteBlock)->Args({2, 16})->Args({1, 16})->Args({2, 24})->Args({2, 8});
BENCHMARK(BM_Crc32Bulk)->Arg(1 << 16)->Arg(4095)->Arg(7);
BENCHMARK(BM_Crc32ByteAtATime);
BENCHMARK(BM_Crc32Word);

BENCHMARK_MAIN();
