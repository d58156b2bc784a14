// The public writer through its C interface: every format in every layout
// reads back as written; the stored header, terminating bytes and tag come
// back; the bytes are the core encoder's for any thread count, length
// announced or not, and the same for a path as for callbacks; floats and
// out-of-range values follow the documented rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fixture/signals.h"
#include "library/library_support.h"
#include "library/writer_support.h"
#include "support/corpus.h"

namespace noxa_test {
namespace {

using noxa_fixture::Pcm;
using noxa_fixture::Signal;

struct Format {
    int32_t channels;
    int32_t bits;
};
constexpr Format kFormats[] = {{1, 8}, {2, 8}, {1, 16}, {2, 16}, {1, 24}, {2, 24}};
constexpr int kLayouts[] = {NOXA_APE_PCM_PACKED, NOXA_APE_PCM_INT32, NOXA_APE_PCM_FLOAT32};

Pcm signal(Signal kind, const Format& format, int32_t blocks) {
    return noxa_fixture::generate_signal(kind, format.channels, format.bits, 44100, blocks, 11);
}

TEST(LibraryWriterRoundTrip, EveryFormatInEveryLayoutReadsBackAsWritten) {
    for (const Format& format : kFormats) {
        // The extremes: the ends of the range are where a conversion slips.
        const Pcm pcm = signal(Signal::Extremes, format, 5000);
        for (const int layout : kLayouts) {
            SCOPED_TRACE(testing::Message()
                         << format.channels << " channels, " << format.bits << " bits, layout " << layout);
            WriteJob job;
            job.layout = layout;
            const std::vector<uint8_t> file = written_through_callbacks(pcm, job);
            Reader reader = open_memory(file);
            ASSERT_NE(reader, nullptr);
            noxa_ape_info info{};
            ASSERT_EQ(noxa_ape_reader_info(reader.get(), &info), NOXA_APE_OK);
            EXPECT_EQ(info.version, 3990);
            EXPECT_EQ(info.compression_level, 1000);
            EXPECT_EQ(info.sample_rate, 44100);
            EXPECT_EQ(info.channels, format.channels);
            EXPECT_EQ(info.bits_per_sample, format.bits);
            EXPECT_EQ(info.total_blocks, pcm.blocks());
            EXPECT_EQ(info.has_md5, 1);
            EXPECT_EQ(read_to_end(reader.get(), NOXA_APE_PCM_PACKED).bytes, pcm.bytes);
            ASSERT_EQ(noxa_ape_reader_seek(reader.get(), 0), NOXA_APE_OK);
            EXPECT_EQ(read_to_end(reader.get(), layout).bytes, pcm_in_layout(pcm, layout));
            noxa_ape_verify_result verdict{};
            EXPECT_EQ(noxa_ape_reader_verify(reader.get(), 1, &verdict), NOXA_APE_OK);
            EXPECT_EQ(verdict.md5, NOXA_APE_MD5_MATCH);
        }
    }
}

TEST(LibraryWriterRoundTrip, StoredHeaderTerminatingBytesAndTagComeBack) {
    const Pcm pcm = signal(Signal::Music, {2, 16}, 20000);
    Tags tags(noxa_ape_tags_create());
    const uint8_t cover[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 0xFF};
    ASSERT_EQ(noxa_ape_tags_set(tags.get(), "Title", NOXA_APE_ITEM_TEXT, "Written", 7), NOXA_APE_OK);
    ASSERT_EQ(noxa_ape_tags_set(tags.get(), "Cover Art (Front)", NOXA_APE_ITEM_BINARY, cover, sizeof cover),
              NOXA_APE_OK);
    WriteJob job;
    job.wav_header = noxa_fixture::wav_header(2, 16, 44100, static_cast<uint32_t>(pcm.bytes.size()), 6);
    job.terminating = {'L', 'I', 'S', 'T', 0, 0};
    job.tags = tags.get();
    const std::vector<uint8_t> file = written_through_callbacks(pcm, job);
    // The writer took a copy: changing the set afterwards changes nothing.
    ASSERT_EQ(noxa_ape_tags_remove(tags.get(), "Title"), NOXA_APE_OK);

    Reader reader = open_memory(file);
    ASSERT_NE(reader, nullptr);
    const uint8_t* header = nullptr;
    uint32_t header_bytes = 0;
    ASSERT_EQ(noxa_ape_reader_wav_header(reader.get(), &header, &header_bytes), NOXA_APE_OK);
    EXPECT_EQ(std::vector<uint8_t>(header, header + header_bytes), job.wav_header);
    std::vector<uint8_t> terminating(16);
    uint32_t copied = 0;
    ASSERT_EQ(noxa_ape_reader_terminating_bytes(reader.get(), 0, terminating.data(), 16, &copied), NOXA_APE_OK);
    terminating.resize(copied);
    EXPECT_EQ(terminating, job.terminating);
    EXPECT_EQ(noxa_ape_reader_tag_state(reader.get()), NOXA_APE_TAG_APEV2);
    const noxa_ape_tags* read = noxa_ape_reader_tags(reader.get());
    ASSERT_EQ(noxa_ape_tags_count(read), 2u);
    noxa_ape_tag_item item{};
    ASSERT_EQ(noxa_ape_tags_find(read, "title", &item), NOXA_APE_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(item.value), "Written");
    ASSERT_EQ(noxa_ape_tags_find(read, "Cover Art (Front)", &item), NOXA_APE_OK);
    EXPECT_EQ(item.kind, NOXA_APE_ITEM_BINARY);
    EXPECT_EQ(std::vector<uint8_t>(item.value, item.value + item.value_bytes),
              std::vector<uint8_t>(cover, cover + sizeof cover));
    noxa_ape_verify_result verdict{};
    EXPECT_EQ(noxa_ape_reader_verify(reader.get(), 1, &verdict), NOXA_APE_OK);
    EXPECT_EQ(verdict.md5, NOXA_APE_MD5_MATCH);
}

// The library adds nothing of its own to the bytes: they are the core
// encoder's, whatever the threads, the length's announcement and the layout.
TEST(LibraryWriterRoundTrip, BytesAreTheCoreEncodersForAnyThreadsAndLength) {
    struct Case {
        int32_t level;
        int32_t threads;
        bool announce;
        int layout;
        int32_t blocks;
    };
    // Two frames and a part at the faster levels, so that several threads
    // each take frames; the slower levels on one short frame.
    const Case cases[] = {
        {1000, 1, true, NOXA_APE_PCM_PACKED, 150000},   {1000, 3, true, NOXA_APE_PCM_INT32, 150000},
        {2000, 4, false, NOXA_APE_PCM_FLOAT32, 150000}, {3000, 2, true, NOXA_APE_PCM_PACKED, 6000},
        {4000, 2, false, NOXA_APE_PCM_PACKED, 6000},    {5000, 1, true, NOXA_APE_PCM_INT32, 6000},
    };
    Tags tags(noxa_ape_tags_create());
    ASSERT_EQ(noxa_ape_tags_set(tags.get(), "Artist", NOXA_APE_ITEM_TEXT, "Someone", 7), NOXA_APE_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << c.threads << " threads, announced "
                                        << c.announce << ", layout " << c.layout);
        const Pcm pcm = signal(Signal::Music, {2, 16}, c.blocks);
        WriteJob job;
        job.level = c.level;
        job.threads = c.threads;
        job.announce = c.announce;
        job.layout = c.layout;
        job.piece = 40000;
        job.terminating = {1, 2, 3};
        job.tags = tags.get();
        const std::vector<uint8_t> file = written_through_callbacks(pcm, job);
        EXPECT_EQ(file, written_by_core(pcm, job));
    }
}

TEST(LibraryWriterRoundTrip, UnknownLengthReservesTheSeekTable) {
    const Pcm pcm = signal(Signal::Music, {2, 16}, 80000);
    WriteJob job;
    const std::vector<uint8_t> announced = written_through_callbacks(pcm, job);
    job.announce = false;
    const std::vector<uint8_t> unknown = written_through_callbacks(pcm, job);
    // Room for 2 GiB of PCM in frames of 73,728 blocks of 4 bytes, against
    // the two frames written.
    const size_t reserved = ((size_t{1} << 31) / 4 + 73727) / 73728;
    EXPECT_EQ(unknown.size(), announced.size() + 4 * (reserved - 2));
    const noxa_ape_info info = info_of(unknown);
    EXPECT_EQ(info.total_blocks, pcm.blocks());
    EXPECT_EQ(info.total_frames, 2);
    Reader reader = open_memory(unknown);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(read_to_end(reader.get(), NOXA_APE_PCM_PACKED).bytes, pcm.bytes);
}

TEST(LibraryWriterRoundTrip, PathAndCallbacksGiveTheSameBytes) {
    const Pcm pcm = signal(Signal::Music, {1, 24}, 20000);
    WriteJob job;
    job.wav_header = noxa_fixture::wav_header(1, 24, 44100, static_cast<uint32_t>(pcm.bytes.size()), 0);
    // Callbacks that take seven bytes at a time: the writer comes back for
    // the rest.
    MemoryOutput output;
    output.step = 7;
    const std::vector<uint8_t> through_callbacks = written_through_callbacks(pcm, job, &output);
    EXPECT_EQ(output.seeks, 1);

    ScratchFolder folder;
    Writer writer = configured_writer(pcm, job);
    ASSERT_EQ(noxa_ape_writer_open_path(writer.get(), folder.path("out.ape").c_str(), 0), NOXA_APE_OK);
    ASSERT_EQ(write_and_finish(writer.get(), pcm, job), NOXA_APE_OK);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.ape"});
    EXPECT_EQ(read_file(folder.path("out.ape")), through_callbacks);
    EXPECT_EQ(through_callbacks, written_by_core(pcm, job));
}

// value / 2^(bits - 1) in, the sample out: rounded to the nearest, halves
// away from zero, clamped to the range.
TEST(LibraryWriterRoundTrip, FloatsAreScaledRoundedAndClamped) {
    struct Case {
        int32_t bits;
        float in;
        int32_t value;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {16, 0.0f, 0},          {16, 1.0f, 32767},       {16, -1.0f, -32768},
        {16, 2.5f, 32767},      {16, -infinity, -32768}, {16, infinity, 32767},
        {16, 0.5f / 32768, 1},  {16, -0.5f / 32768, -1}, {16, 0.49999997f / 32768, 0},
        {16, 1.5f / 32768, 2},  {16, -2.5f / 32768, -3}, {8, 0.0f, 0},
        {8, -1.0f, -128},       {8, 0.99f, 127},         {24, 1.0f, 8388607},
        {24, -0.75f, -6291456}, {24, 1.0e-7f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.in);
        Pcm pcm = noxa_fixture::make_pcm(1, c.bits, 8000, 1);
        noxa_ape_writer* created = nullptr;
        ASSERT_EQ(noxa_ape_writer_create(8000, 1, c.bits, 1000, 1, &created), NOXA_APE_OK);
        Writer writer(created);
        MemoryOutput output;
        ASSERT_EQ(noxa_ape_writer_open_io(writer.get(), &kMemoryOutputIo, &output), NOXA_APE_OK);
        ASSERT_EQ(noxa_ape_writer_write(writer.get(), &c.in, 1, NOXA_APE_PCM_FLOAT32), NOXA_APE_OK);
        ASSERT_EQ(noxa_ape_writer_finish(writer.get()), NOXA_APE_OK);
        Reader reader = open_memory(output.bytes);
        ASSERT_NE(reader, nullptr);
        int32_t value = 0;
        uint32_t got = 0;
        ASSERT_EQ(noxa_ape_reader_read(reader.get(), &value, 1, NOXA_APE_PCM_INT32, &got), NOXA_APE_OK);
        ASSERT_EQ(got, 1u);
        EXPECT_EQ(value, c.value);
    }
}

// A value beyond the format (or a NaN) refuses the whole write, and the
// writer goes on: the file holds the blocks of the writes that passed.
TEST(LibraryWriterRoundTrip, ValuesBeyondTheFormatRefuseTheWholeWrite) {
    struct Case {
        int32_t bits;
        int layout;
        int32_t value;  // the int32 layout's bad value; floats are NaN
    };
    const Case cases[] = {
        {8, NOXA_APE_PCM_INT32, 128},        {8, NOXA_APE_PCM_INT32, -129},       {16, NOXA_APE_PCM_INT32, 32768},
        {16, NOXA_APE_PCM_INT32, -32769},    {24, NOXA_APE_PCM_INT32, 8388608},   {24, NOXA_APE_PCM_INT32, -8388609},
        {24, NOXA_APE_PCM_INT32, INT32_MIN}, {16, NOXA_APE_PCM_INT32, INT32_MAX}, {8, NOXA_APE_PCM_FLOAT32, 0},
        {24, NOXA_APE_PCM_FLOAT32, 0},
    };
    const int32_t good_ints[4] = {1, -1, 2, -2};
    const float good_floats[4] = {0.5f, -0.5f, 0.25f, -0.25f};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, layout " << c.layout << ", " << c.value);
        noxa_ape_writer* created = nullptr;
        ASSERT_EQ(noxa_ape_writer_create(8000, 2, c.bits, 1000, 1, &created), NOXA_APE_OK);
        Writer writer(created);
        MemoryOutput output;
        ASSERT_EQ(noxa_ape_writer_open_io(writer.get(), &kMemoryOutputIo, &output), NOXA_APE_OK);
        const bool ints = c.layout == NOXA_APE_PCM_INT32;
        const void* good = ints ? static_cast<const void*>(good_ints) : good_floats;
        ASSERT_EQ(noxa_ape_writer_write(writer.get(), good, 2, c.layout), NOXA_APE_OK);
        // The bad sample is the last of several blocks: none of them may go in.
        const int32_t bad_ints[6] = {3, 3, 4, 4, 5, c.value};
        const float bad_floats[6] = {0.1f, 0.1f, 0.2f, 0.2f, 0.3f, std::numeric_limits<float>::quiet_NaN()};
        const void* bad = ints ? static_cast<const void*>(bad_ints) : bad_floats;
        EXPECT_EQ(noxa_ape_writer_write(writer.get(), bad, 3, c.layout), NOXA_APE_ERROR_SAMPLE);
        EXPECT_EQ(noxa_ape_writer_blocks_written(writer.get()), 2);
        ASSERT_EQ(noxa_ape_writer_write(writer.get(), good, 2, c.layout), NOXA_APE_OK);
        ASSERT_EQ(noxa_ape_writer_finish(writer.get()), NOXA_APE_OK);
        Reader reader = open_memory(output.bytes);
        ASSERT_NE(reader, nullptr);
        std::vector<uint8_t> expected(32);
        std::memcpy(expected.data(), good, 16);
        std::memcpy(expected.data() + 16, good, 16);
        EXPECT_EQ(read_to_end(reader.get(), c.layout).bytes, expected);
    }
}

}  // namespace
}  // namespace noxa_test
