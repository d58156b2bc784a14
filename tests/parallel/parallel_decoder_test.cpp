// The frame-parallel decoder against one pass of the plain decoders: every
// corpus file and fixtures of every version band, intact or with damaged
// frames at the start, middle and end, give the same PCM, the same damaged
// frames and the same ending for 1, 2, 3 and 8 workers; and so do files
// whose workers cannot read, cannot start or are stopped early.
#include <gtest/gtest.h>

#include <dirent.h>
#include <atomic>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "container/info_key.h"
#include "fixture/damage.h"
#include "fixture/file_writer.h"
#include "fixture/header_writer.h"
#include "fixture/signals.h"
#include "support/corpus.h"
#include "support/parallel_reference.h"
#include "support/table_stride.h"

namespace noxa_test {
namespace {

using noxa_ape::MemorySource;
using noxa_ape::ParallelDecoder;
using noxa_fixture::WrittenFile;

constexpr int32_t kWorkerCounts[] = {1, 2, 3, 8};

// A reduced run (NOXA_TEST_STRIDE, under a processor emulator, where every
// decode costs tens of times more) compares two counts: fewer workers than
// most files have frames, and more.
std::vector<int32_t> worker_counts() {
    if (table_stride() > 1) return {3, 8};
    return {std::begin(kWorkerCounts), std::end(kWorkerCounts)};
}

void expect_same(const Decoded& parallel, const Decoded& reference) {
    EXPECT_EQ(parallel.opened, reference.opened);
    EXPECT_EQ(parallel.open_error, reference.open_error);
    EXPECT_EQ(parallel.damaged, reference.damaged);
    EXPECT_EQ(parallel.checked, reference.checked);
    EXPECT_EQ(parallel.error, reference.error);
    EXPECT_EQ(parallel.pcm.size(), reference.pcm.size());
    EXPECT_TRUE(parallel.pcm == reference.pcm) << "the PCM differs";
    EXPECT_EQ(parallel.saw_damage_code, !parallel.damaged.empty());
}

// Compares each worker count with one pass.
void expect_same_for_counts(const std::vector<uint8_t>& bytes, const Decoded& reference,
                            const std::vector<int32_t>& counts) {
    for (const int32_t n : counts) {
        SCOPED_TRACE(testing::Message() << n << " workers");
        expect_same(decode_in_parallel(memory_opener(bytes), workers(n)), reference);
    }
}

void expect_same_for_every_count(const std::vector<uint8_t>& bytes, const Decoded& reference) {
    expect_same_for_counts(bytes, reference, worker_counts());
}

std::vector<std::string> corpus_files() {
    std::vector<std::string> names;
    DIR* dir = opendir(corpus_dir().c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ape") == 0) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ParallelDecoder, EveryCorpusFileDecodesAsInOnePass) {
    NOXA_REQUIRE_CORPUS();
    const std::vector<std::string> names = corpus_files();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = read_file(corpus_path(name));
        const Decoded reference = decode_in_one_pass(bytes);
        // A file of millions of blocks (level1000-prefix.ape, 61 frames)
        // runs with fewer and with more workers than it has frames only.
        if (reference.pcm.size() > 4000000) {
            expect_same_for_counts(bytes, reference, {3, 8});
        } else {
            expect_same_for_every_count(bytes, reference);
        }
    }
}

struct Band {
    int32_t version;
    int32_t level;
    int32_t channels;
    int32_t bits;
};

// Every version band the decoders tell apart, with short frames where the
// layout lets them be chosen.
const Band kBands[] = {
    {3990, 2000, 2, 16}, {3990, 5000, 1, 8},  {3980, 4000, 2, 24}, {3950, 1000, 2, 16}, {3940, 1000, 1, 16},
    {3930, 3000, 1, 16}, {3920, 2000, 2, 16}, {3900, 4000, 1, 8},  {3880, 2000, 2, 16}, {3860, 1000, 2, 16},
    {3850, 4000, 1, 16}, {3800, 3000, 1, 8},  {3700, 4000, 2, 16}, {3320, 1000, 2, 16}, {3200, 2000, 2, 16},
};

std::string band_name(const Band& band) {
    return std::to_string(band.version) + "/" + std::to_string(band.level) + "/" + std::to_string(band.channels) + "x" +
           std::to_string(band.bits);
}

// Frames of 1,000 blocks where the layout allows, else the fixed length:
// five frames, three of 73,728 blocks, two of 294,912.
WrittenFile band_file(const Band& band, int32_t frames = 0) {
    noxa_fixture::FileOptions options;
    options.version = band.version;
    options.level = band.level;
    const int32_t fixed = noxa_fixture::fixed_blocks_per_frame(band.version, band.level);
    const int32_t bpf = fixed > 0 ? fixed : 1000;
    if (fixed == 0) options.blocks_per_frame = bpf;
    if (frames == 0) frames = bpf <= 9216 ? 5 : bpf <= 73728 ? 3 : 2;
    options.final_frame_blocks = std::min(bpf, 700);
    const int32_t blocks = (frames - 1) * bpf + options.final_frame_blocks;
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, band.channels, band.bits,
                                                                44100, blocks, uint32_t(band.version));
    return noxa_fixture::write_file(pcm, options);
}

TEST(ParallelDecoder, FixturesOfEveryBandWithDamagedFramesAnywhere) {
    for (size_t b = 0; b < std::size(kBands); ++b) {
        // A reduced run takes every other band (Rice-coded ones among them)
        // and one damaged copy of each, the bands taking the three places in
        // turn (its other frames are intact ones).
        if (table_stride() > 1 && b % 2 != 0) continue;
        const Band& band = kBands[b];
        SCOPED_TRACE(band_name(band));
        const WrittenFile file = band_file(band);
        const int32_t last = file.total_frames() - 1;
        struct Variant {
            const char* name;
            std::vector<uint8_t> bytes;
        };
        std::vector<Variant> variants = {
            {"intact", file.bytes},
            {"first damaged", noxa_fixture::flip_frame_bytes(file, 0)},
            {"middle damaged", noxa_fixture::flip_frame_bytes(file, last / 2)},
            {"last damaged", noxa_fixture::flip_frame_bytes(file, last)},
        };
        if (table_stride() > 1) {
            Variant damaged = std::move(variants[1 + (b / 2) % 3]);
            variants.clear();
            variants.push_back(std::move(damaged));
        }
        for (const Variant& variant : variants) {
            SCOPED_TRACE(variant.name);
            const Decoded reference = decode_in_one_pass(variant.bytes);
            ASSERT_TRUE(reference.opened);
            if (variant.bytes == file.bytes) {
                EXPECT_TRUE(reference.damaged.empty());
                EXPECT_TRUE(reference.pcm == file.pcm.bytes);
            } else {
                EXPECT_EQ(reference.damaged.size(), 1u);
            }
            // Frames of Rice-coded files are decoded in order whatever the
            // count: two counts show it.
            if (band.version >= 3900) {
                expect_same_for_every_count(variant.bytes, reference);
            } else {
                expect_same_for_counts(variant.bytes, reference, {1, 3});
            }
        }
        // Rice-coded frames (before 3900) are decoded in order.
        int32_t threads = 0;
        decode_in_parallel(memory_opener(file.bytes), workers(3), 4093, &threads);
        EXPECT_EQ(threads, band.version >= 3900 ? std::min(3, file.total_frames()) : 0);
    }
}

TEST(ParallelDecoder, OneFrameNoFramesAndMoreWorkersThanFrames) {
    const Band band{3990, 2000, 2, 16};
    for (const int32_t frames : {1, 2}) {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        const WrittenFile file = band_file(band, frames);
        const Decoded reference = decode_in_one_pass(file.bytes);
        EXPECT_TRUE(reference.pcm == file.pcm.bytes);
        expect_same_for_every_count(file.bytes, reference);
        int32_t threads = 0;
        decode_in_parallel(memory_opener(file.bytes), workers(8), 4093, &threads);
        EXPECT_EQ(threads, frames == 1 ? 0 : frames);
    }
    noxa_fixture::FileOptions options;
    options.blocks_per_frame = 1000;
    const WrittenFile empty = noxa_fixture::write_file(noxa_fixture::make_pcm(2, 16, 44100, 0), options);
    const Decoded reference = decode_in_one_pass(empty.bytes);
    EXPECT_TRUE(reference.opened);
    EXPECT_TRUE(reference.pcm.empty());
    expect_same_for_every_count(empty.bytes, reference);
}

// A seek-table entry that points a few bytes off: one pass never looks at it
// (frame 2 follows frame 1 in the stream), a worker starts there. The reader
// sees that frame 1 ended elsewhere and decodes frame 2 in order.
TEST(ParallelDecoder, SeekTableEntryOffTheFrameIsDecodedAsInOnePass) {
    for (const Band& band : {Band{3990, 2000, 2, 16}, Band{3920, 2000, 2, 16}}) {
        SCOPED_TRACE(band_name(band));
        const WrittenFile file = band_file(band, 5);
        for (const uint32_t shift : {4u, 1u}) {
            std::vector<uint8_t> bytes = file.bytes;
            noxa_fixture::overwrite_bytes(bytes, file.seek_table_offset + 4 * 2, file.frames[2].seek_entry + shift, 4);
            const Decoded reference = decode_in_one_pass(bytes);
            EXPECT_TRUE(reference.damaged.empty());
            expect_same_for_every_count(bytes, reference);
        }
    }
}

TEST(ParallelDecoder, RangesAndSeeksDeliverTheRangeAlone) {
    const WrittenFile file = band_file(Band{3990, 3000, 2, 16}, 6);
    const std::vector<uint8_t> damaged = noxa_fixture::flip_frame_bytes(file, 2);
    const Decoded whole = decode_in_one_pass(damaged);
    const int32_t align = 4;
    struct Range {
        int32_t first;
        int32_t finish;
    };
    for (const Range r : {Range{0, 5700}, Range{1500, 4200}, Range{2000, 3000}, Range{999, 1001}, Range{4000, -1}}) {
        SCOPED_TRACE(testing::Message() << r.first << ".." << r.finish);
        const int32_t finish = r.finish < 0 ? 5700 : r.finish;
        const std::vector<uint8_t> slice(whole.pcm.begin() + r.first * align, whole.pcm.begin() + finish * align);
        for (const int32_t n : worker_counts()) {
            ParallelDecoder::Options options = workers(n);
            options.start_block = r.first;
            options.finish_block = r.finish;
            const Decoded ranged = decode_in_parallel(memory_opener(damaged), options, 333);
            EXPECT_TRUE(ranged.pcm == slice) << n << " workers";
            const bool covers_2 = r.first < 3000 && finish > 2000;
            EXPECT_EQ(ranged.damaged, covers_2 ? std::vector<int32_t>{2} : std::vector<int32_t>{});
        }
    }
    // A seek restarts at the block asked for, wherever the decoder stood.
    int32_t error = 0;
    auto decoder = ParallelDecoder::open(memory_opener(damaged), workers(3), &error);
    ASSERT_TRUE(decoder);
    std::vector<uint8_t> buffer(600 * align);
    int32_t got = 0;
    EXPECT_EQ(decoder->get_data(buffer.data(), 600, &got), 0);
    EXPECT_EQ(decoder->seek(2500), 0);
    EXPECT_EQ(decoder->get_info(noxa_ape::DecoderBlock), 2500);
    EXPECT_EQ(decoder->get_data(buffer.data(), 600, &got), noxa_ape::kDamagedFrame);
    EXPECT_EQ(got, 600);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), whole.pcm.begin() + 2500 * align));
}

