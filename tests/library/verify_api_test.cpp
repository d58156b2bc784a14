// Verification through the C interface: every frame and the stored digest,
// on one thread and on several, with the read position left alone.
#include <gtest/gtest.h>

#include <vector>

#include "fixture/damage.h"
#include "library/library_support.h"
#include "verify/stored_digest.h"

namespace noxa_test {
namespace {

// Encodes small files, derives damaged copies from them and checks the verify result's code,
// digest state and frame list for each. The first test stamps a digest and repeats each case with
// one and with four threads, expecting equal results; the second goes through three format
// versions without a digest. The list of damaged frames is reached through a pointer in the
// result, so it is copied into a vector before it is compared.
std::vector<int32_t> frames_of(const noxa_ape_verify_result& result) {
    // Without damaged frames the pointer is null, which reads as an empty list.
    if (result.damaged_frames == nullptr) return {};
    return std::vector<int32_t>(result.damaged_frames, result.damaged_frames + result.damaged_frame_count);
}

TEST(LibraryVerify, FramesAndDigestOnAnyNumberOfThreads) {
    noxa_fixture::WrittenFile file = small_file(3990, 2, 16, 60000);
    // The digest has to be stamped before the two damaged copies are made, or they would have none
    // to mismatch.
    ASSERT_TRUE(noxa_ape::stamp_stored_digest(file.bytes));
    const std::vector<uint8_t> damaged = noxa_fixture::flip_frame_bytes(file, 2, 3);
    std::vector<uint8_t> header_changed = file.bytes;
    // The digest covers the stored header as well as the frames, so this one bit gives a mismatch
    // with no frame to blame.
    header_changed[file.frame_data_offset - 10] ^= 0x01;  // inside the stored WAV header
    const struct {
        const char* name;
        // A reference, so the byte vectors above must outlive the table.
        const std::vector<uint8_t>& bytes;
        int code;
        int md5;
        std::vector<int32_t> frames;
    } cases[] = {
        {"intact", file.bytes, NOXA_APE_OK, NOXA_APE_MD5_MATCH, {}},
        {"a damaged frame", damaged, NOXA_APE_DAMAGED, NOXA_APE_MD5_MISMATCH, {2}},
        {"stored header changed", header_changed, NOXA_APE_DAMAGED, NOXA_APE_MD5_MISMATCH, {}},
    };
    for (const auto& c : cases) {
        for (const int32_t threads : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            Reader reader = open_memory(c.bytes);
            // A position away from the start, so that the tell after verifying shows it was kept.
            ASSERT_EQ(noxa_ape_reader_seek(reader.get(), 777), NOXA_APE_OK);
            noxa_ape_verify_result result{};
            EXPECT_EQ(noxa_ape_reader_verify(reader.get(), threads, &result), c.code);
            EXPECT_EQ(result.md5, c.md5);
            // Blocks of a damaged frame count as checked too.
            EXPECT_EQ(result.blocks_checked, 60000);
            EXPECT_EQ(frames_of(result), c.frames);
            EXPECT_EQ(noxa_ape_reader_tell(reader.get()), 777);
            noxa_ape_info info{};
            ASSERT_EQ(noxa_ape_reader_info(reader.get(), &info), NOXA_APE_OK);
            EXPECT_EQ(info.has_md5, 1);
        }
    }
}

TEST(LibraryVerify, FilesWithoutDigestAndOlderGenerations) {
    for (const int32_t version : {3990, 3800, 3100}) {
        SCOPED_TRACE(version);
        const noxa_fixture::WrittenFile file = small_file(version, 1, 16, 30000);
        const std::vector<uint8_t> damaged = noxa_fixture::flip_frame_bytes(file, 1, 4);
        Reader intact = open_memory(file.bytes);
        Reader broken = open_memory(damaged);
        noxa_ape_verify_result result{};
        EXPECT_EQ(noxa_ape_reader_verify(intact.get(), 2, &result), NOXA_APE_OK);
        EXPECT_EQ(result.md5, NOXA_APE_MD5_ABSENT);
        EXPECT_EQ(result.damaged_frames, nullptr);
        // Reuses the struct filled by the intact file, so the call must overwrite what was there.
        EXPECT_EQ(noxa_ape_reader_verify(broken.get(), 2, &result), NOXA_APE_DAMAGED);
        EXPECT_EQ(frames_of(result), std::vector<int32_t>{1});
    }
}

}  // namespace
}  // namespace noxa_test
