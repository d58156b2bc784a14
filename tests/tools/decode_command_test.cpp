// noxa-ape decode as a user runs it: standard input and output, several
// files into a folder, ranges of blocks or times, raw PCM, and the
// refusals, each with the exit status it promises.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "container/little_endian.h"
#include "support/corpus.h"
#include "support/tool_command.h"
#include "tool_run.h"

namespace {

// A path for the shell (std::quoted would be found for std::string arguments).
std::string quoted(const std::string& path) { return noxa_tool_test::quoted(path); }
using noxa_tool_test::run_noxa_ape;
using noxa_tool_test::run_noxa_ape_shell;
using noxa_tool_test::ToolOutput;

// 110,250 blocks of 16-bit stereo at 44.1 kHz, no stored header.
const std::string kSample = std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape";

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Each test starts with an empty folder of its own and a full decode of the sample in memory. The
// ranges, pipes and folder outputs are all compared with that one decode, so SetUp asserts its
// status and size before a test uses it.
class DecodeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = noxa_test::temp_path("decode-command.d");
        // Deleting first matters because an interrupted run leaves its folder behind, and an old
        // output there would be refused without --force. The single quotes keep spaces in the path
        // whole for the shell.
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str()), 0);
        const ToolOutput whole = run_noxa_ape("decode " + quoted(kSample) + " -o -");
        ASSERT_EQ(whole.status, 0) << whole.err;
        whole_ = bytes_of(whole.out);
        // 44 header bytes and 110,250 blocks of 4 bytes make 441,044. The offsets in pcm() rest on
        // this exact layout.
        ASSERT_EQ(whole_.size(), 44u + 110250 * 4);
    }
    void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // The PCM of blocks [first, end) of the sample.
    std::vector<uint8_t> pcm(size_t first, size_t end) const {
        // A block is 4 bytes, two channels of 16 bits, so blocks [1000, 5000) are bytes 4,044 up
        // to 20,044. Nothing is checked here: callers must keep first <= end <= 110,250.
        return std::vector<uint8_t>(whole_.begin() + std::ptrdiff_t(44 + first * 4),
                                    whole_.begin() + std::ptrdiff_t(44 + end * 4));
    }

    std::string dir_;
    // The complete WAV, header included. Strip 44 bytes before comparing it with raw output.
    std::vector<uint8_t> whole_;
};

TEST_F(DecodeCommand, StandardInputAndOutput) {
    const std::string tool = noxa_test::tool_command();
    // These are whole shell command lines, since the pipes and redirections are what is tested. In
    // the named pipe case cat runs in the background: opening a FIFO for writing blocks until a
    // reader opens it, so in the foreground the tool would never start.
    struct Case {
        const char* name;
        std::string command;
    } cases[] = {
        {"a pipe", "cat " + quoted(kSample) + " | " + tool + " decode - -o -"},
        {"a pipe, standard output by default", "cat " + quoted(kSample) + " | " + tool + " decode -"},
        {"a redirected file", tool + " decode - < " + quoted(kSample)},
        {"a named pipe", "f=" + ::quoted(dir_ + "/fifo") + "; mkfifo \"$f\" && (cat " + quoted(kSample) +
                             " > \"$f\" &) && " + tool + " decode \"$f\" -o -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolOutput run = run_noxa_ape_shell(c.command);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(bytes_of(run.out) == whole_);
    }
    // A pipe that closes early is a file cut short: what is there comes
    // back, the frames that are not are silence, and the run fails.
    const ToolOutput cut = run_noxa_ape_shell("head -c 30000 " + quoted(kSample) + " | " + tool + " decode - -o -");
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("standard input: "), std::string::npos) << cut.err;
    EXPECT_NE(cut.err.find("written as silence"), std::string::npos) << cut.err;
    // The length stays that of the full decode, so a cut input shows in the status and the
    // message, not in the size of the output.
    EXPECT_EQ(cut.out.size(), whole_.size());
}