// Sources that count how many are open, and can be made to fail: the n-th
// one opened (0 is the reader's own) fails its reads from an offset on.
struct CountingOpener {
    const std::vector<uint8_t>* bytes = nullptr;
    std::atomic<int32_t> opened{0};
    std::atomic<int32_t> live{0};
    int32_t failing_from = -1;   // the first source index that fails (-1: none)
    int32_t failing_until = -1;  // one past the last (-1: all after)
    int64_t fail_offset = 0;
    int32_t refuse_from = -1;  // sources from this index on do not open

    struct Source final : noxa_ape::ByteSource {
        MemorySource inner;
        std::atomic<int32_t>* live;
        Source(const std::vector<uint8_t>& b, std::atomic<int32_t>* l) : inner(b.data(), b.size()), live(l) { ++*live; }
        ~Source() override { --*live; }
        int32_t read(void* buffer, uint32_t count, uint32_t* got) override { return inner.read(buffer, count, got); }
        int32_t seek(int64_t offset, int32_t origin) override { return inner.seek(offset, origin); }
        int64_t position() override { return inner.position(); }
        int64_t size() override { return inner.size(); }
    };

    noxa_ape::SourceOpener opener() {
        return [this]() -> std::unique_ptr<noxa_ape::ByteSource> {
            const int32_t index = opened++;
            if (refuse_from >= 0 && index >= refuse_from) return nullptr;
            auto source = std::make_unique<Source>(*bytes, &live);
            if (failing_from >= 0 && index >= failing_from && (failing_until < 0 || index < failing_until)) {
                source->inner.fail_reads_from(fail_offset);
            }
            return source;
        };
    }
};

