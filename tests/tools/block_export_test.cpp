// Writing blocks of a file out: the restored WAV file, ranges as WAV or raw
// PCM, damaged frames as silence, and the destination either complete or
// untouched.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "block_export.h"
#include "fixture/damage.h"
#include "fixture/file_writer.h"
#include "fixture/signals.h"
#include "input_file.h"
#include "support/corpus.h"
#include "support/tool_command.h"

namespace {

using noxa_tool::ExportRequest;
using noxa_tool::ExportResult;
using noxa_tool::OutputForm;

// Exports blocks from files made on the spot and compares the output byte for byte with what the
// known samples should give. The fixture function generates a signal and encodes it, and the test
// class writes those bytes into a folder of its own and opens them again as input. Each test then
// calls export_blocks, or write_blocks for a stream it opened, and builds the expected bytes from
// the same PCM with the small vector helpers. Directory listings show whether a call left other
// files behind.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and can be opened right after it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The first argument is taken by value and extended, so calls can be nested without changing the
// caller's vector.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Offsets are bytes, and the end is exclusive. Nothing is checked: from must not exceed to, and to
// must not exceed the size.
std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    return std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to));
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // An unreadable folder gives an empty list, which then fails the comparison in the test.
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Only the two standard entries are skipped, so a hidden temporary file left by an export
        // would show up.
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order, and the tests compare with a sorted list.
    std::sort(names.begin(), names.end());
    return names;
}

class BlockExport : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = noxa_test::temp_path("block-export.d");
        // Removes what an earlier process with the same id may have left. A fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_EQ(std::system(("rm -rf '" + folder_ + "' && mkdir -p '" + folder_ + "'").c_str()), 0);
    }
    void TearDown() override { (void)std::system(("rm -rf '" + folder_ + "'").c_str()); }

    // The file written to the folder and opened.
    std::unique_ptr<noxa_tool::OpenedFile> open(const std::vector<uint8_t>& bytes, const std::string& name) {
        // A second call with the same name overwrites the file, as WholeFilesRangesAndRawPcm does
        // for each case.
        const std::string path = folder_ + "/" + name;
        write_bytes(path, bytes);
        const noxa_tool::OpenedInput input = noxa_tool::open_input(path);
        // ASSERT needs a function that returns void, so failures here are recorded and null is
        // returned. Callers must check the pointer before using it.
        EXPECT_TRUE(input.file) << input.error;
        std::string error;
        auto file = input.file ? noxa_tool::OpenedFile::open(input.file, &error) : nullptr;
        EXPECT_TRUE(file) << error;
        return file;
    }

    std::string folder_;
};

// The signal is three whole frames and 1001 blocks more, so the last frame is a short one. From
// version 3930 on that is 3 * 4608 + 1001 = 14825 blocks. The trailing bytes are those that follow
// the sample data in the original WAV file.
noxa_fixture::WrittenFile fixture(int32_t version, int32_t bits, int32_t channels, std::vector<uint8_t> trailing) {
    noxa_fixture::FileOptions options;
    options.version = version;
    // Old layouts fix their frame length by version and level.
    if (version >= 3930) options.blocks_per_frame = 4608;
    // Must match the frame length the writer will use, or the signal would not end 1001 blocks
    // into its last frame.
    const int32_t frame = version >= 3930 ? 4608 : noxa_fixture::default_blocks_per_frame(version, options.level);
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Noise, channels, bits, 44100,
                                                                3 * frame + 1001);
    options.terminating = std::move(trailing);
    return noxa_fixture::write_file(pcm, options);
}

// The last argument is the number of bytes that follow the samples: 11 for the restored LIST
// chunk, 1 for a pad byte, otherwise 0.
std::vector<uint8_t> canonical_header(const noxa_fixture::Pcm& pcm, size_t data_bytes, size_t behind) {
    return noxa_fixture::wav_header(pcm.channels, pcm.bits_per_sample, pcm.sample_rate, uint32_t(data_bytes),
                                    uint32_t(behind));
}

