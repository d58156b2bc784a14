// The library's PCM against the core's for every file of the corpus, in
// every layout: the core's sequential reader gives the packed bytes, and
// the int32 and float values are worked out here from them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "container/memory_source.h"
#include "decode/decoder_factory.h"
#include "decode/sequential_block_reader.h"
#include "library/library_support.h"
#include "support/corpus.h"

namespace noxa_test {
namespace {

struct CoreRead {
    bool opened = false;
    std::vector<uint8_t> packed;
    std::vector<int32_t> damaged_frames;
};

// Blocks [first, first + count) through the core's sequential reader.
CoreRead core_read(const std::vector<uint8_t>& bytes, int64_t first, int64_t count, int32_t align) {
    CoreRead read;
    auto source = std::make_unique<noxa_ape::MemorySource>(bytes.data(), bytes.size());
    int32_t code = 0;
    std::unique_ptr<noxa_ape::ApeDecoder> decoder = noxa_ape::open_decoder(source.get(), &code);
    if (!decoder) return read;
    read.opened = true;
    auto reader = noxa_ape::make_sequential_reader(std::move(source), std::move(decoder), first, first + count);
    read.packed.resize(static_cast<size_t>(count) * align);
    const int64_t got = reader->read(read.packed.data(), count);
    read.packed.resize(static_cast<size_t>(got) * align);
    read.damaged_frames = reader->damaged_frames();
    return read;
}

int32_t packed_value(const uint8_t* at, int32_t bytes) {
    if (bytes == 1) return int32_t{at[0]} - 128;
    uint32_t word = 0;
    for (int32_t i = 0; i < bytes; ++i) word |= uint32_t{at[i]} << (8 * i);
    const int32_t unused = 32 - 8 * bytes;
    return static_cast<int32_t>(word << unused) >> unused;
}

// The int32 and float layouts of packed PCM, worked out here.
void expected_layouts(const uint8_t* packed, size_t samples, int32_t sample_bytes, std::vector<uint8_t>* ints,
                      std::vector<uint8_t>* floats) {
    std::vector<int32_t> values(samples);
    std::vector<float> reals(samples);
    const float scale = 1.0f / float(1u << (8 * sample_bytes - 1));
    for (size_t i = 0; i < samples; ++i) {
        values[i] = packed_value(packed + i * sample_bytes, sample_bytes);
        reals[i] = float(values[i]) * scale;
    }
    ints->resize(samples * 4);
    floats->resize(samples * 4);
    std::memcpy(ints->data(), values.data(), samples * 4);
    std::memcpy(floats->data(), reals.data(), samples * 4);
}

// The next count blocks in layout, the damaged frames the reads named added
// to *damaged.
std::vector<uint8_t> read_next(noxa_ape_reader* reader, int64_t count, int layout, std::vector<int32_t>* damaged) {
    const uint32_t align = noxa_ape_reader_block_bytes(reader, layout);
    std::vector<uint8_t> bytes(size_t(count) * align);
    int64_t done = 0;
    while (done < count) {
        uint32_t got = 0;
        const int code = noxa_ape_reader_read(reader, bytes.data() + done * align, uint32_t(count - done), layout,
                                              &got);
        const int32_t frame = noxa_ape_reader_damaged_frame(reader);
        if (code == NOXA_APE_DAMAGED && (damaged->empty() || damaged->back() != frame)) damaged->push_back(frame);
        if (got == 0 || code < 0) break;
        done += got;
    }
    EXPECT_EQ(done, count);
    return bytes;
}

// One pass over each file in pieces, the layout changing from piece to
// piece, so that every layout meets every file (at least three pieces) at
// the cost of a single decode beside the core's.
TEST(LibraryCorpus, EveryLayoutEqualsTheCore) {
    NOXA_REQUIRE_CORPUS();
    int compared = 0;
    for (const ManifestRow& row : corpus_manifest()) {
        const std::string name = row.at("file");
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = read_file(corpus_path(name));
        noxa_ape_reader* opened = nullptr;
        if (noxa_ape_reader_open_memory(bytes.data(), bytes.size(), &opened) != NOXA_APE_OK) continue;
        Reader reader(opened);
        noxa_ape_info info{};
        ASSERT_EQ(noxa_ape_reader_info(reader.get(), &info), NOXA_APE_OK);
        const CoreRead core = core_read(bytes, 0, info.total_blocks, info.block_bytes);
        ASSERT_TRUE(core.opened);
        ASSERT_EQ(int64_t(core.packed.size()), info.total_blocks * info.block_bytes);
        const int32_t sample_bytes = info.block_bytes / info.channels;
        const int64_t piece = std::max<int64_t>(1, std::min<int64_t>(4096, (info.total_blocks + 2) / 3));
        std::vector<int32_t> damaged;
        int64_t index = 0;
        for (int64_t first = 0; first < info.total_blocks; first += piece, ++index) {
            const int64_t count = std::min(piece, info.total_blocks - first);
            const uint8_t* expected = core.packed.data() + first * info.block_bytes;
            const auto layout = static_cast<int>(index % 3);
            const std::vector<uint8_t> got = read_next(reader.get(), count, layout, &damaged);
            if (layout == NOXA_APE_PCM_PACKED) {
                ASSERT_TRUE(std::equal(got.begin(), got.end(), expected)) << "blocks from " << first;
                continue;
            }
            std::vector<uint8_t> ints;
            std::vector<uint8_t> floats;
            expected_layouts(expected, size_t(count) * info.channels, sample_bytes, &ints, &floats);
            ASSERT_EQ(got, layout == NOXA_APE_PCM_INT32 ? ints : floats) << "blocks from " << first;
        }
        EXPECT_EQ(damaged, core.damaged_frames);
        ++compared;
    }
    // Every file the manifest says decodes, and the damaged ones that open.
    EXPECT_GE(compared, 20);
}

}  // namespace
}  // namespace noxa_test
