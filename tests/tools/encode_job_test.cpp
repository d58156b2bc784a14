// The encoding job's promise: a file is whole and correct, or it is not
// there, and neither is its temporary name. Writes and reads that fail at a
// chosen byte, a full device, a destination that exists or is the input, a
// check (--verify) that finds the file differs, and an interruption.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "container/memory_source.h"
#include "encode/encode_job.h"
#include "encode/file_sink.h"
#include "input/wav_input.h"
#include "pending_output.h"
#include "support/corpus.h"
#include "support/tool_command.h"
#include "wave_file_builder.h"

namespace {

using noxa_test::names_in;

// A sink that refuses every byte from the nth on, as a disk that fills, or
// only the front written again at the end.
class FailingSink final : public noxa_ape::EncodedSink {
public:
    // Set fail_at to UINT64_MAX for a sink that takes every append of these tests; fail_overwrite
    // is independent of it.
    FailingSink(uint64_t fail_at, bool fail_overwrite) : fail_at_(fail_at), fail_overwrite_(fail_overwrite) {}
    bool append(const uint8_t*, size_t count) override {
        // An append that would cross the limit is refused whole and leaves the size as it was.
        // With a limit of 60 and 50 bytes taken, 10 more fit and 11 do not.
        if (size_ + count > fail_at_) return false;
        size_ += count;
        return true;
    }
    bool overwrite(uint64_t offset, const uint8_t*, size_t count) override {
        // Only bytes already appended can be written again, so the size does not change here.
        return !fail_overwrite_ && offset + count <= size_;
    }
    // Lets a run that succeeds tell how long the file is, from which later failing offsets are
    // counted back.
    uint64_t size() const { return size_; }

private:
    uint64_t fail_at_;
    bool fail_overwrite_;
    uint64_t size_ = 0;
};

// The 20000 blocks make 80000 bytes of audio behind a 44-byte header. The LIST chunk behind them
// gives the job terminating data to copy, 48 bytes with its chunk header.
std::vector<uint8_t> wav_with_chunks() {
    noxa_tool_test::WaveFile wave;
    wave.blocks = 20000;
    wave.behind = {{"LIST", std::vector<uint8_t>(40, 'i')}};
    return wave.build();
}

// The default of -1 is for inputs whose reads all succeed. Any other value is an offset in the WAV
// file, and it must lie behind the header, because opening is expected to work.
std::unique_ptr<noxa_tool::PcmInput> wav_input(const std::vector<uint8_t>& file, int64_t fail_from = -1) {
    auto source = std::make_unique<noxa_ape::MemorySource>(file);
    // Must come before the move: afterwards the source belongs to the input and cannot be reached
    // from here.
    source->fail_reads_from(fail_from);
    std::string error;
    auto input = noxa_tool::open_wav_input(std::move(source), &error);
    EXPECT_TRUE(input) << error;
    return input;
}

// Returns void because gtest's ASSERT macros return from the function without a value.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
}

class EncodeJob : public ::testing::Test {
protected:
    // Starts from an empty folder, so that names_in lists just what the test itself left there,
    // also after an earlier run that was broken off.
    void SetUp() override {
        folder_ = noxa_test::temp_path("encode-job.d");
        ASSERT_EQ(std::system(("rm -rf '" + folder_ + "' && mkdir -p '" + folder_ + "'").c_str()), 0);
    }
    void TearDown() override { (void)std::system(("rm -rf '" + folder_ + "'").c_str()); }

    std::string folder_;
};

// A first run into a sink without a limit measures the file. The same job is then repeated with
// sinks that fail at chosen places, and each must stop with the same message.
TEST_F(EncodeJob, AWriteThatFailsAtAnyByteStopsWithItsReason) {
    const std::vector<uint8_t> file = wav_with_chunks();
    noxa_tool::EncodeJob job;
    job.trailer = std::vector<uint8_t>(100, 't');
    FailingSink whole(UINT64_MAX, false);
    noxa_tool::FedContent fed;
    auto input = wav_input(file);
    ASSERT_EQ(noxa_tool::encode_into(
                  *input, job, whole, [] { return 0; }, "out.ape", {}, &fed),
              "");
    // In the front, the first frame, the terminating data, the tags, and the
    // front written again once the last byte is there.
    struct Case {
        // With the whole size less one, every append but the last fits, so even the final bytes
        // are checked. UINT64_MAX lets all appends pass and leaves the overwrite as the one step
        // that fails.
        uint64_t fail_at;
        bool fail_overwrite;
    } cases[] = {{0, false},        {60, false}, {5000, false}, {whole.size() - 150, false}, {whole.size() - 1, false},
                 {UINT64_MAX, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail_at);
        FailingSink sink(c.fail_at, c.fail_overwrite);
        // An input is read through once, so each run needs a new one.
        input = wav_input(file);
        // The lambda stands in for the sink's error number: ENOSPC is what becomes the words No
        // space left on device in the message.
        const std::string error = noxa_tool::encode_into(
            *input, job, sink, [] { return ENOSPC; }, "out.ape", {}, &fed);
        EXPECT_EQ(error, "cannot write out.ape: No space left on device");
    }
}

