// noxa-ape decode --host, run as a program: the WAV it writes through the
// host holds exactly the decoder's own PCM, to a file or to standard output;
// and, on either path, a file of the default name is not replaced without
// --force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "container/info_key.h"
#include "container/memory_source.h"
#include "decode/decoder_factory.h"
#include "host_test_support.h"
#include "support/corpus.h"
#include "support/tool_command.h"
#include "tools/tool_run.h"

namespace noxa_host_test {
namespace {

// Runs the command-line tool as a separate process and compares the WAV it produces with PCM
// decoded inside the test. decode_directly supplies the expected bytes, while parse_wav checks the
// container and hands out the format fields and the data. The tool is started either through
// run_tool, which discards error output and returns the raw std::system status, or through the
// noxa_tool_test helpers, which capture both output streams and the status. Some tests pass --host
// and others leave it out, so both decoding paths are covered. Output goes to fixed temporary
// names that the tests remove at their end.
struct Wav {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits = 0;
    uint32_t data_size = 0;
    std::vector<uint8_t> data;
};

// The top byte is widened to unsigned before the shift, because a value of 0x80 or more shifted by
// 24 would not fit in an int.
uint32_t u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Accepts only the plain layout with a 44-byte header and the data chunk at offset 36; a file with
// additional chunks in front of the data is turned down. Fields of wav may already be overwritten
// when it returns false.
bool parse_wav(const std::vector<uint8_t>& bytes, Wav& wav) {
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 36, "data", 4) != 0)
        return false;
    wav.format_tag = u16(&bytes[20]);
    wav.channels = u16(&bytes[22]);
    wav.sample_rate = u32(&bytes[24]);
    wav.bits = u16(&bytes[34]);
    wav.data_size = u32(&bytes[40]);
    // Data of an odd length is followed by its pad byte.
    const size_t padded = size_t(wav.data_size) + (wav.data_size & 1);
    // Refuses both a truncated file and bytes left over behind the data, and by that guarantees
    // that the copy below stays inside the buffer.
    if (bytes.size() - 44 != padded) return false;
    wav.data.assign(bytes.begin() + 44, bytes.begin() + 44 + std::ptrdiff_t(wav.data_size));
    // The RIFF size covers everything behind its own field.
    return u32(&bytes[4]) == bytes.size() - 8;
}

bool read_wav(const std::string& path, Wav& wav) { return parse_wav(noxa_test::read_file(path), wav); }

// The result is the wait status from std::system, not the exit code: on Linux a tool that exits
// with 1 gives 256. The arguments pass through a shell, so callers have to quote paths themselves.
int run_tool(const std::string& arguments) {
    const std::string command = noxa_test::tool_command() + " decode --host " + arguments + " 2>/dev/null";
    return std::system(command.c_str());
}

// total_blocks (if given) receives the block count the headers promise.
std::vector<uint8_t> decode_directly(const std::vector<uint8_t>& bytes, int64_t& align,
                                     int64_t* total_blocks = nullptr) {
    noxa_ape::MemorySource source(bytes.data(), bytes.size());
    auto decoder = noxa_ape::open_decoder(&source, nullptr);
    std::vector<uint8_t> pcm;
    // align is left untouched when the file does not open. Callers that start it at 0 can
    // therefore tell an unplayable file from one that opens but yields no PCM.
    if (!decoder) return pcm;
    align = decoder->get_info(noxa_ape::BlockAlign);
    if (total_blocks) *total_blocks = decoder->get_info(noxa_ape::DecoderTotalBlocks);
    std::vector<uint8_t> chunk(static_cast<size_t>(align) * 4096);
    // The starting value 1 only gets the loop going. The count is cleared before each call, so a
    // call that delivers nothing ends the loop, and the PCM from before a damaged frame is kept.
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
        int64_t total_blocks = 0;
        const std::vector<uint8_t> reference = decode_directly(bytes, align, &total_blocks);
        // Files behind an ID3v2 tag too: the tool opens the stream behind it.
        const bool playable = align > 0;
        const int status = run_tool("\"" + path + "\" -o \"" + out + "\"");
        if (!playable) {
            EXPECT_NE(status, 0);
            continue;
        }
        // A file that ends at a damaged frame keeps what came before it, but
        // the run fails.
        const bool complete = static_cast<int64_t>(reference.size()) == total_blocks * align;
        // 256 is exit code 1 as std::system reports it. Even then the WAV is read and compared
        // below, since the part before the damage must have been written.
        ASSERT_EQ(status, complete ? 0 : 256);
        Wav wav;
        ASSERT_TRUE(read_wav(out, wav));
        // Format tag 1 is integer PCM.
        EXPECT_EQ(wav.format_tag, 1);
        EXPECT_EQ(wav.channels, noxa_test::manifest_int(row, "channels"));
        EXPECT_EQ(wav.sample_rate, noxa_test::manifest_int(row, "sample_rate"));
        EXPECT_EQ(wav.data_size, wav.data.size());
        EXPECT_TRUE(wav.data == reference);
        ++compared;
    }
    // A lower bound on the files really compared, so that a decoder that suddenly refuses most of
    // the corpus does not pass unnoticed.
    EXPECT_GT(compared, 15);
    std::remove(out.c_str());
}

