// noxa-ape encode as a user runs it: every kind of input encoded and decoded
// back byte for byte, the same file for every thread count, tags, and each
// refusal and failure with its exit status and nothing left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "container/little_endian.h"
#include "fixture/file_writer.h"
#include "fixture/signals.h"
#include "flac_file_builder.h"
#include "support/corpus.h"
#include "tool_run.h"
#include "wave_file_builder.h"

namespace noxa_tool_test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

WaveFile wave_of(int32_t channels, int32_t bits, int32_t blocks = 6000) {
    WaveFile wave;
    wave.channels = channels;
    wave.bits = bits;
    wave.blocks = blocks;
    return wave;
}

class EncodeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = noxa_test::temp_path("encode-command.d");
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/out");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir_ + "/out", fs::perms::owner_all, ignored);
        fs::remove_all(dir_, ignored);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        write_bytes(path(name), bytes);
        return path(name);
    }
    // What the output folder holds, temporary files included.
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ + "/out")) names.push_back(entry.path().filename());
        return names;
    }

    std::string dir_;
};

// How a case feeds its input and reads back the encoded file.
struct RoundTrip {
    const char* name;
    std::vector<uint8_t> input;
    std::string options;            // for encode, besides FILE and -o
    bool piped = false;             // through standard input
    std::string decode_options;     // "" or "--raw"
    std::vector<uint8_t> expected;  // what decode gives; empty: the input
};

TEST_F(EncodeCommand, EveryInputComesBackByteForByte) {
    std::vector<RoundTrip> cases;
    cases.push_back({"16-bit stereo WAV", wave_of(2, 16).build(), "", false, "", {}});
    cases.push_back({"8-bit mono WAV of an odd length", wave_of(1, 8, 6001).build(), "--level fast", false, "", {}});
    WaveFile extensible = wave_of(2, 24);
    extensible.extensible = true;
    cases.push_back({"extensible 24-bit stereo WAV", extensible.build(), "--level high", false, "", {}});
    WaveFile rf64 = wave_of(1, 24);
    rf64.rf64 = true;
    cases.push_back({"RF64 24-bit mono", rf64.build(), "--level extra-high", false, "", {}});
    WaveFile chunks = wave_of(2, 16);
    chunks.before = {{"JUNK", std::vector<uint8_t>(28, 0)}};
    chunks.between = {{"LIST", bytes_of("INFOISFT\x05\0\0\0noxa\0"s)}};
    chunks.behind = {{"id3 ", bytes_of("ID3 behind")}};
    chunks.appended = bytes_of("TAG appended behind the RIFF chunk");
    cases.push_back({"chunks in front and behind", chunks.build(), "", false, "", {}});
    WaveFile odd = wave_of(2, 16);
    odd.odd_bytes = 3;
    cases.push_back({"a last block that is not whole", odd.build(), "--level insane", false, "", {}});
    cases.push_back({"a WAV stream", wave_of(2, 16).build(), "", true, "", {}});
    // A stream that left its sizes unknown comes back with them filled in.
    WaveFile unknown = wave_of(1, 16);
    unknown.unknown_sizes = true;
    std::vector<uint8_t> filled = unknown.build();
    noxa_ape::store_u32(&filled[4], uint32_t(filled.size() - 8));
    noxa_ape::store_u32(&filled[40], uint32_t(filled.size() - 44));
    cases.push_back({"a WAV stream of unknown sizes", unknown.build(), "", true, "", filled});

    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, 2, 16, 44100, 6000);
    cases.push_back({"raw PCM from a pipe", pcm.bytes, "--raw --rate 44100 --channels 2 --bits 16", true, "--raw", {}});
    cases.push_back({"a raw file", pcm.bytes, "--raw --rate 44100 --channels 1 --bits 16", false, "--raw", {}});
    noxa_fixture::FileOptions old;
    old.version = 3950;
    old.terminating = {7, 7, 7};
    const noxa_fixture::WrittenFile old_file = noxa_fixture::write_file(pcm, old);
    std::vector<uint8_t> old_wav = noxa_fixture::wav_header(2, 16, 44100, uint32_t(pcm.bytes.size()), 3);
    old_wav.insert(old_wav.end(), pcm.bytes.begin(), pcm.bytes.end());
    old_wav.insert(old_wav.end(), old.terminating.begin(), old.terminating.end());
    cases.push_back({"a file of version 3950", old_file.bytes, "", false, "", old_wav});
