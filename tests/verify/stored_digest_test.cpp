// The whole-file digest: it matches on every undamaged real file that stores
// one, fails on the cut and stripped ones, and notices one changed byte in any
// of the parts it covers.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "container/file_info.h"
#include "container/file_info_record.h"
#include "container/memory_source.h"
#include "support/corpus.h"
#include "verify/stored_digest.h"

namespace noxa_ape {
namespace {

struct Opened {
    std::unique_ptr<noxa_ape::MemorySource> source;
    std::unique_ptr<noxa_ape::FileInfo> info;
};

// Null info when the headers do not parse.
Opened open_bytes(std::vector<uint8_t> bytes) {
    Opened opened;
    opened.source = std::make_unique<noxa_ape::MemorySource>(std::move(bytes));
    int32_t error = 0;
    opened.info = std::make_unique<noxa_ape::FileInfo>(error, opened.source.get());
    if (error != 0) opened.info.reset();
    return opened;
}

DigestCheck check_bytes(std::vector<uint8_t> bytes) {
    Opened opened = open_bytes(std::move(bytes));
    if (!opened.info) return DigestCheck{};
    return check_stored_digest(opened.source.get(), opened.info->record());
}

TEST(StoredDigest, CorpusFilesMatchUnlessDamaged) {
    NOXA_REQUIRE_CORPUS();
    // Cut or stripped audio, a prefix of a longer file, and a header that
    // lost its frames: their descriptors still give the original lengths.
    const std::map<std::string, DigestState> damaged = {
        {"last-frame-cut.ape", DigestState::kMismatch},   {"audio-stripped.ape", DigestState::kMismatch},
        {"level1000-prefix.ape", DigestState::kMismatch}, {"frames-missing.ape", DigestState::kMismatch},
        {"fuzzed-longloop.ape", DigestState::kMismatch},
    };
    int matched = 0;
    for (const noxa_test::ManifestRow& row : noxa_test::corpus_manifest()) {
        const std::string name = row.at("file");
        SCOPED_TRACE(name);
        Opened opened = open_bytes(noxa_test::read_file(noxa_test::corpus_path(name)));
        if (!opened.info) continue;
        const DigestCheck check = check_stored_digest(opened.source.get(), opened.info->record());
        DigestState expected = DigestState::kAbsent;
        if (opened.info->record().version >= 3980) {
            expected = damaged.count(name) ? damaged.at(name) : DigestState::kMatch;
        }
        EXPECT_EQ(digest_state_name(check.state), std::string(digest_state_name(expected)));
        matched += check.state == DigestState::kMatch;
    }
    EXPECT_GE(matched, 15);
}

// One byte changed in each covered part: the stored WAV header, a byte of
// frame data, the terminating bytes, the header and the seek table.
TEST(StoredDigest, OneChangedByteInAnyCoveredPartIsAMismatch) {
    NOXA_REQUIRE_CORPUS();
    for (const char* name : {"stored-wav-header-768.ape", "terminating-290.ape", "mono-terminating-5826.ape"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> original = noxa_test::read_file(noxa_test::corpus_path(name));
        Opened opened = open_bytes(original);
        ASSERT_TRUE(opened.info);
        const noxa_ape::Descriptor& d = *opened.info->record().descriptor;
        ASSERT_EQ(check_stored_digest(opened.source.get(), opened.info->record()).state, DigestState::kMatch);
        const size_t header_at = d.descriptor_bytes;
        const size_t table_at = header_at + d.header_bytes;
        const size_t wav_at = table_at + d.seek_table_bytes;
        const size_t frames_at = wav_at + d.stored_header_bytes;
        const size_t terminating_at = frames_at + d.frame_data_bytes;
        const std::pair<const char*, size_t> places[] = {
            {"stored WAV header", wav_at + d.stored_header_bytes / 2},
            {"frame data", frames_at + d.frame_data_bytes / 2},
            {"terminating bytes", terminating_at + d.terminating_bytes - 1},
            {"header", header_at + 22},  // in the sample rate
            {"seek table", wav_at - 1},
        };
        for (const auto& [part, at] : places) {
            std::vector<uint8_t> bytes = original;
            ASSERT_LT(at, bytes.size()) << part;
            bytes[at] ^= 0x01;
            const DigestCheck check = check_bytes(bytes);
            EXPECT_EQ(check.state, DigestState::kMismatch) << part;
            EXPECT_FALSE(check.truncated) << part;
        }
        // The digest itself changed is a mismatch too.
        std::vector<uint8_t> bytes = original;
        bytes[36] ^= 0x80;
        EXPECT_EQ(check_bytes(bytes).state, DigestState::kMismatch);
    }
}

TEST(StoredDigest, TheSameFileBehindAnId3v2TagMatches) {
    NOXA_REQUIRE_CORPUS();
    const DigestCheck plain = check_bytes(noxa_test::read_file(noxa_test::corpus_path("mac-399.ape")));
    const DigestCheck tagged = check_bytes(noxa_test::read_file(noxa_test::corpus_path("mac-399-id3v2.ape")));
    EXPECT_EQ(plain.state, DigestState::kMatch);
    EXPECT_EQ(tagged.state, DigestState::kMatch);
    EXPECT_EQ(to_hex(plain.computed), to_hex(tagged.computed));
}

TEST(StoredDigest, FileShorterThanItsDescriptorSays) {
    NOXA_REQUIRE_CORPUS();
    std::vector<uint8_t> bytes = noxa_test::read_file(noxa_test::corpus_path("mac-399.ape"));
    bytes.resize(bytes.size() - 1);
    const DigestCheck check = check_bytes(bytes);
    EXPECT_EQ(check.state, DigestState::kMismatch);
    EXPECT_TRUE(check.truncated);
}

// The fixture writer leaves the digest zero, as writers without one do.
TEST(StoredDigest, BlankDigestIsAbsent) {
    const DigestCheck check = check_bytes(noxa_test::read_file(std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape"));
    EXPECT_EQ(check.state, DigestState::kAbsent);
}

}  // namespace
}  // namespace noxa_ape