TEST(DecodeTool, FloatAndStartBlock) {
    NOXA_REQUIRE_CORPUS();
    const std::string path = noxa_test::corpus_path("mac-399.ape");
    int64_t align = 0;
    const std::vector<uint8_t> reference = decode_directly(noxa_test::read_file(path), align);
    // The arithmetic below depends on 16-bit stereo, that is 4 bytes per block and 2 per sample.
    ASSERT_EQ(align, 4);
    const std::string out = temp_path("noxa_decode_tool_float.wav");
    ASSERT_EQ(run_tool("\"" + path + "\" -o \"" + out + "\" --float --start 100000"), 0);
    Wav wav;
    ASSERT_TRUE(read_wav(out, wav));
    // Format tag 3 is IEEE float.
    EXPECT_EQ(wav.format_tag, 3);
    EXPECT_EQ(wav.bits, 32);
    // Starting at block 100000 skips 200000 samples of two channels. The file has 156556 blocks,
    // or 313112 samples, so 113112 remain and the float data takes 452448 bytes.
    const size_t samples = reference.size() / 2 - 200000;
    ASSERT_EQ(wav.data.size(), samples * 4);
    size_t mismatches = 0;
    for (size_t i = 0; i < samples; ++i) {
        // Byte offset of the sample in the 16-bit reference: the first one compared is at 2 *
        // 200000 = 400000, which is block 100000.
        const size_t at = 2 * (200000 + i);
        const float expected = static_cast<float>(static_cast<int16_t>(reference[at] | (reference[at + 1] << 8))) /
                               32768.0f;
        float value;
        std::memcpy(&value, wav.data.data() + 4 * i, 4);
        mismatches += value != expected;
    }
    EXPECT_EQ(mismatches, 0u);
    // A start beyond the end is refused.
    EXPECT_NE(run_tool("\"" + path + "\" -o \"" + out + "\" --start 156556"), 0);
    std::remove(out.c_str());
}

// Captured output arrives as a string. Copying by iterators keeps zero bytes, which a WAV header
// is full of and which would cut off a C string.
std::vector<uint8_t> as_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(DecodeTool, ToStandardOutputWithTheRealSizesInTheHeader) {
    const std::string sample = std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape";
    int64_t align = 0;
    const std::vector<uint8_t> reference = decode_directly(noxa_test::read_file(sample), align);
    ASSERT_FALSE(reference.empty());
    // Standard output is a pipe to the test, which cannot seek: the header
    // written first must already be the final one.
    const noxa_tool_test::ToolOutput run = noxa_tool_test::run_noxa_ape("decode --host " +
                                                                        noxa_tool_test::quoted(sample) + " -o -");
    EXPECT_EQ(run.status, 0);
    // Error output is captured here and not a terminal, so a successful run must leave it empty,
    // without progress or messages.
    EXPECT_EQ(run.err, "");
    Wav wav;
    ASSERT_TRUE(parse_wav(as_bytes(run.out), wav));
    EXPECT_EQ(wav.data_size, wav.data.size());
    EXPECT_TRUE(wav.data == reference);
    // From a start block on, the sizes shrink to match.
    const noxa_tool_test::ToolOutput late = noxa_tool_test::run_noxa_ape("decode --host --start 100000 " +
                                                                         noxa_tool_test::quoted(sample) + " -o -");
    EXPECT_EQ(late.status, 0);
    ASSERT_TRUE(parse_wav(as_bytes(late.out), wav));
    // The sample has 110250 blocks, so 10250 remain behind block 100000, which is 41000 bytes.
    EXPECT_EQ(wav.data_size, reference.size() - 100000 * 4);
    // std::equal walks only the length of wav.data, so output that is too short would still
    // compare equal; the size checks around it rule that out.
    EXPECT_TRUE(std::equal(wav.data.begin(), wav.data.end(), reference.begin() + 100000 * 4));
    EXPECT_EQ(wav.data.size(), wav.data_size);
}

