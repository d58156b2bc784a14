// noxa-ape verify with the stored digest: full and quick checks, files whose
// frames all pass but whose bytes changed, and parallel checks that report in
// the order of the arguments with the same summary and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "container/file_info.h"
#include "container/info_key.h"
#include "container/memory_source.h"
#include "fixture/damage.h"
#include "fixture/file_writer.h"
#include "fixture/signals.h"
#include "support/corpus.h"
#include "tool_run.h"
#include "verify/stored_digest.h"

namespace noxa_tool_test {
namespace {

// Runs the verify command on files that are intact, damaged inside a frame, or changed only
// outside the frames, with and without a stored digest. The variants are made by locating parts of
// a file from its own headers, stamping the digest and then flipping bits in a copy. One set made
// from the sample is shared by several tests, which must leave it unchanged. The parallel tests
// take a run with one job as the reference and expect identical output for other job counts.
const std::string kSample = std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape";

std::string write_temp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = noxa_test::temp_path(name);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the tool reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Offsets of the parts of the sample, from its own headers.
struct SampleLayout {
    std::vector<uint8_t> bytes;
    size_t wav_header_at = 0;
    size_t frame_1_at = 0;
    size_t frame_1_bytes = 0;
};

SampleLayout sample_layout() {
    SampleLayout layout;
    layout.bytes = noxa_test::read_file(kSample);
    noxa_ape::MemorySource source(layout.bytes);
    int32_t error = 0;
    noxa_ape::FileInfo info(error, &source);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(error, 0);
    const noxa_ape::Descriptor& d = *info.record().descriptor;
    // The stored WAV header follows the descriptor, the header and the seek table, so their sizes
    // add up to its offset from the start of the file.
    layout.wav_header_at = d.descriptor_bytes + d.header_bytes + d.seek_table_bytes;
    // Frames count from 0, so this is the second of the sample's two frames, the one reports call
    // "1".
    layout.frame_1_at = static_cast<size_t>(info.get_info(noxa_ape::FrameByteOffset, 1));
    layout.frame_1_bytes = static_cast<size_t>(info.get_info(noxa_ape::FrameBytes, 1));
    return layout;
}

// The sample with its digest stored, as an encoder that computes one writes
// it; the variants change one byte after stamping.
struct StampedFiles {
    std::string intact;
    // Frame CRCs do not cover the stored WAV header, so only the digest can reveal this change.
    std::string wav_header_changed;  // every frame still passes its CRC
    std::string frame_damaged;
    // Has the same damage as frame_damaged but no digest, so a quick check has to decode it.
    std::string unstamped_frame_damaged;
    // Made once per test process and removed when it ends.
    ~StampedFiles() {
        for (const std::string* path : {&intact, &wav_header_changed, &frame_damaged, &unstamped_frame_damaged}) {
            std::remove(path->c_str());
        }
    }
};

// The static local is built on the first call and shared by later ones; its destructor removes the
// files when the process ends. Tests may read these files but must not change them.
const StampedFiles& stamped_files() {
    static const StampedFiles files = [] {
        StampedFiles f;
        SampleLayout layout = sample_layout();
        // Copied before the digest is stamped, so this variant carries none.
        std::vector<uint8_t> unstamped_damaged = layout.bytes;
        unstamped_damaged[layout.frame_1_at + layout.frame_1_bytes / 2] ^= 0x5A;
        // The offsets in layout were taken before stamping and are used again after it, so
        // stamping must not move the header or the frames.
        EXPECT_TRUE(noxa_ape::stamp_stored_digest(layout.bytes));
        std::vector<uint8_t> header_changed = layout.bytes;
        header_changed[layout.wav_header_at + 30] ^= 0x01;  // inside the stored WAV header
        std::vector<uint8_t> frame_damaged = layout.bytes;
        // The middle of the frame, the same byte as in the unstamped variant. XOR with a nonzero
        // mask is certain to change it.
        frame_damaged[layout.frame_1_at + layout.frame_1_bytes / 2] ^= 0x5A;
        f.intact = write_temp("verify-stamped.ape", layout.bytes);
        f.wav_header_changed = write_temp("verify-stamped-header-changed.ape", header_changed);
        f.frame_damaged = write_temp("verify-stamped-frame-damaged.ape", frame_damaged);
        f.unstamped_frame_damaged = write_temp("verify-unstamped-frame-damaged.ape", unstamped_damaged);
        return f;
    }();
    return files;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(VerifyDigest, FullAndQuickOutcomes) {
    const StampedFiles& f = stamped_files();
    // full and quick hold what follows the path on the file's line. Both modes must end with the
    // same status; a quick check that does not decode cannot name frames, so both damaged files
    // with a digest get the same quick line.
    struct Case {
        const std::string* file;
        const char* full;
        const char* quick;
        int status;
    } cases[] = {
        {&f.intact, ": OK 110250 blocks, MD5 ok\n", ": OK MD5 ok (not decoded)\n", 0},
        {&f.wav_header_changed, ": DAMAGED MD5 mismatch (every frame passed, 110250 blocks)\n",
         ": DAMAGED MD5 mismatch (not decoded)\n", 1},
        {&f.frame_damaged, ": DAMAGED 1 of 2 frames: 1, MD5 mismatch\n", ": DAMAGED MD5 mismatch (not decoded)\n", 1},
        // No digest: the quick check decodes the file and says so.
        {&f.unstamped_frame_damaged, ": DAMAGED 1 of 2 frames: 1\n",
         ": DAMAGED 1 of 2 frames: 1 (no MD5 stored, decoded in full)\n", 1},
        {&kSample, ": OK 110250 blocks\n", ": OK 110250 blocks (no MD5 stored, decoded in full)\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.file);
        const ToolOutput full = run_noxa_ape("verify " + quoted(*c.file));
        EXPECT_EQ(full.status, c.status);
        // Takes the first line with its newline and leaves out the summary behind it. Without a
        // newline, npos + 1 wraps to 0 and the comparison fails on an empty string.
        EXPECT_EQ(full.out.substr(0, full.out.find('\n') + 1), *c.file + c.full);
        const ToolOutput quick = run_noxa_ape("verify --quick " + quoted(*c.file));
        EXPECT_EQ(quick.status, c.status);
        EXPECT_EQ(quick.out.substr(0, quick.out.find('\n') + 1), *c.file + c.quick);
        EXPECT_EQ(quick.err, "");
    }
}

TEST(VerifyDigest, JsonNamesTheDigestOutcome) {
    const StampedFiles& f = stamped_files();
    const ToolOutput run = run_noxa_ape("verify --json " + quoted(f.intact) + " " + quoted(f.wav_header_changed) + " " +
                                        quoted(kSample));
    // One damaged file among three is enough for status 1.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "\"md5\": \"ok\", \"decoded\": true, \"ok\": true, \"blocks\": 110250")) << run.out;
    // The list of damaged frames is empty although ok is false: all blocks decoded, and only the
    // digest disagrees.
    EXPECT_TRUE(contains(run.out,
                         "\"md5\": \"mismatch\", \"decoded\": true, \"ok\": false, \"blocks\": 110250, "
                         "\"total_blocks\": 110250, \"frames\": 2, \"damaged_frames\": [], \"error\": null}"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "\"md5\": \"absent\", \"decoded\": true, \"ok\": true")) << run.out;
    const ToolOutput quick = run_noxa_ape("verify --quick --json " + quoted(f.intact));
    // Nothing was decoded, so blocks is 0, while total_blocks still gives the length of the file.
    EXPECT_TRUE(contains(quick.out,
                         "\"md5\": \"ok\", \"decoded\": false, \"ok\": true, \"blocks\": 0, "
                         "\"total_blocks\": 110250"))
        << quick.out;
}

// Real files: one byte changed in the stored WAV header or the terminating
// bytes leaves every frame passing, and only the digest tells.
TEST(VerifyDigest, CorpusFileWithOneChangedByteOutsideTheFrames) {
    NOXA_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        size_t from_end;  // bytes before the end of the part
        bool terminating;
        const char* line;
    } cases[] = {
        {"stored-wav-header-768.ape", 100, false, ": DAMAGED MD5 mismatch (every frame passed, 248136 blocks)\n"},
        {"terminating-290.ape", 1, true, ": DAMAGED MD5 mismatch (every frame passed, 337180 blocks)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes = noxa_test::read_file(noxa_test::corpus_path(c.file));
        noxa_ape::MemorySource source(bytes);
        int32_t error = 0;
        noxa_ape::FileInfo info(error, &source);
        ASSERT_EQ(error, 0);
        const noxa_ape::Descriptor& d = *info.record().descriptor;
        // The end of the stored WAV header, which is also where the frame data begins.
        const size_t wav_end = d.descriptor_bytes + d.header_bytes + d.seek_table_bytes + d.stored_header_bytes;
        // Counts back from the end of the chosen part: 1 with terminating set is the last
        // terminating byte, and 100 without it lies 100 bytes before the first frame.
        const size_t at = (c.terminating ? wav_end + d.frame_data_bytes + d.terminating_bytes : wav_end) - c.from_end;
        bytes[at] ^= 0x10;
        const std::string path = write_temp(std::string("changed-") + c.file, bytes);
        const ToolOutput run = run_noxa_ape("verify " + quoted(path));
        EXPECT_EQ(run.status, 1);
        // Compares the whole output, the file's line and the summary, so an extra line would fail
        // too.
        EXPECT_EQ(run.out, path + c.line + "1 files: 0 OK, 1 damaged, 0 failed\n");
        std::remove(path.c_str());
    }
}

TEST(VerifyParallel, ReportsInArgumentOrderWithTheSameSummaryAndStatus) {
    const StampedFiles& f = stamped_files();
    const std::string files[] = {f.intact, f.frame_damaged,      "/nonexistent/one.ape",
                                 kSample,  f.wav_header_changed, f.unstamped_frame_damaged};
    std::string arguments;
    std::vector<std::string> expected_order;
    // Each round adds 2 intact, 3 damaged and 1 missing file, so four rounds give the 24 files, 8
    // OK, 12 damaged and 4 failed expected below. Repeating files of different kinds gives
    // parallel jobs a chance to finish out of order.
    for (int round = 0; round < 4; ++round) {
        for (const std::string& file : files) {
            arguments += " " + quoted(file);
            expected_order.push_back(file);
        }
    }
    const ToolOutput one = run_noxa_ape("verify -j 1" + arguments);
    EXPECT_EQ(one.status, 1);
    EXPECT_TRUE(contains(one.out, "24 files: 8 OK, 12 damaged, 4 failed\n")) << one.out;
    // The count may stand apart from -j, be attached to it, or follow --jobs.
    for (const char* jobs : {"-j 4", "-j16", "--jobs 3", ""}) {
        SCOPED_TRACE(jobs);
        const ToolOutput many = run_noxa_ape(std::string("verify ") + jobs + arguments);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
    }
    // Line by line in the order given.
    size_t at = 0;
    for (const std::string& file : expected_order) {
        // The two extra characters are the ": " behind the path. The missing file has its line
        // here too, so its failure is reported on standard output in its turn.
        EXPECT_EQ(one.out.compare(at, file.size() + 2, file + ": "), 0) << file;
        // Moves to the start of the next line, which relies on one line for each file.
        at = one.out.find('\n', at) + 1;
    }
    // All intact: status 0 in parallel too.
    const ToolOutput intact = run_noxa_ape("verify -j 3 " + quoted(f.intact) + " " + quoted(kSample) + " " +
                                           quoted(f.intact));
    EXPECT_EQ(intact.status, 0);
    EXPECT_TRUE(contains(intact.out, "3 files: 3 OK, 0 damaged, 0 failed\n"));
}

// One file decoded on several threads: frames damaged at its start, middle
// and end are named alike, in text and in JSON, for every thread count; so
// are those of a legacy file and of a file with fewer frames than threads.
TEST(VerifyParallel, OneFileOnManyThreadsReportsAsOnOne) {
    const auto music = [](int32_t blocks) {
        return noxa_fixture::generate_signal(noxa_fixture::Signal::Music, 2, 16, 44100, blocks, 5);
    };
    noxa_fixture::FileOptions options;
    options.blocks_per_frame = 1500;
    // 29700 blocks make 20 frames: 19 full ones and a last one of 1200 blocks.
    noxa_fixture::WrittenFile current = noxa_fixture::write_file(music(20 * 1500 - 300), options);
    ASSERT_TRUE(noxa_ape::stamp_stored_digest(current.bytes));
    // Copied after stamping, so the digest is that of the intact file and no longer matches once
    // frames are damaged.
    noxa_fixture::WrittenFile damaged = current;
    // Each call starts from the bytes the previous one returned, so the damage adds up to the
    // first, a middle and the last frame.
    for (const int32_t frame : {0, 9, 19}) damaged.bytes = noxa_fixture::flip_frame_bytes(damaged, frame);
    noxa_fixture::FileOptions old;
    old.version = 3920;
    // The report below counts three frames: two of 73728 blocks and a last one of 100. No digest
    // is stamped, so its line has no MD5 part.
    const noxa_fixture::WrittenFile legacy = noxa_fixture::write_file(music(2 * 73728 + 100), old);
    const std::vector<std::string> paths = {
        write_temp("verify-threads-intact.ape", current.bytes),
        write_temp("verify-threads-damaged.ape", damaged.bytes),
        write_temp("verify-threads-legacy.ape", noxa_fixture::flip_frame_bytes(legacy, 1)),
    };
    std::string arguments;
    for (const std::string& path : paths) arguments += " " + quoted(path);
    const ToolOutput one = run_noxa_ape("verify -j 1" + arguments);
    EXPECT_EQ(one.status, 1);
    EXPECT_TRUE(contains(one.out, "verify-threads-intact.ape: OK 29700 blocks, MD5 ok\n")) << one.out;
    EXPECT_TRUE(contains(one.out, "verify-threads-damaged.ape: DAMAGED 3 of 20 frames: 0, 9, 19, MD5 mismatch\n"))
        << one.out;
    EXPECT_TRUE(contains(one.out, "verify-threads-legacy.ape: DAMAGED 1 of 3 frames: 1\n")) << one.out;
    const ToolOutput one_json = run_noxa_ape("verify --json -j 1" + arguments);
    // 40 jobs exceed the 20 frames of the newer files, and 8 already exceed the 3 of the legacy
    // one.
    for (const char* jobs : {"-j 2", "-j 3", "-j 8", "-j 40"}) {
        SCOPED_TRACE(jobs);
        for (const std::string& path : paths) {
            // Given a single file, the jobs can only share out its frames; its line must still be
            // one that the single-job run printed.
            const ToolOutput alone = run_noxa_ape(std::string("verify ") + jobs + " " + quoted(path));
            EXPECT_TRUE(contains(one.out, alone.out.substr(0, alone.out.find('\n') + 1))) << alone.out;
        }
        const ToolOutput many = run_noxa_ape(std::string("verify ") + jobs + arguments);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
        // JSON is compared in full as well, so the order of files and of damaged frames must not
        // depend on the job count.
        EXPECT_EQ(run_noxa_ape(std::string("verify --json ") + jobs + arguments).out, one_json.out);
    }
    for (const std::string& path : paths) std::remove(path.c_str());
}

TEST(VerifyParallel, BadJobCountsAreUsageErrors) {
    // Zero, a negative number and text are refused, attached or apart. After a bare -j the next
    // word is the file's path, which is no number either.
    for (const char* jobs : {"-j 0", "-j", "-j x", "-j -2", "-jx"}) {
        SCOPED_TRACE(jobs);
        // The sample itself verifies, so status 2 can only come from the job count.
        const ToolOutput run = run_noxa_ape(std::string("verify ") + jobs + " " + quoted(kSample));
        EXPECT_EQ(run.status, 2);
        // The command line is refused before any file is reported.
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(contains(run.err, "usage: noxa-ape verify")) << run.err;
    }
}

}  // namespace
}  // namespace noxa_tool_test
