// Every corpus file through the stand-in host and the loaded add-on, against
// the decoder's own output over the same bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstring>

#include "container/memory_source.h"
#include "decode/decoder_factory.h"
#include "host_test_support.h"
#include "noxa_ape/noxa_ape.h"
#include "support/corpus.h"

namespace noxa_host_test {
namespace {

// Decodes the same APE bytes twice, once straight through open_decoder and once by pulling a host
// stream, and demands identical PCM. decode_directly fills a Reference, which supplies the
// expected length, format and samples for the stream side. The fixture loads the add-on and looks
// up its create function before a test body runs, and afterwards demands that no stream or file is
// left open, so a test has to free its handles. The last test does without the fixture and the
// corpus and opens the committed sample through the host's own create call.
struct Reference {
    bool opens = false;
    int32_t bytes_per_sample = 0;
    int32_t channels = 0;
    int64_t total_blocks = 0;
    std::vector<uint8_t> pcm;
};

// Decodes the whole file straight through the decoder factory.
Reference decode_directly(const std::vector<uint8_t>& bytes) {
    // A decoder that does not open leaves opens false and pcm empty; callers check opens before
    // they use the other fields.
    Reference reference;
    noxa_ape::MemorySource source(bytes.data(), bytes.size());
    std::unique_ptr<noxa_ape::ApeDecoder> decoder = noxa_ape::open_decoder(&source, nullptr);
    if (!decoder) return reference;
    reference.opens = true;
    reference.bytes_per_sample = static_cast<int32_t>(decoder->get_info(noxa_ape::BytesPerSample));
    reference.channels = static_cast<int32_t>(decoder->get_info(noxa_ape::Channels));
    reference.total_blocks = decoder->get_info(noxa_ape::DecoderTotalBlocks);
    const size_t align = static_cast<size_t>(decoder->get_info(noxa_ape::BlockAlign));
    std::vector<uint8_t> chunk(align * 1024);
    for (;;) {
        // Reset on each pass, so a call that delivers nothing ends the loop, at the end of the
        // file as well as at a frame that cannot be decoded. What was decoded before that point
        // stays in pcm.
        int32_t blocks = 0;
        decoder->get_data(chunk.data(), 1024, &blocks);
        if (blocks <= 0) break;
        // Only the filled part of the chunk is taken: the last call may deliver fewer than 1024
        // blocks.
        reference.pcm.insert(reference.pcm.end(), chunk.begin(), chunk.begin() + blocks * align);
    }
    return reference;
}

// Sample values scaled to the range from -1 up to just below 1. Eight-bit samples are unsigned
// around 128, so byte 0 gives -1.0 and byte 255 gives 0.9921875. The 16-bit branch joins two
// little-endian bytes and needs the int16_t cast for the sign: 00 80 becomes -32768 and so -1.0.
float expected_float(const Reference& reference, size_t sample) {
    const uint8_t* in = reference.pcm.data() + sample * reference.bytes_per_sample;
    if (reference.bytes_per_sample == 1) return static_cast<float>(in[0] - 128) / 128.0f;
    return static_cast<float>(static_cast<int16_t>(in[0] | (in[1] << 8))) / 32768.0f;
}

using CreateFile = decltype(NOXA_APE_StreamCreateFile);

class CorpusThroughHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        NOXA_REQUIRE_CORPUS();
        ASSERT_NE(load_addon(), 0u) << dlerror();
        create_file_ = addon_export<CreateFile>("NOXA_APE_StreamCreateFile");
        ASSERT_NE(create_file_, nullptr);
    }
    // Runs after each test of the fixture, so a handle that a test forgot to free shows up in that
    // test and not in a later one.
    void TearDown() override {
        EXPECT_EQ(NOXAS_StreamCount(), 0u);
        EXPECT_EQ(NOXAS_OpenFileCount(), 0u);
    }

    // Set by SetUp from the loaded add-on's exports, so the tests call the plugin's own entry
    // point and not a function linked into the test.
    CreateFile* create_file_ = nullptr;
};

