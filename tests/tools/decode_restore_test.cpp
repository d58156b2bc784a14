// noxa-ape decode gives back the WAV file a file was made from: the stored
// header and the bytes behind the audio read straight from the file, the PCM
// from the decoder, and, where the encoder stored one, the whole-file MD5
// over the restored parts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "container/info_key.h"
#include "container/little_endian.h"
#include "container/md5.h"
#include "container/memory_source.h"
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"
#include "fixture/file_writer.h"
#include "fixture/signals.h"
#include "support/corpus.h"
#include "support/tool_command.h"
#include "tool_run.h"

namespace {

using noxa_ape::load_u16;
using noxa_ape::load_u32;

std::vector<uint8_t> part(const std::vector<uint8_t>& bytes, size_t at, size_t length) {
    if (at + length > bytes.size()) return {};
    return std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + length));
}

std::vector<uint8_t> decoded_pcm(const std::vector<uint8_t>& bytes) {
    noxa_ape::MemorySource source(bytes.data(), bytes.size());
    auto decoder = noxa_ape::open_decoder(&source, nullptr);
    std::vector<uint8_t> pcm;
    if (!decoder) return pcm;
    const auto align = size_t(decoder->get_info(noxa_ape::BlockAlign));
    std::vector<uint8_t> chunk(align * 4096);
    for (int32_t blocks = 1; blocks > 0;) {
        blocks = 0;
        decoder->get_data(chunk.data(), 4096, &blocks);
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(size_t(std::max(blocks, 0)) * align));
    }
    return pcm;
}

// The parts of a file as its own headers place them.
struct Parts {
    std::vector<uint8_t> stored_header;  // empty with flag 0x20
    std::vector<uint8_t> trailing;
    // Descriptor layout: the digest and the parts it covers besides those.
    std::vector<uint8_t> md5, frame_data, header, seek_table;
};

Parts parts_of(const std::vector<uint8_t>& bytes) {
    Parts p;
    const size_t magic = size_t(std::search(bytes.begin(), bytes.end(), "MAC ", "MAC " + 4) - bytes.begin());
    const uint8_t* m = bytes.data() + magic;
    if (load_u16(m + 4) >= 3980) {
        const uint32_t descriptor = load_u32(m + 8), header = load_u32(m + 12), seek = load_u32(m + 16);
        const uint32_t stored = load_u32(m + 20), frames = load_u32(m + 24), trailing = load_u32(m + 32);
        const bool no_header = (load_u16(m + descriptor + 2) & 0x20) != 0;
        const size_t at = magic + descriptor + header + seek;
        if (!no_header) p.stored_header = part(bytes, at, stored);
        p.frame_data = part(bytes, at + stored, frames);
        p.trailing = part(bytes, at + stored + frames, trailing);
        p.header = part(bytes, magic + descriptor, header);
        p.seek_table = part(bytes, magic + descriptor + header, seek);
        p.md5 = part(bytes, magic + 36, 16);
    } else {
        // The old layout: the stored header behind the 32-byte header and its
        // optional words; the bytes behind the audio end the file.
        const uint16_t flags = load_u16(m + 8);
        const size_t at = magic + 32 + ((flags & 0x04) ? 4 : 0) + ((flags & 0x10) ? 4 : 0);
        if (!(flags & 0x20)) p.stored_header = part(bytes, at, load_u32(m + 16));
        p.trailing = part(bytes, bytes.size() - load_u32(m + 20), load_u32(m + 20));
    }
    return p;
}

std::vector<uint8_t> decode_to_bytes(const std::string& path, const std::string& options = "") {
    const std::string out = noxa_test::temp_path("restored.wav");
    std::remove(out.c_str());
    const noxa_tool_test::ToolOutput run = noxa_tool_test::run_noxa_ape(
        "decode " + options + " " + noxa_tool_test::quoted(path) + " -o " + noxa_tool_test::quoted(out));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<uint8_t> bytes = noxa_test::read_file(out);
    std::remove(out.c_str());
    return bytes;
}

