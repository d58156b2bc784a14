// noxa-ape decode, run as a program: the WAV it writes through the host holds
// exactly the decoder's own PCM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "container/info_key.h"
#include "container/memory_source.h"
#include "decode/decoder_factory.h"
#include "host_test_support.h"
#include "support/corpus.h"
#include "support/tool_command.h"

namespace noxa_host_test {
namespace {

struct Wav {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits = 0;
    uint32_t data_size = 0;
    std::vector<uint8_t> data;
};

uint32_t u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool read_wav(const std::string& path, Wav& wav) {
    const std::vector<uint8_t> bytes = noxa_test::read_file(path);
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 36, "data", 4) != 0)
        return false;
    wav.format_tag = u16(&bytes[20]);
    wav.channels = u16(&bytes[22]);
    wav.sample_rate = u32(&bytes[24]);
    wav.bits = u16(&bytes[34]);
    wav.data_size = u32(&bytes[40]);
    wav.data.assign(bytes.begin() + 44, bytes.end());
    return true;
}

int run_tool(const std::string& arguments) {
    const std::string command = noxa_test::tool_command() + " decode " + arguments + " 2>/dev/null";
    return std::system(command.c_str());
}

std::vector<uint8_t> decode_directly(const std::vector<uint8_t>& bytes, int64_t& align) {
    noxa_ape::MemorySource source(bytes.data(), bytes.size());
    auto decoder = noxa_ape::open_decoder(&source, nullptr);
    std::vector<uint8_t> pcm;
    if (!decoder) return pcm;
    align = decoder->get_info(noxa_ape::BlockAlign);
    std::vector<uint8_t> chunk(static_cast<size_t>(align) * 4096);
    for (int32_t blocks = 1; blocks > 0;) {
        blocks = 0;
        decoder->get_data(chunk.data(), 4096, &blocks);
        if (blocks > 0) pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + blocks * align);
    }
    return pcm;
}

TEST(DecodeTool, WritesTheDecodersPcmForEveryPlayableCorpusFile) {
    NOXA_REQUIRE_CORPUS();
    const std::string out = temp_path("noxa_decode_tool.wav");
    int compared = 0;
    for (const noxa_test::ManifestRow& row : noxa_test::corpus_manifest()) {
        const std::string name = row.at("file");
        SCOPED_TRACE(name);
        const std::string path = noxa_test::corpus_path(name);
        const std::vector<uint8_t> bytes = noxa_test::read_file(path);
        int64_t align = 0;
        const std::vector<uint8_t> reference = decode_directly(bytes, align);
        const bool playable = bytes.size() >= 4 && std::memcmp(bytes.data(), "MAC ", 4) == 0 && align > 0;
        const int status = run_tool("\"" + path + "\" -o \"" + out + "\"");
        if (!playable) {
            EXPECT_NE(status, 0);
            continue;
        }
        ASSERT_EQ(status, 0);
        Wav wav;
        ASSERT_TRUE(read_wav(out, wav));
        EXPECT_EQ(wav.format_tag, 1);
        EXPECT_EQ(wav.channels, noxa_test::manifest_int(row, "channels"));
        EXPECT_EQ(wav.sample_rate, noxa_test::manifest_int(row, "sample_rate"));
        EXPECT_EQ(wav.data_size, wav.data.size());
        EXPECT_TRUE(wav.data == reference);
        ++compared;
    }
    EXPECT_GT(compared, 10);
    std::remove(out.c_str());
}

TEST(DecodeTool, FloatAndStartBlock) {
    NOXA_REQUIRE_CORPUS();
    const std::string path = noxa_test::corpus_path("mac-399.ape");
    int64_t align = 0;
    const std::vector<uint8_t> reference = decode_directly(noxa_test::read_file(path), align);
    ASSERT_EQ(align, 4);
    const std::string out = temp_path("noxa_decode_tool_float.wav");
    ASSERT_EQ(run_tool("\"" + path + "\" -o \"" + out + "\" --float --start 100000"), 0);
    Wav wav;
    ASSERT_TRUE(read_wav(out, wav));
    EXPECT_EQ(wav.format_tag, 3);
    EXPECT_EQ(wav.bits, 32);
    const size_t samples = reference.size() / 2 - 200000;
    ASSERT_EQ(wav.data.size(), samples * 4);
    size_t mismatches = 0;
    for (size_t i = 0; i < samples; ++i) {
        const size_t at = 2 * (200000 + i);
        const float expected = static_cast<float>(static_cast<int16_t>(reference[at] | (reference[at + 1] << 8))) / 32768.0f;
        float value;
        std::memcpy(&value, wav.data.data() + 4 * i, 4);
        mismatches += value != expected;
    }
    EXPECT_EQ(mismatches, 0u);
    // A start beyond the end is refused.
    EXPECT_NE(run_tool("\"" + path + "\" -o \"" + out + "\" --start 156556"), 0);
    std::remove(out.c_str());
}

}  // namespace
}  // namespace noxa_host_test