// An independent WAV reader on the other end of the pipe: flac encodes what
// it reads from standard input, and decodes back the same samples.
TEST(DecodeTool, StandardOutputReadByFlac) {
    if (std::system("command -v flac >/dev/null 2>&1") != 0) GTEST_SKIP() << "no flac";
    const std::string sample = std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape";
    int64_t align = 0;
    const std::vector<uint8_t> reference = decode_directly(noxa_test::read_file(sample), align);
    const std::string flac = temp_path("noxa_decode_pipe.flac");
    const std::string back = temp_path("noxa_decode_pipe.wav");
    // A shell pipeline returns the status of its last command, so the status checked below is that
    // of flac and not of the tool. Wrong or missing output from the tool shows in the PCM
    // comparison. The lone dash makes flac read standard input, and -f lets it replace files left
    // by an earlier run.
    const std::string command = "set -e; " + noxa_test::tool_command() + " decode --host '" + sample +
                                "' -o - | flac -s -f -o '" + flac + "' - && flac -s -f -d -o '" + back + "' '" + flac +
                                "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Wav wav;
    ASSERT_TRUE(read_wav(back, wav));
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sample_rate, 44100u);
    EXPECT_TRUE(wav.data == reference);
    std::remove(flac.c_str());
    std::remove(back.c_str());
}

// Progress shows on a terminal (here the pseudo-terminal of script(1)) and
// nowhere else; --quiet turns it off there too.
TEST(DecodeTool, ProgressOnlyOnATerminal) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    const std::string sample = std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape";
    const std::string out = temp_path("noxa_decode_progress.wav");
    // Runs the tool inside script(1), which gives it a pseudo-terminal. With -e script returns the
    // exit status of the command, so status is the tool's own, and the typescript goes to
    // /dev/null.
    auto on_terminal = [&](const std::string& arguments) {
        const std::string inner = noxa_test::tool_command() + " " + arguments;
        std::string quoted_inner;
        // The command already contains quoted paths and is itself put between single quotes, so
        // each inner quote has to close the string, add an escaped quote and open it again: 'a'
        // turns into '\''a'\''.
        for (char c : inner) quoted_inner += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return noxa_tool_test::run_noxa_ape_shell("script -qec '" + quoted_inner + "' /dev/null");
    };
    const std::string decode = "decode '" + sample + "' -o '" + out + "'";
    const noxa_tool_test::ToolOutput shown = on_terminal(decode);
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("%"), std::string::npos) << shown.out;
    // The escape sequence that erases to the end of the line, which a progress line needs when it
    // is redrawn in place.
    EXPECT_NE(shown.out.find("\033[K"), std::string::npos);
    // The output file exists from the run before. Status 0 here also shows that a name given with
    // -o is written over without --force, unlike the default name.
    const noxa_tool_test::ToolOutput quiet = on_terminal(decode + " --quiet");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out.find("%"), std::string::npos) << quiet.out;
    // verify: a percentage per file on one worker, a count of files on more.
    const noxa_tool_test::ToolOutput one = on_terminal("verify -j 1 '" + sample + "' '" + sample + "'");
    EXPECT_NE(one.out.find("%"), std::string::npos) << one.out;
    const noxa_tool_test::ToolOutput two = on_terminal("verify -j 2 '" + sample + "' '" + sample + "'");
    EXPECT_NE(two.out.find("verify: 1 of 2 files"), std::string::npos) << two.out;
    const noxa_tool_test::ToolOutput silent = on_terminal("verify --quiet -j 2 '" + sample + "' '" + sample + "'");
    EXPECT_EQ(silent.out.find("of 2 files"), std::string::npos) << silent.out;
    std::remove(out.c_str());
}