TEST(DecodeRestore, CorpusFilesComeBackAsTheirEncodersInput) {
    NOXA_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        size_t header_bytes;    // of the restored file
        size_t trailing_bytes;  // behind its PCM
    } cases[] = {
        {"stored-wav-header-768.ape", 768, 0},  // fmt, sav1, bext and pad chunks
        {"terminating-290.ape", 44, 290},       // a LIST/INFO chunk behind the audio
        {"level5000-stereo.ape", 44, 1464},
        {"mono-8bit.ape", 44, 1},                 // 8-bit, an odd length and its pad byte
        {"id3v2-31-48k.ape", 78, 0},              // behind an ID3v2 tag, a LIST chunk in front
        {"mono-terminating-5826.ape", 44, 5826},  // no stored header: a new one, the bytes behind kept
        {"version-3940.ape", 44, 290},            // the old layout
        {"mac-399-tagged.ape", 44, 0},            // no stored header, tags behind the audio
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> ape = noxa_test::read_file(noxa_test::corpus_path(c.file));
        const Parts parts = parts_of(ape);
        const std::vector<uint8_t> pcm = decoded_pcm(ape);
        const std::vector<uint8_t> wav = decode_to_bytes(noxa_test::corpus_path(c.file));
        ASSERT_EQ(wav.size(), c.header_bytes + pcm.size() + c.trailing_bytes);
        // The RIFF size is the file's length less 8.
        EXPECT_EQ(load_u32(&wav[4]), wav.size() - 8);
        const std::vector<uint8_t> head = part(wav, 0, c.header_bytes);
        if (!parts.stored_header.empty()) {
            EXPECT_TRUE(head == parts.stored_header);
        } else {
            EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "RIFF");
            EXPECT_EQ(load_u32(&head[40]), pcm.size());
        }
        EXPECT_TRUE(part(wav, c.header_bytes, pcm.size()) == pcm);
        EXPECT_TRUE(part(wav, c.header_bytes + pcm.size(), c.trailing_bytes) == parts.trailing);
        EXPECT_EQ(parts.trailing.size(), c.trailing_bytes);
        if (parts.md5.empty()) continue;
        // The encoder's digest covers the header it stored, the frames, the
        // bytes behind the audio, then its own header and seek table.
        noxa_ape::Md5 md5;
        if (!parts.stored_header.empty()) md5.update(head.data(), head.size());
        md5.update(parts.frame_data.data(), parts.frame_data.size());
        md5.update(wav.data() + c.header_bytes + pcm.size(), c.trailing_bytes);
        md5.update(parts.header.data(), parts.header.size());
        md5.update(parts.seek_table.data(), parts.seek_table.size());
        const noxa_ape::Md5Digest digest = md5.finish();
        EXPECT_TRUE(std::equal(digest.begin(), digest.end(), parts.md5.begin()));
    }
}

// Wider samples than any corpus file has: 24-bit stereo with a stored
// header and bytes behind the audio, from the fixture writer.
TEST(DecodeRestore, TwentyFourBitSamplesKeepTheirWidth) {
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Noise, 2, 24, 96000, 20000);
    noxa_fixture::FileOptions options;
    options.terminating = {'i', 'd', '3', ' ', 1, 0, 0, 0, 7};
    const noxa_fixture::WrittenFile file = noxa_fixture::write_file(pcm, options);
    const std::string path = noxa_test::temp_path("restore-24.ape");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    std::vector<uint8_t> expected = noxa_fixture::wav_header(2, 24, 96000, uint32_t(pcm.bytes.size()), 9);
    expected.insert(expected.end(), pcm.bytes.begin(), pcm.bytes.end());
    expected.insert(expected.end(), options.terminating.begin(), options.terminating.end());
    EXPECT_TRUE(decode_to_bytes(path) == expected);
    // The host path gives the host's 16 bits of each sample.
    const std::vector<uint8_t> host = decode_to_bytes(path, "--host");
    ASSERT_EQ(host.size(), 44 + pcm.bytes.size() / 3 * 2);
    EXPECT_EQ(load_u16(&host[34]), 16);
    std::remove(path.c_str());
}

}  // namespace