// Covers a failure in the middle of the audio, one behind it, and one before any file can be
// created.
TEST_F(EncodeJob, NothingIsLeftWhenReadingOrWritingFails) {
    const std::vector<uint8_t> file = wav_with_chunks();
    const std::string out = folder_ + "/out.ape";
    struct Case {
        const char* name;
        // Offset in the WAV file, header included: 44 + 50000 is the byte 50044 that the message
        // names. 44 + 80000 + 4 falls inside the header of the chunk behind the audio, and -1 lets
        // every read succeed.
        int64_t fail_read_from;
        std::string path;
        std::string message;
    } cases[] = {
        {"a read fails in the audio", 44 + 50000, out, "cannot read its audio at byte 50044"},
        {"a read fails behind the audio", 44 + 80000 + 4, out, "cannot read the bytes behind its audio"},
        {"a folder that is not there", -1, folder_ + "/none/out.ape",
         "cannot create a file in " + folder_ + "/none: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = wav_input(file, c.fail_read_from);
        const noxa_tool::EncodeOutcome outcome = noxa_tool::encode_to_file(*input, nullptr, noxa_tool::EncodeJob(),
                                                                           c.path, false);
        EXPECT_FALSE(outcome.written);
        EXPECT_NE(outcome.error.find(c.message), std::string::npos) << outcome.error;
        // An empty folder means that neither the destination nor a temporary name was left.
        EXPECT_TRUE(names_in(folder_).empty());
    }
}

TEST_F(EncodeJob, AFullDeviceIsAWriteError) {
    // Linux's /dev/full accepts being opened but answers every write with ENOSPC, so a full disk
    // needs no real one.
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    noxa_tool::FileSink sink(full);
    const std::vector<uint8_t> bytes(100, 1);
    EXPECT_TRUE(sink.append(bytes.data(), bytes.size()));  // buffered
    // The flush is where the buffered bytes reach the device, so the error appears here and not at
    // the append.
    EXPECT_FALSE(sink.flush());
    EXPECT_EQ(sink.error(), ENOSPC);
    // The failure sticks: a later append is refused instead of being buffered as if nothing had
    // happened.
    EXPECT_FALSE(sink.append(bytes.data(), bytes.size()));
    close(full);
}

// Three attempts on one name: without leave to replace, with it, and with the destination being
// the input itself. The last is refused although replacing is allowed.
TEST_F(EncodeJob, AnExistingFileStaysUnlessReplacedAndTheInputAlways) {
    const std::vector<uint8_t> file = wav_with_chunks();
    const std::string out = folder_ + "/out.ape";
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    write_file(out, before);
    auto input = wav_input(file);
    noxa_tool::EncodeOutcome outcome = noxa_tool::encode_to_file(*input, nullptr, noxa_tool::EncodeJob(), out, false);
    EXPECT_TRUE(outcome.exists);
    EXPECT_TRUE(noxa_test::read_file(out) == before);
    input = wav_input(file);
    outcome = noxa_tool::encode_to_file(*input, nullptr, noxa_tool::EncodeJob(), out, true);
    EXPECT_TRUE(outcome.written) << outcome.error;
    EXPECT_EQ(outcome.blocks, 20000);
    EXPECT_GT(noxa_test::read_file(out).size(), before.size());
    // The input, also under another name.
    const std::string link_name = folder_ + "/same.ape";
    // A hard link is a second name for the same file, so comparing paths would not reveal that the
    // destination is the input.
    ASSERT_EQ(link(out.c_str(), link_name.c_str()), 0);
    const std::vector<uint8_t> encoded = noxa_test::read_file(out);
    const int descriptor = open(out.c_str(), O_RDONLY);
    const noxa_ape::SharedFile input_file(descriptor, 0, int64_t(encoded.size()));
    // The samples still come from the WAV bytes; input_file is passed only to say which file on
    // disk counts as the input.
    input = wav_input(file);
    outcome = noxa_tool::encode_to_file(*input, &input_file, noxa_tool::EncodeJob(), link_name, true);
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(outcome.error, link_name + " is the input file");
    EXPECT_TRUE(noxa_test::read_file(out) == encoded);
    // Just out.ape and its link: the refused attempt added no temporary file.
    EXPECT_EQ(names_in(folder_).size(), 2u);
}

// The real encoder, with one byte of its frames flipped on the way to the
// file: what --verify is there to catch.
noxa_ape::EncodedSink* g_real_sink = nullptr;

// Reaches the real sink through a global because flipping_encoder has the parameters of
// FileEncoder::create and no place for state of its own.
class FlippingSink final : public noxa_ape::EncodedSink {
public:
    bool append(const uint8_t* bytes, size_t count) override {
        std::vector<uint8_t> copy(bytes, bytes + count);
        // Flips the byte if this append covers it. With at_ at 2900 and 200 bytes, 3000 lies
        // inside and copy[100] is changed; every other append goes through as it came.
        if (at_ <= kFlipAt && kFlipAt < at_ + count) copy[kFlipAt - at_] ^= 0x40;
        at_ += count;
        return g_real_sink->append(copy.data(), copy.size());
    }
    // Passed on unchanged, so the front written again at the end is correct and the flipped byte
    // is the file's only difference.
    bool overwrite(uint64_t offset, const uint8_t* bytes, size_t count) override {
        return g_real_sink->overwrite(offset, bytes, count);
    }

private:
    // Must lie among the frames, behind the front: a flip in the front could be undone when those
    // bytes are written again.
    static constexpr uint64_t kFlipAt = 3000;
    uint64_t at_ = 0;
};

// Global because the encoder writes through a reference to it after flipping_encoder has returned.
FlippingSink g_flipping;

std::unique_ptr<noxa_ape::FileEncoder> flipping_encoder(const noxa_ape::EncodeSettings& settings,
                                                        noxa_ape::EncodedSink& sink, noxa_ape::EncodeStatus* status) {
    g_real_sink = &sink;
    // Starts counting at byte 0 again. With the position of an earlier job still in at_, the flip
    // could already lie behind it and never happen.
    g_flipping = FlippingSink();
    return noxa_ape::FileEncoder::create(settings, g_flipping, status);
}

// The same job runs twice, first with the flipping encoder and then with the real one, which shows
// that the check refuses because of the flipped byte and not for every file.
TEST_F(EncodeJob, TheCheckKeepsNoFileThatDiffers) {
    const std::vector<uint8_t> file = wav_with_chunks();
    const std::string out = folder_ + "/out.ape";
    noxa_tool::EncodeJob job;
    job.verify = true;
    job.threads = 2;
    job.make_encoder = flipping_encoder;
    auto input = wav_input(file);
    noxa_tool::EncodeOutcome outcome = noxa_tool::encode_to_file(*input, nullptr, job, out, false);
    EXPECT_FALSE(outcome.written);
    EXPECT_NE(outcome.error.find("the check of what was written failed ("), std::string::npos) << outcome.error;
    EXPECT_TRUE(names_in(folder_).empty());
    // Unflipped, the same job keeps its file.
    job.make_encoder = noxa_ape::FileEncoder::create;
    // The first run has used up the input, so the second gets a fresh one.
    input = wav_input(file);
    outcome = noxa_tool::encode_to_file(*input, nullptr, job, out, false);
    EXPECT_TRUE(outcome.written) << outcome.error;
}

TEST_F(EncodeJob, AnInterruptionRemovesTheUnfinishedFile) {
    const std::string out = folder_ + "/out.ape";
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // The block runs in a child process. Exit code 3 means the output could not be prepared
        // and 4 that the signal did not end the process; both fail the test, which wants the child
        // killed by the signal itself, after the message on stderr.
        EXPECT_EXIT(
            {
                std::string error;
                const auto output = noxa_tool::PendingOutput::create(out, &error);
                if (!output || write(output->descriptor(), "partial", 7) != 7) std::_Exit(3);
                std::raise(signal);
                std::_Exit(4);
            },
            ::testing::KilledBySignal(signal), "interrupted: removed the unfinished " + out);
        // Checked in the parent, which sees the same folder once the child is gone.
        EXPECT_TRUE(names_in(folder_).empty());
    }
}