#if NOXA_HAVE_FLAC
    const noxa_fixture::Pcm pcm24 = noxa_fixture::generate_signal(noxa_fixture::Signal::Noise, 2, 24, 48000, 5000);
    cases.push_back({"FLAC", FlacFile().build(pcm24), "", false, "--raw", pcm24.bytes});
    WaveFile kept_chunks = chunks;
    kept_chunks.appended.clear();  // outside the RIFF chunk, which flac keeps
    noxa_fixture::Pcm chunk_pcm;
    const std::vector<uint8_t> kept = kept_chunks.build(&chunk_pcm);
    FlacFile foreign;
    foreign.riff_blocks = flac_kept_chunks(kept);
    cases.push_back({"FLAC with the WAV file's chunks", foreign.build(chunk_pcm), "", false, "", kept});
#endif
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = write("in.bin", c.input);
        const std::string out = path("out/x.ape");
        fs::remove(out);
        const std::string encode = c.piped ? "cat " + quoted(input) + " | " + noxa_test::tool_command() +
                                                 " encode - -o " + quoted(out) + " " + c.options
                                           : noxa_test::tool_command() + " encode " + quoted(input) + " -o " +
                                                 quoted(out) + " " + c.options;
        const ToolOutput encoded = run_noxa_ape_shell(encode);
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        const ToolOutput decoded = run_noxa_ape("decode " + quoted(out) + " -o - " + c.decode_options);
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_TRUE(bytes_of(decoded.out) == (c.expected.empty() ? c.input : c.expected))
            << decoded.out.size() << " bytes";
        EXPECT_EQ(outputs(), std::vector<std::string>{"x.ape"});
    }
}

TEST_F(EncodeCommand, TheSameFileForEveryThreadCountAndLevelName) {
    const std::string input = write("in.wav", wave_of(2, 16, 200000).build());
    std::vector<uint8_t> first;
    for (const char* options : {"-j 1", "-j2", "-j 8 --verify", "--level normal -j 3"}) {
        SCOPED_TRACE(options);
        const ToolOutput run = run_noxa_ape("encode " + quoted(input) + " -o " + quoted(path("out/x.ape")) +
                                            " --force " + options);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> bytes = noxa_test::read_file(path("out/x.ape"));
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first);
    }
    EXPECT_TRUE(contains(run_noxa_ape("info " + quoted(path("out/x.ape"))).out, "compression_level: 2000"));
}

