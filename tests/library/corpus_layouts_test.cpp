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

CoreRead core_read(const std::vector<uint8_t>& bytes, int64_t total_blocks, int32_t align) {
    CoreRead read;
    auto source = std::make_unique<noxa_ape::MemorySource>(bytes.data(), bytes.size());
    int32_t code = 0;
    std::unique_ptr<noxa_ape::ApeDecoder> decoder = noxa_ape::open_decoder(source.get(), &code);
    if (!decoder) return read;
    read.opened = true;
    auto reader = noxa_ape::make_sequential_reader(std::move(source), std::move(decoder), 0, total_blocks);
    read.packed.resize(static_cast<size_t>(total_blocks) * align);
    const int64_t got = reader->read(read.packed.data(), total_blocks);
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
        const CoreRead core = core_read(bytes, info.total_blocks, info.block_bytes);
        ASSERT_TRUE(core.opened);
        const WholeRead packed = read_to_end(reader.get(), NOXA_APE_PCM_PACKED, 65536);
        EXPECT_EQ(packed.bytes, core.packed);
        EXPECT_EQ(packed.damaged_frames, core.damaged_frames);
        ASSERT_EQ(noxa_ape_reader_seek(reader.get(), 0), NOXA_APE_OK);
        const WholeRead ints = read_to_end(reader.get(), NOXA_APE_PCM_INT32, 65536);
        ASSERT_EQ(noxa_ape_reader_seek(reader.get(), 0), NOXA_APE_OK);
        const WholeRead floats = read_to_end(reader.get(), NOXA_APE_PCM_FLOAT32, 65536);
        const int32_t sample_bytes = info.block_bytes / info.channels;
        const size_t samples = core.packed.size() / sample_bytes;
        ASSERT_EQ(ints.bytes.size(), samples * 4);
        ASSERT_EQ(floats.bytes.size(), samples * 4);
        const float scale = 1.0f / float(1u << (8 * sample_bytes - 1));
        for (size_t i = 0; i < samples; ++i) {
            const int32_t expected = packed_value(&core.packed[i * sample_bytes], sample_bytes);
            int32_t value = 0;
            float real = 0;
            std::memcpy(&value, &ints.bytes[i * 4], 4);
            std::memcpy(&real, &floats.bytes[i * 4], 4);
            ASSERT_EQ(value, expected) << "sample " << i;
            ASSERT_EQ(real, float(expected) * scale) << "sample " << i;
        }
        ++compared;
    }
    // Every file the manifest says decodes, and the damaged ones that open.
    EXPECT_GE(compared, 20);
}

}  // namespace
}  // namespace noxa_test