TEST(ParallelDecoderFaults, ReadsFailingInWorkersGiveTheIntactFile) {
    const WrittenFile file = band_file(Band{3990, 2000, 2, 16}, 9);
    const Decoded reference = decode_in_one_pass(file.bytes);
    for (const int32_t frame : {0, 4, 8}) {
        SCOPED_TRACE(testing::Message() << "failing inside frame " << frame);
        CountingOpener sources;
        sources.bytes = &file.bytes;
        sources.failing_from = 1;  // every worker's source, not the reader's
        sources.fail_offset = int64_t(file.frame_data_offset) + file.frames[frame].start_bit / 8 + 40;
        expect_same(decode_in_parallel(sources.opener(), workers(3)), reference);
        EXPECT_EQ(sources.live.load(), 0);
        EXPECT_GT(sources.opened.load(), 4) << "the workers reopen their sources after a fault";
    }
    // One worker's source alone fails; the others go on meanwhile.
    CountingOpener one;
    one.bytes = &file.bytes;
    one.failing_from = 2;
    one.failing_until = 3;
    one.fail_offset = file.frame_data_offset;
    expect_same(decode_in_parallel(one.opener(), workers(3)), reference);
    EXPECT_EQ(one.live.load(), 0);
}

// A medium that fails for every reader is what one pass meets as well: the
// frames from there on are damaged, or decoding stops where the first read
// already fails, for any number of workers.
TEST(ParallelDecoderFaults, ReadsFailingForEveryReaderGiveWhatOnePassGives) {
    const WrittenFile file = band_file(Band{3990, 2000, 2, 16}, 9);
    for (const int32_t frame : {1, 7}) {
        SCOPED_TRACE(testing::Message() << "failing inside frame " << frame);
        const int64_t offset = int64_t(file.frame_data_offset) + file.frames[frame].start_bit / 8 + 100;
        const Decoded reference = decode_in_one_pass(file.bytes, -1, -1, 4093, offset);
        // The reader's first read takes 16 KB: a fault inside it stops the
        // decoding at once, a later one damages the frames behind it.
        if (frame == 7) {
            EXPECT_EQ(reference.damaged, (std::vector<int32_t>{7, 8}));
        } else {
            EXPECT_EQ(reference.error, noxa_ape::kShortRead);
        }
        CountingOpener sources;
        sources.bytes = &file.bytes;
        sources.failing_from = 0;
        sources.fail_offset = offset;
        for (const int32_t n : worker_counts()) {
            SCOPED_TRACE(testing::Message() << n << " workers");
            expect_same(decode_in_parallel(sources.opener(), workers(n)), reference);
        }
    }
}