TEST_F(CorpusThroughHostTest, EveryFileDeliversTheDecodersOwnPcm) {
    int compared = 0;
    for (const noxa_test::ManifestRow& row : noxa_test::corpus_manifest()) {
        const std::string name = row.at("file");
        SCOPED_TRACE(name);
        const std::string path = noxa_test::corpus_path(name);
        const std::vector<uint8_t> bytes = noxa_test::read_file(path);
        // The size is tested first because memcmp would otherwise read past the end of a file
        // shorter than four bytes.
        const bool magic_first = bytes.size() >= 4 && std::memcmp(bytes.data(), "MAC ", 4) == 0;
        const Reference reference = decode_directly(bytes);

        const uint32_t handle = create_file_(0, path.c_str(), 0, 0, 0);
        if (!magic_first || !reference.opens) {
            // Files behind an ID3v2 tag are refused by the magic test.
            EXPECT_EQ(handle, 0u);
            EXPECT_EQ(NOXAS_ErrorGetCode(), NOXAS_ERROR_FILEFORM);
            continue;
        }
        ASSERT_NE(handle, 0u);
        // The host counts in bytes, the decoder in blocks: 1000 blocks of 16-bit stereo make 1000
        // * 2 * 2 = 4000 bytes.
        EXPECT_EQ(NOXAS_StreamGetLength(handle, 0),
                  static_cast<uint64_t>(reference.total_blocks) * reference.channels * reference.bytes_per_sample);
        NoxasStreamInfo info{};
        ASSERT_TRUE(NOXAS_StreamGetInfo(handle, &info));
        EXPECT_EQ(info.flags & NOXAS_SAMPLE_8BITS, reference.bytes_per_sample == 1 ? 1u : 0u);
        EXPECT_EQ(info.resolution, static_cast<uint32_t>(8 * reference.bytes_per_sample));
        bool ended = false;
        EXPECT_TRUE(pull_all(handle, 10000, &ended) == reference.pcm);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(NOXAS_StreamFree(handle));

        // A second stream over the same file, now with float output; the first one is already
        // freed, so nothing carries over between the two.
        const uint32_t float_handle = create_file_(0, path.c_str(), 0, 0, NOXAS_SAMPLE_FLOAT);
        ASSERT_NE(float_handle, 0u);
        const std::vector<uint8_t> floats = pull_all(float_handle, 8192);
        EXPECT_TRUE(NOXAS_StreamFree(float_handle));
        const size_t samples = reference.pcm.size() / reference.bytes_per_sample;
        // One four-byte float per source sample, whatever the source width. This has to be an
        // assertion because the loop below reads floats by that count.
        ASSERT_EQ(floats.size(), 4 * samples);
        size_t mismatches = 0;
        for (size_t i = 0; i < samples; ++i) {
            float value;
            std::memcpy(&value, floats.data() + 4 * i, 4);
            // Exact comparison is fair here: dividing an 8-bit or 16-bit integer by a power of two
            // loses nothing in a float. Counting gives one failure per file instead of one per
            // sample.
            mismatches += value != expected_float(reference, i);
        }
        EXPECT_EQ(mismatches, 0u);
        ++compared;
    }
    // Without this the test would pass even if every file had been refused.
    EXPECT_GT(compared, 0);
}

// The same file by name, by memory block, by user procedures and through the
// host's own plugin path gives the same PCM.
TEST_F(CorpusThroughHostTest, EveryWayOfOpeningGivesTheSamePcm) {
    const std::string path = noxa_test::corpus_path("mac-399.ape");
    const std::vector<uint8_t> bytes = noxa_test::read_file(path);
    const Reference reference = decode_directly(bytes);
    ASSERT_TRUE(reference.opens);

    // State behind the user procedures, reached through their user pointer because lambdas without
    // captures are needed to convert to plain function pointers. It has to outlive the stream that
    // uses it.
    struct Memory {
        const std::vector<uint8_t>* bytes;
        uint64_t position = 0;
        bool closed = false;
    } memory{&bytes};
    NoxasFileProcs procs{};
    procs.close = [](void* user) { static_cast<Memory*>(user)->closed = true; };
    procs.length = [](void* user) -> uint64_t { return static_cast<Memory*>(user)->bytes->size(); };
    procs.read = [](void* buffer, uint32_t length, void* user) -> uint32_t {
        auto* m = static_cast<Memory*>(user);
        // Cannot wrap below zero: seek refuses offsets beyond the size, and read never moves
        // further than what is left.
        const uint64_t left = m->bytes->size() - m->position;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, left));
        std::memcpy(buffer, m->bytes->data() + m->position, n);
        m->position += n;
        return n;
    };
    procs.seek = [](uint64_t offset, void* user) -> int32_t {
        auto* m = static_cast<Memory*>(user);
        // An offset equal to the size is accepted; the next read then returns 0 bytes.
        if (offset > m->bytes->size()) return 0;
        m->position = offset;
        return 1;
    };
    auto* create_user = addon_export<decltype(NOXA_APE_StreamCreateFileUser)>("NOXA_APE_StreamCreateFileUser");
    ASSERT_NE(create_user, nullptr);

    // 7 bytes of something else in front and behind, cut away by offset and
    // length, in memory and on disk.
    std::vector<uint8_t> shifted(bytes.size() + 14, 0xEE);
    std::copy(bytes.begin(), bytes.end(), shifted.begin() + 7);
    const std::string shifted_path = write_temp_file("noxa_shifted.ape", shifted);

    // All five streams are open at the same time before the first is pulled, so they must also not
    // disturb one another. A first argument of 1 passes a memory block, 0 a file name.
    const uint32_t handles[] = {
        create_file_(0, path.c_str(), 0, 0, 0),
        create_file_(1, shifted.data(), 7, bytes.size(), 0),
        create_file_(0, shifted_path.c_str(), 7, bytes.size(), 0),
        create_user(0, 0, &procs, &memory),
        NOXAS_StreamCreateFile(0, path.c_str(), 0, 0, 0),
    };
    for (uint32_t handle : handles) {
        SCOPED_TRACE(handle);
        ASSERT_NE(handle, 0u);
        EXPECT_TRUE(pull_all(handle, 4096) == reference.pcm);
        EXPECT_TRUE(NOXAS_StreamFree(handle));
    }
    // The user procedures own no file the host could close itself, so the flag shows that freeing
    // the stream led to the close callback.
    EXPECT_TRUE(memory.closed);
    std::remove(shifted_path.c_str());
}

