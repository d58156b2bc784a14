// Real files made by other encoders: each must parse with its manifest's
// header values; the hostile ones must be refused or parsed without fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "container/file_info.h"
#include "container/file_source.h"
#include "container/info_key.h"
#include "container/memory_source.h"
#include "container/wave_format.h"
#include "support/corpus.h"

namespace {

using namespace noxa_ape;
using noxa_test::manifest_int;
using noxa_test::ManifestRow;

// Headers whose values are garbage by nature, or whose tables the file
// cannot hold (the first 8 KB of a file whose seek table alone is 58 KB).
const std::set<std::string> kHostile = {"empty.ape", "fuzzed-longloop.ape", "fuzzed-zerodiv.ape",
                                        "version-field-patched.ape", "mono-level3000-first-8k.ape"};

struct Column {
    const char* name;
    int32_t key;
};
const Column kColumns[] = {
    {"version", FileVersion},
    {"compression_level", CompressionLevel},
    {"channels", Channels},
    {"bits_per_sample", BitsPerSample},
    {"sample_rate", SampleRate},
    {"total_frames", TotalFrames},
    {"blocks_per_frame", BlocksPerFrame},
    {"last_frame_blocks", LastFrameBlocks},
    {"total_blocks", TotalBlocks},
    {"terminating_bytes", TerminatingBytes},
    {"size", CompressedBytes},
};

// Asks every key, including frame keys around and beyond the file's frames:
// the answers of a hostile file are meaningless, but asking must be safe.
void probe_every_key(FileInfo& info) {
    int64_t frames = info.get_info(TotalFrames);
    // The cap adds probes near frame 64 to those around the claimed count: with 1000 frames the
    // loop asks for -1, 0, 63, 64, 1000, 1001 and INT32_MAX.
    int64_t last = frames < 0 ? 0 : std::min<int64_t>(frames, 64);
    for (int32_t key = 999; key <= 1031; ++key) {
        // These two take the address of a caller's buffer as first parameter, so a frame number
        // would be used as a pointer; they are asked below with real buffers.
        if (key == CopyWavHeader || key == PcmFormat) continue;
        for (int64_t frame : {int64_t{-1}, int64_t{0}, last - 1, last, frames, frames + 1, int64_t{INT32_MAX}}) {
            info.get_info(key, frame);
        }
    }
    uint8_t header[1024];
    info.get_info(CopyWavHeader, address_parameter(header), sizeof header);
    WaveFormat format;
    info.get_info(PcmFormat, address_parameter(&format));
}

TEST(Corpus, EveryFileParsesWithItsManifestValues) {
    NOXA_REQUIRE_CORPUS();
    auto rows = noxa_test::corpus_manifest();
    ASSERT_FALSE(rows.empty());
    for (const ManifestRow& row : rows) {
        const std::string name = row.at("file");
        auto bytes = noxa_test::read_file(noxa_test::corpus_path(name));
        // Checks the corpus against its manifest first, so that a changed file is not mistaken for
        // a parser failure.
        ASSERT_EQ(static_cast<int64_t>(bytes.size()), manifest_int(row, "size")) << name;
        MemorySource source(bytes);
        // Neither of the results accepted below, so a constructor that leaves error unset fails
        // the checks.
        int32_t error = -7;
        FileInfo info(error, &source);
        // No header value is compared for these: refusal with 1002 and a successful parse both
        // pass, and only a parsed file is probed.
        if (kHostile.count(name)) {
            EXPECT_TRUE(error == 0 || error == 1002) << name;
            if (error == 0) probe_every_key(info);
            continue;
        }
        ASSERT_EQ(error, 0) << name;
        for (const Column& column : kColumns) {
            EXPECT_EQ(info.get_info(column.key), manifest_int(row, column.name)) << name << " " << column.name;
        }
        EXPECT_EQ(info.record().stream_offset, manifest_int(row, "stream_offset")) << name;

        const FileInfoRecord& r = info.record();
        // Without frames or seek entries FrameByteOffset answers 0 instead of a position, and the
        // old layout has no descriptor to add up.
        if (r.descriptor && r.total_frames > 0 && r.seek_entries > 0) {
            // Frame 0 starts right behind the tables the descriptor lists.
            const Descriptor& d = *r.descriptor;
            // Widening the first term makes the whole sum 64-bit, so large descriptor fields
            // cannot wrap it.
            int64_t behind_tables = int64_t{r.stream_offset} + d.descriptor_bytes + d.header_bytes +
                                    d.seek_table_bytes + d.stored_header_bytes;
            EXPECT_EQ(info.get_info(FrameByteOffset, 0), behind_tables) << name;
        }
        int32_t last = r.total_frames - 1;
        // A last frame behind the end of the seek table has no start, and FrameBytes would answer
        // -1.
        if (last >= 0 && last < r.seek_entries) {
            // There is no next entry to subtract from, so the last frame's length is what lies
            // between its start and the terminating data.
            EXPECT_EQ(info.get_info(FrameBytes, last),
                      static_cast<int64_t>(bytes.size()) - r.terminating_bytes - info.get_info(FrameByteOffset, last))
                << name;
        }
        probe_every_key(info);
    }
}

TEST(Corpus, SourcesWithoutSizeGiveTheSameHeaders) {
    NOXA_REQUIRE_CORPUS();
    for (const ManifestRow& row : noxa_test::corpus_manifest()) {
        const std::string name = row.at("file");
        auto bytes = noxa_test::read_file(noxa_test::corpus_path(name));
        MemorySource source(bytes);
        // size() now answers 0. CompressedBytes follows it to 0, while the block total and the
        // stream offset come from the bytes read and must not change.
        source.hide_size(true);
        int32_t error = -7;
        FileInfo info(error, &source);
        if (kHostile.count(name)) {
            EXPECT_TRUE(error == 0 || error == 1002) << name;
            if (error == 0) probe_every_key(info);
            continue;
        }
        ASSERT_EQ(error, 0) << name;
        EXPECT_EQ(info.get_info(CompressedBytes), 0) << name;
        EXPECT_EQ(info.get_info(TotalBlocks), manifest_int(row, "total_blocks")) << name;
        EXPECT_EQ(info.record().stream_offset, manifest_int(row, "stream_offset")) << name;
    }
}

// Cut and patched copies of the real headers stand in for a fuzzer: every
// variant must be refused or answer every key without fault.
TEST(Corpus, CutAndPatchedHeadersNeverFault) {
    NOXA_REQUIRE_CORPUS();
    for (const char* name :
         {"mac-399-id3v2.ape", "version-3940.ape", "stored-wav-header-768.ape", "mac-390-header-only.ape"}) {
        auto bytes = noxa_test::read_file(noxa_test::corpus_path(name));
        ASSERT_FALSE(bytes.empty()) << name;
        size_t magic = 0;
        // Finds where the header starts, since other data such as a tag may come before the magic;
        // the ranges below are measured from here.
        while (magic + 4 <= bytes.size() && std::string(bytes.begin() + magic, bytes.begin() + magic + 4) != "MAC ")
            ++magic;
        int parsed = 0;
        for (bool hide_size : {false, true}) {
            // Cuts run from an empty file to just under 200 bytes past the start of the magic.
            // Steps of 3 make them fall inside fields as well as between them.
            for (size_t cut = 0; cut < std::min<size_t>(bytes.size(), magic + 200); cut += 3) {
                MemorySource source(bytes.data(), cut);
                source.hide_size(hide_size);
                int32_t error = -7;
                FileInfo info(error, &source);
                ASSERT_TRUE(error == 0 || error == 1002) << name << " cut " << cut;
                if (error == 0) {
                    probe_every_key(info);
                    ++parsed;
                }
            }
            // Covers 96 bytes from the magic on, each set to zero, to the top bit alone and to all
            // ones: up to 288 variants for each setting of hide_size.
            for (size_t at = magic; at < std::min<size_t>(bytes.size(), magic + 96); ++at) {
                for (uint8_t value : {uint8_t{0x00}, uint8_t{0x80}, uint8_t{0xFF}}) {
                    // A fresh copy each time keeps the damage to a single byte.
                    auto patched = bytes;
                    patched[at] = value;
                    MemorySource source(patched);
                    source.hide_size(hide_size);
                    int32_t error = -7;
                    FileInfo info(error, &source);
                    ASSERT_TRUE(error == 0 || error == 1002) << name << " byte " << at;
                    if (error == 0) {
                        probe_every_key(info);
                        ++parsed;
                    }
                }
            }
        }
        // If every variant were refused, the probes would never run and the loops above would show
        // nothing about the answers.
        EXPECT_GT(parsed, 0) << name;
    }
}

TEST(Corpus, FileSourceReadsLikeMemory) {
    NOXA_REQUIRE_CORPUS();
    const std::string path = noxa_test::corpus_path("mac-399-id3v2.ape");
    auto file = FileSource::open(path);
    ASSERT_TRUE(file);
    // Each FileInfo gets a source of its own, because a source keeps a read position.
    MemorySource memory(noxa_test::read_file(path));
    int32_t file_error = -7, memory_error = -7;
    FileInfo from_file(file_error, file.get());
    FileInfo from_memory(memory_error, &memory);
    ASSERT_EQ(file_error, 0);
    ASSERT_EQ(memory_error, 0);
    for (int32_t key = FileVersion; key <= PcmBitrate; ++key) {
        EXPECT_EQ(from_file.get_info(key), from_memory.get_info(key)) << key;
    }
    // A frame the file lacks answers -1 on both sides, so the comparison does not depend on the
    // file having three frames.
    for (int32_t frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(from_file.get_info(FrameBytes, frame), from_memory.get_info(FrameBytes, frame));
    }
}

}  // namespace