TEST(DecodeTool, DefaultOutputNameAndNoSilentOverwrite) {
    const std::string sample = std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape";
    const std::vector<uint8_t> bytes = noxa_test::read_file(sample);
    const std::string dir = temp_path("decode-default.d");
    // Starts from an empty directory, because an output left by an aborted run would make the
    // first decode refuse to write.
    ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    // Pairs an input with the default output name. A final .ape or .mac is replaced, only the last
    // dot counts, and a name without extension gets .wav appended. The dot in sub.d belongs to the
    // directory and must not be taken for an extension.
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {{"song.ape", "song.wav"},
                 {"song.mac", "song.wav"},
                 {"two.dots.ape", "two.dots.wav"},
                 {"no-extension", "no-extension.wav"},
                 {"sub.d/track", "sub.d/track.wav"}};
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/sub.d'").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string input = dir + "/" + c.input;
        const std::string output = dir + "/" + c.output;
        // song.ape and song.mac both lead to song.wav, so the result of the first case has to go
        // before the second one runs, or its first decode would be refused.
        std::remove(output.c_str());
        // The stream is a temporary that is destroyed at the end of the statement, so the file is
        // flushed and closed before the tool opens it.
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        noxa_tool_test::ToolOutput run = noxa_tool_test::run_noxa_ape("decode " + noxa_tool_test::quoted(input));
        EXPECT_EQ(run.status, 0) << run.err;
        Wav wav;
        EXPECT_TRUE(read_wav(output, wav));
        EXPECT_EQ(wav.data.size(), 110250u * 4);

        // It exists now: left alone without --force, replaced with it.
        std::ofstream(output, std::ios::binary | std::ios::trunc) << "keep me";
        run = noxa_tool_test::run_noxa_ape("decode " + noxa_tool_test::quoted(input));
        // The helper's status is the plain exit code, unlike that of run_tool. 1 stands for a run
        // that failed, 2 for a wrong command line.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(output), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
        // The old content proves that the refusal came before the output was opened for writing,
        // which would have emptied it.
        EXPECT_EQ(noxa_tool_test::read_text(output), "keep me");
        run = noxa_tool_test::run_noxa_ape("decode --force " + noxa_tool_test::quoted(input));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(read_wav(output, wav));
        EXPECT_EQ(wav.data.size(), 110250u * 4);
    }
    // An input already named .wav is never written over, --force or not.
    const std::string wav_named = dir + "/input.wav";
    std::ofstream(wav_named, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The bytes are a playable APE file, so only the name stands in the way: the default output
    // would be the input itself. The content is compared after both runs to show that it was not
    // touched.
    for (const char* force : {"", "--force "}) {
        const noxa_tool_test::ToolOutput run = noxa_tool_test::run_noxa_ape(std::string("decode ") + force +
                                                                            noxa_tool_test::quoted(wav_named));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(wav_named), std::string::npos) << run.err;
        EXPECT_TRUE(noxa_test::read_file(wav_named) == bytes);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

// The same audio plain, behind an ID3v2 tag and with other tagging must give the same samples, so
// tag bytes may neither reach the decoder as audio nor shorten the output.
TEST(DecodeTool, TaggedCopiesDecodeToTheSamePcm) {
    NOXA_REQUIRE_CORPUS();
    const std::string out = temp_path("noxa_decode_tagged.wav");
    std::vector<uint8_t> first;
    for (const char* name : {"mac-399.ape", "mac-399-id3v2.ape", "mac-399-tagged.ape"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run_tool("\"" + noxa_test::corpus_path(name) + "\" -o \"" + out + "\""), 0);
        Wav wav;
        ASSERT_TRUE(read_wav(out, wav));
        EXPECT_EQ(wav.data.size(), 156556u * 4);
        // The first file in the list becomes the reference for the other two; its own comparison
        // below is trivially true.
        if (first.empty()) first = wav.data;
        EXPECT_TRUE(wav.data == first);
    }
    std::remove(out.c_str());
}

// Covers a missing input, two inputs, an unknown option, an option without its value and a start
// that is not a number. Standard output must stay empty even with -o -, so that a reader on a pipe
// never gets usage text in place of a WAV.
TEST(DecodeTool, CommandLineErrors) {
    const std::string sample = "'" + std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape'";
    for (const std::string& arguments :
         {std::string("decode"), "decode " + sample + " " + sample + " -o -", "decode --bogus " + sample,
          "decode " + sample + " -o", "decode " + sample + " --start x -o -"}) {
        SCOPED_TRACE(arguments);
        const noxa_tool_test::ToolOutput run = noxa_tool_test::run_noxa_ape(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("usage: noxa-ape decode"), std::string::npos) << run.err;
    }
    // A file that cannot be opened is no usage error: the command line is well formed, so the
    // status is 1 and the message names the path.
    const noxa_tool_test::ToolOutput missing = noxa_tool_test::run_noxa_ape("decode /nonexistent/x.ape -o -");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("/nonexistent/x.ape"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace noxa_host_test