TEST_F(DecodeCommand, SeveralFilesIntoAFolderOrBesideThemselves) {
    NOXA_REQUIRE_CORPUS();
    const std::string mono = noxa_test::corpus_path("mono-8bit.ape");
    const std::vector<uint8_t> mono_wav = bytes_of(run_noxa_ape("decode " + quoted(mono) + " -o -").out);
    // SetUp made only dir_, so the tool has to create both levels of this path.
    const std::string folder = dir_ + "/made/here";
    ToolOutput run = run_noxa_ape("decode " + quoted(kSample) + " " + quoted(mono) + " -o " + quoted(folder));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(noxa_test::read_file(folder + "/sample.wav") == whole_);
    EXPECT_TRUE(noxa_test::read_file(folder + "/mono-8bit.wav") == mono_wav);

    // Again: nothing replaced without --force, and a missing file fails the
    // run while the others are written.
    const std::string missing = dir_ + "/missing.ape";
    // Both WAV files are still there from the first run, so this run meets two kinds of failure at
    // once, and standard error must name the missing file as well as the --force hint.
    run = run_noxa_ape("decode " + quoted(kSample) + " " + quoted(missing) + " " + quoted(mono) + " -o " +
                       quoted(folder));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(missing + ": cannot open: No such file or directory"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
    std::remove((folder + "/mono-8bit.wav").c_str());
    run = run_noxa_ape("decode " + quoted(missing) + " " + quoted(mono) + " --raw -o " + quoted(folder));
    EXPECT_EQ(run.status, 1);
    // Raw output is the PCM alone, one byte per block for 8-bit mono. 7,119 is odd, so the pad
    // byte that ends this file's WAV is not in it.
    EXPECT_EQ(noxa_test::read_file(folder + "/mono-8bit.raw").size(), 7119u);

    // Without -o, each output goes beside its input.
    const std::string copy = dir_ + "/copy.ape";
    // The sample is copied because its output lands beside the input, which would otherwise write
    // into the source tree.
    ASSERT_EQ(std::system(("cp " + quoted(kSample) + " " + quoted(copy)).c_str()), 0);
    run = run_noxa_ape("decode " + quoted(copy) + " --raw");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(noxa_test::read_file(dir_ + "/copy.raw") == pcm(0, 110250));
}

TEST_F(DecodeCommand, RangesOfBlocksAndTimes) {
    // A plain integer is a block number, while a point or a colon makes it a time at 44,100 blocks
    // a second. For --until, + counts from the start of the range and - back from the end of the
    // file. Times round down to a block: 2.4999 s is 110,245.59 blocks and gives 110,245, and 0.5
    // with +0:01.5 gives 22,050 to 88,200.
    struct Case {
        const char* options;
        size_t first;
        size_t end;
    } cases[] = {
        {"--skip 1000 --until 5000", 1000, 5000},
        {"--start 1000", 1000, 110250},
        {"--skip 0.5 --until +1", 22050, 22050 + 1},  // a plain +1 is one block
        {"--skip 0.5 --until +0:01.5", 22050, 22050 + 66150},
        {"--until -1.000001", 0, 110250 - 44100},  // 44,100.0441 blocks, rounded down
        {"--skip 0:01.00002 --until 2.0", 44100, 88200},
        {"--until -0", 0, 110250},
        {"--skip 00:00:02.4999", 110245, 110250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const ToolOutput run = run_noxa_ape("decode " + quoted(kSample) + " " + c.options + " -o -");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> wav = bytes_of(run.out);
        // The header reads and the iterator at 44 below need these bytes, so a shorter output must
        // stop the test here.
        ASSERT_GE(wav.size(), 44u);
        // A range gets a header of its own.
        EXPECT_EQ(noxa_ape::load_u32(&wav[40]), (c.end - c.first) * 4);
        // The RIFF size leaves out its own first 8 bytes: 4,000 blocks make 16,000 data bytes, a
        // file of 16,044 and the value 16,036.
        EXPECT_EQ(noxa_ape::load_u32(&wav[4]), wav.size() - 8);
        // Starting in the middle of the file must give the same samples as decoding up to that
        // point from the beginning.
        EXPECT_TRUE(std::vector<uint8_t>(wav.begin() + 44, wav.end()) == pcm(c.first, c.end));
        const ToolOutput raw = run_noxa_ape("decode " + quoted(kSample) + " " + c.options + " --raw -o -");
        EXPECT_TRUE(bytes_of(raw.out) == pcm(c.first, c.end));
    }
}

TEST_F(DecodeCommand, RefusalsAndTheirStatus) {
    const std::string sample = quoted(kSample);
    const std::string out = ::quoted(dir_ + "/out.wav");
    // Status 2 is for a request that cannot be carried out as written, status 1 for an input that
    // cannot be read. The range cases sit on the limits: block 110,249 is the last, so --skip
    // 110250 is past the end, and --until -110248 means block 2, which lies before --skip 3. 2.6 s
    // would be block 114,660.
    struct Case {
        std::string arguments;
        int status;
        const char* message;
    } cases[] = {
        {"decode " + sample + " --skip 110250 -o " + out, 2, "starts past the end"},
        {"decode " + sample + " --until 110251 -o " + out, 2, "ends past the end"},
        {"decode " + sample + " --skip 100 --until 100 -o " + out, 2, "is empty"},
        {"decode " + sample + " --skip 3 --until -110248 -o " + out, 2, "is empty"},
        {"decode " + sample + " --skip 2.6 -o " + out, 2, "starts past the end"},
        {"decode " + sample + " --skip 1:75 -o " + out, 2, "is not a block number or a time"},
        {"decode " + sample + " --skip -5 -o " + out, 2, "--skip '-5' is not a block number"},
        {"decode " + sample + " --start 0.5 -o " + out, 2, "is not a block number"},
        {"decode " + sample + " --skip 1 --start 2 -o " + out, 2, "given twice"},
        {"decode " + sample + " " + sample + " -o -", 2, "-o - takes one FILE"},
        {"decode " + sample + " " + sample + " -o " + ::quoted(dir_), 2, "both be written to"},
        {"decode - - -o " + ::quoted(dir_), 2, "standard input can be read once"},
        {"decode --host - -o " + out, 2, "cannot read standard input"},
        {"decode " + ::quoted(dir_) + " -o " + out, 1, "is a folder, not a file"},
        {"decode " + ::quoted(dir_ + "/none.ape") + " -o " + out, 1, "cannot open: No such file or directory"},
        {"info " + ::quoted(dir_ + "/none.ape"), 1, "cannot open: No such file or directory"},
        {"info " + ::quoted(dir_), 1, "is a folder, not a file"},
        {"verify " + ::quoted(dir_), 1, "is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The empty standard input keeps the cases that name - from waiting on a terminal.
        const ToolOutput run = run_noxa_ape(c.arguments + " </dev/null");
        EXPECT_EQ(run.status, c.status);
        // Both streams are searched, so the table does not fix which of them carries the message.
        EXPECT_NE((run.err + run.out).find(c.message), std::string::npos) << run.err;
        // All cases share out.wav, and a request refused with status 2 must leave no audio there.
        if (c.status == 2) {
            EXPECT_EQ(noxa_test::read_file(dir_ + "/out.wav").size(), 0u);
        }
    }
}

}  // namespace