TEST_F(EncodeCommand, TagsFromOptionsAndFromTheInput) {
    const std::string input = write("in.wav", wave_of(2, 16).build());
    const std::string sheet = write("album.cue",
                                    bytes_of("FILE \"in.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
    const std::string cover = write("front.jpg", {0xFF, 0xD8, 0xFF, 0xE0});
    const std::string out = path("out/x.ape");
    ToolOutput run = run_noxa_ape("encode " + quoted(input) + " -o " + quoted(out) +
                                  " --tag 'Title=Ünïcode' --tag Artist=A --tag Artist=B --tag-file " +
                                  quoted("Cover Art (Front)=" + cover) + " --cue " + quoted(sheet));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string listed = run_noxa_ape("info " + quoted(out)).out;
    for (const char* line : {"Title = Ünïcode", "Artist = A / B", "Cover Art (Front) = [binary, 14 bytes]"}) {
        EXPECT_TRUE(contains(listed, line)) << listed;
    }
    const std::vector<uint8_t> sheet_bytes = noxa_test::read_file(sheet);
    EXPECT_EQ(run_noxa_ape("cue " + quoted(out)).out, std::string(sheet_bytes.begin(), sheet_bytes.end()));
    // Encoded again, the tags come along; a given one replaces its item.
    run = run_noxa_ape("encode " + quoted(out) + " -o " + quoted(path("out/y.ape")) + " --tag Title=Other");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string again = run_noxa_ape("info " + quoted(path("out/y.ape"))).out;
    EXPECT_TRUE(contains(again, "Title = Other") && contains(again, "Artist = A / B")) << again;
#if NOXA_HAVE_FLAC
    FlacFile flac;
    flac.comments = {"TITLE=From FLAC", "DATE=2020"};
    flac.pictures = {{3, "image/jpeg", {0xFF, 0xD8}}};
    const std::string flac_path = write(
        "in.flac", flac.build(noxa_fixture::generate_signal(noxa_fixture::Signal::Music, 1, 16, 44100, 3000)));
    run = run_noxa_ape("encode " + quoted(flac_path) + " -o " + quoted(path("out/z.ape")));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string from_flac = run_noxa_ape("info " + quoted(path("out/z.ape"))).out;
    for (const char* line : {"Title = From FLAC", "Year = 2020", "Cover Art (Front) = [binary, 24 bytes]"}) {
        EXPECT_TRUE(contains(from_flac, line)) << from_flac;
    }
#endif
}

TEST_F(EncodeCommand, RealFilesComeBackWholeWithTheirTags) {
    NOXA_REQUIRE_CORPUS();
    struct Case {
        const char* name;
        const char* level;
        size_t magic_at;  // what lies in front (an ID3v2 tag) is not carried
    } cases[] = {
        {"mono-8bit.ape", "2000", 0},        // an APE tag, a pad byte behind the audio
        {"id3v2-31-48k.ape", "normal", 31},  // APE and ID3v1 tags behind, ID3v2 in front
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string real = noxa_test::corpus_path(c.name);
        const std::string out = path("out/x.ape");
        const ToolOutput run = run_noxa_ape("encode " + quoted(real) + " --force --level " + c.level + " -o " +
                                            quoted(out));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> original = noxa_test::read_file(real);
        EXPECT_TRUE(noxa_test::read_file(out) ==
                    std::vector<uint8_t>(original.begin() + std::ptrdiff_t(c.magic_at), original.end()));
    }
}

TEST_F(EncodeCommand, RefusalsLeaveNothingBehind) {
    WaveFile floating = wave_of(2, 32);
    floating.format_tag = 3;
    std::vector<uint8_t> cut = wave_of(2, 16).build();
    cut.resize(cut.size() - 100);
    noxa_fixture::FileOptions options;
    options.blocks_per_frame = 4096;
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Noise, 2, 16, 44100, 12000);
    const noxa_fixture::WrittenFile written = noxa_fixture::write_file(pcm, options);
    std::vector<uint8_t> damaged = written.bytes;
    damaged[written.frame_bytes(1).first + 10] ^= 0xFF;
    struct Case {
        const char* name;
        std::vector<uint8_t> input;
        const char* message;
    } cases[] = {
        {"float", floating.build(), "32-bit floating-point samples; the format holds 8, 16 or 24-bit integer PCM"},
        {"32-bit", wave_of(2, 32).build(), "32-bit samples"},
        {"six channels", wave_of(6, 16).build(), "6 channels"},
        {"not audio", bytes_of("just some text, not audio at all"), "is not a WAV, FLAC or Monkey's Audio file"},
        {"empty", {}, "is empty"},
        {"cut short", cut, "its data chunk claims 24000 bytes, but the file holds 23900"},
        {"a damaged frame", damaged, "frame 1 is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = write("in.bin", c.input);
        const ToolOutput run = run_noxa_ape("encode " + quoted(input) + " -o " + quoted(path("out/x.ape")));
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, "noxa-ape: " + input + ": " + c.message)) << run.err;
        EXPECT_TRUE(outputs().empty());
    }
}

TEST_F(EncodeCommand, NoFileIsReplacedWithoutForceAndTheInputNever) {
    const std::string input = write("song.wav", wave_of(2, 16).build());
    ToolOutput run = run_noxa_ape("encode " + quoted(input));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> encoded = noxa_test::read_file(path("song.ape"));
    run = run_noxa_ape("encode " + quoted(input) + " --level insane");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, path("song.ape") + " exists; give --force")) << run.err;
    EXPECT_TRUE(noxa_test::read_file(path("song.ape")) == encoded);
    run = run_noxa_ape("encode " + quoted(input) + " --level insane -o " + quoted(path("song.ape")));
    EXPECT_EQ(run.status, 1);
    run = run_noxa_ape("encode " + quoted(input) + " --level insane --force");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(noxa_test::read_file(path("song.ape")) == encoded);
    // Its own default name is the input itself, with --force too.
    run = run_noxa_ape("encode " + quoted(path("song.ape")) + " --force");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, path("song.ape") + " is the input file")) << run.err;
    // Several inputs into a folder, each under its own name.
    const std::string second = write("other.wav", wave_of(1, 8).build());
    run = run_noxa_ape("encode " + quoted(input) + " " + quoted(second) + " -o " + quoted(path("out")));
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names = outputs();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"other.ape", "song.ape"}));
}