// Blocks are 4 bytes here, and each target lies one byte inside a block. The position reported
// back is the one asked for, but the data starts at the beginning of that block: for block 250 the
// position is 1001 and the first byte read is byte 1000.
TEST_F(CorpusThroughHostTest, RepositioningMatchesTheDecodedBytes) {
    const std::string path = noxa_test::corpus_path("mac-399.ape");
    const Reference reference = decode_directly(noxa_test::read_file(path));
    ASSERT_TRUE(reference.opens);
    const uint32_t handle = create_file_(0, path.c_str(), 0, 0, 0);
    ASSERT_NE(handle, 0u);
    const uint64_t length = NOXAS_StreamGetLength(handle, 0);
    // Inside the first frame, across a frame boundary, and the last block.
    for (uint64_t block : {uint64_t{250}, uint64_t{73728 + 17}, length / 4 - 1}) {
        SCOPED_TRACE(block);
        uint64_t reached = 0;
        ASSERT_TRUE(NOXAS_StreamSetPosition(handle, block * 4 + 1, 0, &reached));
        EXPECT_EQ(reached, block * 4 + 1);
        std::vector<uint8_t> out(4000);
        // The end flag shares the return value with the byte count and has to be masked off, since
        // the read at the last block can reach the end.
        const uint32_t got = NOXAS_StreamRead(handle, out.data(), 4000) & ~NOXAS_STREAM_ENDED;
        // At the last block only length - block * 4 = 4 bytes remain, so the read comes back short
        // of the 4000 requested.
        ASSERT_EQ(got, std::min<uint64_t>(4000, length - block * 4));
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, reference.pcm.begin() + block * 4));
    }
    uint64_t reached = 0;
    // The length itself is the first position that is refused.
    EXPECT_FALSE(NOXAS_StreamSetPosition(handle, length, 0, &reached));
    EXPECT_EQ(NOXAS_ErrorGetCode(), noxa_ape::BadPosition);
    EXPECT_TRUE(NOXAS_StreamFree(handle));
}

}  // namespace
}  // namespace noxa_host_test

namespace noxa_host_test {
namespace {

// The committed sample needs no corpus, so the host path is checked on every
// machine.
TEST(CommittedSample, PlaysThroughTheHostAsTheDecoderDecodesIt) {
    const std::string path = std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape";
    const std::vector<uint8_t> bytes = noxa_test::read_file(path);
    if (bytes.empty()) GTEST_SKIP() << "no samples/sample.ape";
    const Reference reference = decode_directly(bytes);
    ASSERT_TRUE(reference.opens);
    ASSERT_NE(load_addon(), 0u) << dlerror();
    const uint32_t handle = NOXAS_StreamCreateFile(0, path.c_str(), 0, 0, 0);
    ASSERT_NE(handle, 0u);
    // Compares with the bytes actually decoded, not with the block count in the headers, so the
    // sample also has to decode completely.
    EXPECT_EQ(NOXAS_StreamGetLength(handle, 0), reference.pcm.size());
    EXPECT_TRUE(pull_all(handle, 3000) == reference.pcm);
    EXPECT_TRUE(NOXAS_StreamFree(handle));
    EXPECT_EQ(NOXAS_OpenFileCount(), 0u);
}

}  // namespace
}  // namespace noxa_host_test