// Goes through the ends a pending output can have: dropped without a commit, refused because the
// name is taken, and committed over an existing file.
TEST_F(EncodeJob, APendingOutputTakesItsNameOnlyWhenCommitted) {
    const std::string out = folder_ + "/out.ape";
    std::string error;
    bool exists = false;
    {
        const auto abandoned = noxa_tool::PendingOutput::create(out, &error);
        ASSERT_TRUE(abandoned) << error;
        // The one name is the temporary file; leaving the scope destroys the object and must
        // remove it.
        EXPECT_EQ(names_in(folder_).size(), 1u);
    }
    EXPECT_TRUE(names_in(folder_).empty());
    auto output = noxa_tool::PendingOutput::create(out, &error);
    ASSERT_EQ(write(output->descriptor(), "new", 3), 3);
    // The destination appears only after the output was created, so the commit itself has to
    // notice it; a look at creation would have found nothing.
    write_file(out, {'o', 'l', 'd'});
    EXPECT_FALSE(output->commit(false, &error, &exists));
    EXPECT_TRUE(exists);
    output.reset();
    // The refused output is gone and the file that was there first keeps its name.
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"out.ape"});
    output = noxa_tool::PendingOutput::create(out, &error);
    ASSERT_EQ(write(output->descriptor(), "new", 3), 3);
    EXPECT_TRUE(output->commit(true, &error, &exists)) << error;
    // Destroying the object after a commit must leave the file in place, since its name is now the
    // destination.
    output.reset();
    EXPECT_TRUE(noxa_test::read_file(out) == (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(names_in(folder_).size(), 1u);
}

}  // namespace