TEST_F(EncodeCommand, UsageErrors) {
    const std::string input = quoted(write("in.wav", wave_of(2, 16).build()));
    const std::string out = " -o " + quoted(path("out/x.ape"));
    struct Case {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"encode " + input + out + " --level 6000", "--level takes 1000 to 5000"},
        {"encode " + input + out + " --raw --rate 44100", "--raw needs --rate, --channels and --bits"},
        {"encode " + input + out + " --bits 16", "go with --raw"},
        {"encode " + input + out + " -j 0", "-j takes a count"},
        {"encode " + input + out + " --tag Title", "--tag takes KEY=VALUE"},
        {"encode " + input + out + " --tag ID3=x", "is reserved"},
        {"encode - < " + input, "give -o to name the output of standard input"},
        {"encode " + input + " -o -", "cannot write to standard output"},
        {"encode " + input + out + " --unknown", "unknown option '--unknown'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolOutput run = run_noxa_ape(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_TRUE(outputs().empty());
    }
    const ToolOutput help = run_noxa_ape("encode --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "--verify") && contains(help.out, "extra-high")) << help.out;
}

TEST_F(EncodeCommand, FailedWritesLeaveNothingBehind) {
    const std::string input = quoted(write("in.wav", wave_of(2, 16, 100000).build()));
    // A file size limit fails the writes as a full disk does.
    ToolOutput run = run_noxa_ape_shell("ulimit -f 64 && " + noxa_test::tool_command() + " encode " + input + " -o " +
                                        quoted(path("out/x.ape")));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "cannot write " + path("out/x.ape") + ": File too large")) << run.err;
    EXPECT_TRUE(outputs().empty());
    // A folder that cannot be written to; root writes anywhere but in /sys.
    fs::permissions(path("out"), fs::perms::owner_read | fs::perms::owner_exec);
    const std::string folder = access(path("out").c_str(), W_OK) == 0 ? "/sys" : path("out");
    run = run_noxa_ape("encode " + input + " -o " + quoted(folder + "/x.ape"));
    EXPECT_EQ(run.status, 1);
    // /sys may also be a read-only file system.
    const std::string failure = "cannot create a file in " + folder + ": ";
    EXPECT_TRUE(contains(run.err, failure + "Permission denied") ||
                contains(run.err, failure + "Read-only file system"))
        << run.err;
    fs::permissions(path("out"), fs::perms::owner_all);
    EXPECT_TRUE(outputs().empty());
}

TEST_F(EncodeCommand, AnInterruptedRunLeavesNothingBehind) {
    const std::string out = path("out/x.ape");
    const std::string command = "exec " + noxa_test::tool_command() +
                                " encode --quiet --raw --rate 44100 --channels 2 --bits 16 - -o " + quoted(out) +
                                " 2>" + quoted(path("err.txt"));
    const std::vector<uint8_t> pcm(40000, 0x33);  // less than a pipe holds: the write never waits
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        const pid_t child = fork();
        if (child == 0) {
            dup2(feed[0], STDIN_FILENO);
            close(feed[0]);
            close(feed[1]);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(feed[0]);
        EXPECT_EQ(::write(feed[1], pcm.data(), pcm.size()), ssize_t(pcm.size()));
        // The pipe stays open: the tool waits for more PCM with its file
        // begun under its temporary name.
        for (int wait = 0; wait < 6000 && outputs().empty(); ++wait) usleep(10000);
        EXPECT_EQ(outputs().size(), 1u);
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        close(feed[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(outputs().empty());
        EXPECT_TRUE(contains(read_text(path("err.txt")), "noxa-ape: interrupted: removed the unfinished " + out));
    }
    std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace noxa_tool_test
