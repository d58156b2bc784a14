// noxa-ape tag: changes read back, the audio bytes stay as they were, a
// file whose audio does not verify is left alone unless --force, and bad
// command lines are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fixture/damage.h"
#include "fixture/file_writer.h"
#include "fixture/signals.h"
#include "support/corpus.h"
#include "tool_run.h"

namespace noxa_tool_test {
namespace {

// Runs the tag command on real files on disk and checks its output, its exit status and the bytes
// it leaves behind. The fixture encodes a short signal in memory for each test; a test writes it
// out, whole, extended or damaged, to a folder of its own, runs the tool and reads the file again.
// Comparing with the bytes from before the run shows that the audio stayed in place or that a
// refused command changed nothing.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TagTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder_ = ::testing::TempDir() + "noxa-tag-tool-" + std::to_string(getpid());
        ASSERT_EQ(system(("mkdir -p " + noxa_tool_test::quoted(folder_)).c_str()), 0);
        noxa_fixture::FileOptions options;
        // 20000 blocks at 4096 a frame make five frames, four full and one of 3616 blocks, so
        // frame 2 exists for the damage test.
        options.blocks_per_frame = 4096;
        const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, 2, 16, 44100, 20000);
        file_ = noxa_fixture::write_file(pcm, options);
    }
    void TearDown() override { (void)system(("rm -rf " + noxa_tool_test::quoted(folder_)).c_str()); }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder_ + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the tool opens the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    std::string folder_;
    // Kept as written by the encoder; tests change copies of its bytes and use it as the
    // reference.
    noxa_fixture::WrittenFile file_;
};

TEST_F(TagTool, ChangesReadBackAndTheAudioStays) {
    std::vector<uint8_t> with_id3v1 = file_.bytes;
    // An ID3v1 tag is 128 bytes at the very end of a file, starting with "TAG"; the title begins
    // at offset 3.
    std::vector<uint8_t> id3v1(128, 0);
    id3v1[0] = 'T', id3v1[1] = 'A', id3v1[2] = 'G', id3v1[3] = 'Z';
    id3v1[127] = 0xFF;  // no genre
    with_id3v1.insert(with_id3v1.end(), id3v1.begin(), id3v1.end());
    const std::string path = write("a.ape", with_id3v1);
    const std::string sheet = write(
        "s.cue", {'F',  'I', 'L', 'E', ' ', '"', 'a', '.', 'w', 'a', 'v', '"', ' ', 'W', 'A', 'V',  'E',
                  '\n', 'T', 'R', 'A', 'C', 'K', ' ', '0', '1', ' ', 'A', 'U', 'D', 'I', 'O', '\n', 'I',
                  'N',  'D', 'E', 'X', ' ', '0', '1', ' ', '0', '0', ':', '0', '0', ':', '0', '0',  '\n'});
    const std::string picture = write("p.bin", {0xFF, 0xD8, 0xFF, 0x00, 0x10});

    // One run makes four items: Title, Artist, the cover and the cue sheet. The listing in the
    // same run already shows the changed tags.
    ToolOutput run = run_noxa_ape("tag " + quoted(path) + " --set 'Title=First Song' --set Artist=Someone --set-file " +
                                  quoted("Cover Art (Front)=" + picture) + " --cue " + quoted(sheet) + " --list");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "APE tag: APEv2, 4 items\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "  Title = First Song\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "  Cover Art (Front) = [binary, 5 bytes]\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "ID3v1 tag: 1 fields\n  title = Z\n")) << run.out;
    EXPECT_EQ(run_noxa_ape("cue " + quoted(path)).out, read_text(sheet));

    // Keys match without regard to case: ARTIST removes Artist, and title replaces Title and
    // brings its own spelling.
    run = run_noxa_ape("tag " + quoted(path) + " --remove ARTIST --set title=Second --json");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "{\"key\": \"title\", \"type\": \"text\", \"values\": [\"Second\"]}")) << run.out;
    EXPECT_FALSE(contains(run.out, "Artist")) << run.out;

    const std::string now = read_text(path);
    // The new APE tag must lie between the audio and the ID3v1 tag, so the file outgrows both
    // together. The check also keeps the substr below within range.
    ASSERT_GT(now.size(), file_.bytes.size() + 128);
    EXPECT_EQ(now.compare(0, file_.bytes.size(), std::string(file_.bytes.begin(), file_.bytes.end())), 0);
    EXPECT_EQ(now.substr(now.size() - 128), std::string(id3v1.begin(), id3v1.end()));
    EXPECT_EQ(run_noxa_ape("verify " + quoted(path)).status, 0);
}

TEST_F(TagTool, RefusesFilesWhoseAudioDoesNotVerifyUnlessForced) {
    // The damage is made in the frames before the file is written, and the tool counts one damaged
    // frame.
    const std::string path = write("damaged.ape", noxa_fixture::flip_frame_bytes(file_, 2, 2));
    const std::string before = read_text(path);
    ToolOutput run = run_noxa_ape("tag " + quoted(path) + " --set Title=x");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "its audio does not verify (1 damaged frames)")) << run.err;
    EXPECT_EQ(read_text(path), before);

    run = run_noxa_ape("tag " + quoted(path) + " --set Title=x --force");
    EXPECT_EQ(run.status, 0) << run.err;
    // With --force the damaged audio is still kept byte for byte; the tag goes behind it.
    EXPECT_EQ(read_text(path).compare(0, before.size(), before), 0);
    EXPECT_TRUE(contains(run_noxa_ape("tag " + quoted(path)).out, "  Title = x\n"));
}

TEST_F(TagTool, RefusedChangesAndCommandLines) {
    const std::string path = write("a.ape", file_.bytes);
    const std::string before = read_text(path);
    // Status 1 is for a change that cannot be made (a bad key, a value that is not UTF-8, an
    // unreadable file), status 2 for a command line that cannot be understood.
    const struct {
        const char* arguments;
        int status;
        const char* message;
    } cases[] = {
        {" --set X=short", 1, "cannot set X"},
        {" --set Comment=\xE9", 1, "not UTF-8"},
        {" --set-file Cover=/nonexistent/file", 1, "/nonexistent/file"},
        {" --set NoValue", 2, "takes KEY=VALUE"},
        {" --bogus", 2, "unknown option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolOutput run = run_noxa_ape("tag " + quoted(path) + c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        // Checked after each case, which also lets the next one start from the same file.
        EXPECT_EQ(read_text(path), before);
    }
    EXPECT_EQ(run_noxa_ape("tag").status, 2);
    const ToolOutput listing = run_noxa_ape("tag " + quoted(path));
    EXPECT_EQ(listing.status, 0);
    EXPECT_TRUE(contains(listing.out, "no tags")) << listing.out;
}

}  // namespace
}  // namespace noxa_tool_test