TEST(ParallelDecoderFaults, WorkersThatCannotStartOrOpenLeaveTheFramesToTheReader) {
    const WrittenFile file = band_file(Band{3990, 2000, 2, 16}, 7);
    const std::vector<uint8_t> bytes = noxa_fixture::flip_frame_bytes(file, 3);
    const Decoded reference = decode_in_one_pass(bytes);
    for (const int32_t started : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << started << " threads start");
        auto count = std::make_shared<std::atomic<int32_t>>(0);
        ParallelDecoder::Options options = workers(4);
        options.start_thread = [count, started](std::function<void()> work) {
            if ((*count)++ >= started)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(work));
        };
        int32_t threads = 0;
        expect_same(decode_in_parallel(memory_opener(bytes), options, 4093, &threads), reference);
        EXPECT_EQ(threads, started);
    }
    for (const int32_t refuse : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "sources from " << refuse << " do not open");
        CountingOpener sources;
        sources.bytes = &bytes;
        sources.refuse_from = refuse;
        expect_same(decode_in_parallel(sources.opener(), workers(3)), reference);
        EXPECT_EQ(sources.live.load(), 0);
    }
}

// A reader that stops after a few blocks: the workers stop after their frame
// and every source is closed once the decoder is gone.
TEST(ParallelDecoderThreads, EarlyStopJoinsTheWorkersAndClosesEverything) {
    const WrittenFile file = band_file(Band{3990, 2000, 2, 16}, 40);
    for (const int32_t taken : {0, 1, 2500}) {
        SCOPED_TRACE(testing::Message() << taken << " blocks taken");
        CountingOpener sources;
        sources.bytes = &file.bytes;
        {
            int32_t error = 0;
            auto decoder = ParallelDecoder::open(sources.opener(), workers(4), &error);
            ASSERT_TRUE(decoder);
            std::vector<uint8_t> buffer(size_t(std::max(taken, 1)) * 4);
            int32_t got = 0;
            if (taken > 0) {
                EXPECT_EQ(decoder->get_data(buffer.data(), taken, &got), 0);
                EXPECT_EQ(got, taken);
                EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), file.pcm.bytes.begin()));
                EXPECT_EQ(decoder->worker_threads(), 4);
            }
        }
        EXPECT_EQ(sources.live.load(), 0);
    }
}

// Several readers at once, each with its workers, and frames in flight kept
// to a single one per worker: nothing waits on anything that never comes.
TEST(ParallelDecoderThreads, ManyDecodersAtOnceWithFewFramesInFlight) {
    const WrittenFile file = band_file(Band{3990, 1000, 2, 16}, 24);
    const std::vector<uint8_t> bytes = noxa_fixture::flip_frame_bytes(file, 11);
    const Decoded reference = decode_in_one_pass(bytes);
    std::vector<std::thread> readers;
    std::vector<Decoded> results(4);
    for (size_t i = 0; i < results.size(); ++i) {
        readers.emplace_back([&, i] {
            ParallelDecoder::Options options = workers(int32_t(i) + 2);
            options.frames_in_flight = int32_t(i) + 1;
            results[i] = decode_in_parallel(memory_opener(bytes), options, 777);
        });
    }
    for (std::thread& reader : readers) reader.join();
    for (const Decoded& result : results) expect_same(result, reference);
}

}  // namespace
}  // namespace noxa_test