TEST_F(BlockExport, WholeFilesRangesAndRawPcm) {
    // An odd length of 11 bytes. The restored file must repeat it exactly, with no padding added.
    const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c'};
    const noxa_fixture::WrittenFile file = fixture(3990, 16, 2, list);
    const std::vector<uint8_t>& pcm = file.pcm.bytes;
    // Two channels of 2 bytes each; turns block numbers into byte offsets.
    const size_t align = 4;
    const int64_t total = file.pcm.blocks();
    // 8-bit mono: odd ranges need their pad byte.
    const noxa_fixture::WrittenFile narrow = fixture(3990, 8, 1, {});
    // The range 1000 to 6000 crosses the frame boundary at 4608. A restored export of less than
    // the whole file falls back to a plain WAV, without the LIST chunk. In the 8-bit case blocks 3
    // to 1004 are 1001 bytes, so a zero byte follows to make the length even.
    struct Case {
        const char* name;
        const noxa_fixture::WrittenFile* file;
        ExportRequest request;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"restored",
         &file,
         {0, total, OutputForm::kRestored},
         concat(concat(canonical_header(file.pcm, pcm.size(), list.size()), pcm), list)},
        {"wav of a range",
         &file,
         {1000, 6000, OutputForm::kWav},
         concat(canonical_header(file.pcm, 5000 * align, 0), slice(pcm, 1000 * align, 6000 * align))},
        {"restored asked for a range",
         &file,
         {0, total - 1, OutputForm::kRestored},
         concat(canonical_header(file.pcm, pcm.size() - align, 0), slice(pcm, 0, pcm.size() - align))},
        {"whole file as wav",
         &file,
         {0, total, OutputForm::kWav},
         concat(canonical_header(file.pcm, pcm.size(), 0), pcm)},
        {"raw", &file, {7, total, OutputForm::kRaw}, slice(pcm, 7 * align, pcm.size())},
        {"empty raw", &file, {5, 5, OutputForm::kRaw}, {}},
        {"odd 8-bit range",
         &narrow,
         {3, 1004, OutputForm::kWav},
         concat(concat(canonical_header(narrow.pcm, 1001, 1), slice(narrow.pcm.bytes, 3, 1004)), {0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open(c.file->bytes, "in.ape");
        ASSERT_TRUE(opened);
        const std::string out = folder_ + "/out";
        // On the calling thread and with threads decoding frames.
        for (const int32_t workers : {1, 3}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            // The cases are constant, so the worker count goes into a copy.
            ExportRequest request = c.request;
            request.workers = workers;
            const ExportResult result = noxa_tool::export_blocks(*opened, request, out, true);
            EXPECT_TRUE(result.ok()) << result.error;
            EXPECT_EQ(result.notice, "");
            // Compared inside EXPECT_TRUE so that a mismatch does not print tens of thousands of
            // bytes.
            EXPECT_TRUE(noxa_test::read_file(out) == c.expected);
            // Nothing else stays behind in the folder.
            EXPECT_EQ(folder_entries(folder_), (std::vector<std::string>{"in.ape", "out"}));
            // Each round starts without a destination, so a stale file from the round before
            // cannot pass for a result.
            std::remove(out.c_str());
        }
    }
}

TEST_F(BlockExport, DamagedFramesBecomeSilenceAndAreNamed) {
    // The legacy decoder stops at a frame that fails; the reader goes on.
    // Frames are decoded on the calling thread or by workers (in order for
    // the Rice-coded 3800), with the same bytes and the same frames named.
    for (const auto& [version, workers] : {std::pair{3990, 1}, {3990, 2}, {3990, 8}, {3920, 1}, {3920, 3}, {3800, 3}}) {
        SCOPED_TRACE(testing::Message() << version << ", " << workers << " workers");
        const noxa_fixture::WrittenFile file = fixture(version, 16, 2, {});
        // Taken from the written file, since the old versions do not use 4608.
        const auto bpf = size_t(file.blocks_per_frame);
        // The ranges below reach 5 blocks into frame 2, so that frame must exist.
        ASSERT_GE(file.total_frames(), 3);
        // Only the encoded copy is damaged; file.pcm keeps the intact samples from which the
        // expected bytes are made.
        auto opened = open(noxa_fixture::flip_frame_bytes(file, 1, 8), "damaged.ape");
        ASSERT_TRUE(opened);
        const std::string out = folder_ + "/out.raw";
        // Covers the whole file, a piece inside the damaged frame, a piece reaching over both its
        // edges, and everything behind it. With 4608 blocks per frame the third range is 4603 to
        // 9221. Frame 1 must be named whenever the range touches it, and not when the range starts
        // behind it.
        struct Range {
            int64_t first;
            int64_t end;
            std::vector<int32_t> damaged;
        } ranges[] = {{0, file.pcm.blocks(), {1}},
                      {int64_t(bpf) + 10, int64_t(bpf) + 20, {1}},
                      {int64_t(bpf) - 5, int64_t(2 * bpf) + 5, {1}},
                      {int64_t(2 * bpf), file.pcm.blocks(), {}}};
        for (const Range& r : ranges) {
            SCOPED_TRACE(r.first);
            ExportRequest request{r.first, r.end, OutputForm::kRaw};
            request.workers = workers;
            const ExportResult result = noxa_tool::export_blocks(*opened, request, out, true);
            // A frame that fails does not stop the export: the output is still written at full
            // length.
            ASSERT_TRUE(result.written) << result.error;
            EXPECT_EQ(result.damaged_frames, r.damaged);
            std::vector<uint8_t> expected = slice(file.pcm.bytes, size_t(r.first) * 4, size_t(r.end) * 4);
            for (int64_t block = r.first; block < r.end; ++block) {
                // Only blocks of frame 1 are silenced. Offsets count from the start of the range:
                // with 4608 blocks per frame and a range from 4603, block 4608 begins at byte 20.
                if (size_t(block) / bpf != 1) continue;
                std::fill_n(expected.begin() + (block - r.first) * 4, 4, 0);
            }
            EXPECT_TRUE(noxa_test::read_file(out) == expected);
        }
    }
}

TEST_F(BlockExport, TheDestinationIsCompleteOrUntouched) {
    const noxa_fixture::WrittenFile file = fixture(3990, 16, 2, {});
    auto opened = open(file.bytes, "in.ape");
    ASSERT_TRUE(opened);
    const ExportRequest whole{0, file.pcm.blocks(), OutputForm::kRaw};
    const std::string out = folder_ + "/out.raw";
    // A short marker that no export would produce, to show whether the old file survived.
    write_bytes(out, {'k', 'e', 'e', 'p'});
    // With replacing off, an existing destination is refused, flagged through exists and named in
    // the message.
    ExportResult result = noxa_tool::export_blocks(*opened, whole, out, false);
    EXPECT_FALSE(result.written);
    EXPECT_TRUE(result.exists);
    EXPECT_NE(result.error.find(out), std::string::npos) << result.error;
    EXPECT_EQ(noxa_test::read_file(out), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    result = noxa_tool::export_blocks(*opened, whole, out, true);
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(noxa_test::read_file(out) == file.pcm.bytes);

    // The input is never written over, even when replacing is asked for.
    result = noxa_tool::export_blocks(*opened, whole, folder_ + "/in.ape", true);
    EXPECT_FALSE(result.written);
    EXPECT_NE(result.error.find("is the input file"), std::string::npos) << result.error;
    // Reads the input back, since an error alone would not show that its bytes were left alone.
    EXPECT_TRUE(noxa_test::read_file(folder_ + "/in.ape") == file.bytes);

    // A folder that is not there, a range outside the file.
    result = noxa_tool::export_blocks(*opened, whole, folder_ + "/missing/out.raw", true);
    EXPECT_FALSE(result.written);
    EXPECT_NE(result.error.find("No such file or directory"), std::string::npos) << result.error;
    // The end is exclusive, so total is the largest valid value and total + 1 is already outside.
    result = noxa_tool::export_blocks(*opened, {0, file.pcm.blocks() + 1, OutputForm::kRaw}, out, true);
    EXPECT_FALSE(result.written);
    // After the refused and failed calls only the input and the earlier export remain, with no
    // partly written file beside them.
    EXPECT_EQ(folder_entries(folder_), (std::vector<std::string>{"in.ape", "out.raw"}));

    // A stream that cannot take the bytes.
    std::FILE* full = std::fopen("/dev/full", "wb");
    // On Linux, writes to this device fail as if the disk were full. Where it cannot be opened,
    // this part is skipped.
    if (full != nullptr) {
        // Here the caller owns the stream, and the last argument is the name used in messages.
        // stdio buffers its output, so the failure must be found before write_blocks returns: the
        // result of the fclose below is not looked at.
        result = noxa_tool::write_blocks(*opened, whole, full, "/dev/full");
        std::fclose(full);
        EXPECT_FALSE(result.written);
        EXPECT_NE(result.error.find("cannot write /dev/full"), std::string::npos) << result.error;
    }
}

}  // namespace
