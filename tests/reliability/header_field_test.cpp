// Header fields overwritten with 0, 1, their largest value, a negative value
// and their neighbours: every length, count and format field of both layouts.
#include <gtest/gtest.h>

#include <set>

#include "fixture/damage.h"
#include "fixture/header_writer.h"
#include "reliability/damaged_decode.h"

namespace reliability_test {
namespace {

using noxa_fixture::HeaderField;
using noxa_fixture::WrittenFile;

struct FieldCase {
    HeaderField field;
    const char* name;
};

const FieldCase kFields[] = {
    {HeaderField::TotalFrames, "total frames"},
    {HeaderField::BlocksPerFrame, "blocks per frame"},
    {HeaderField::FinalFrameBlocks, "final frame blocks"},
    {HeaderField::Channels, "channels"},
    {HeaderField::BitsPerSample, "bits per sample"},
    {HeaderField::SampleRate, "sample rate"},
    {HeaderField::SeekTableBytes, "seek table bytes"},
    {HeaderField::WavHeaderBytes, "stored header bytes"},
    {HeaderField::TerminatingBytes, "terminating bytes"},
    {HeaderField::FrameDataBytes, "frame data bytes"},
    {HeaderField::DescriptorBytes, "descriptor bytes"},
    {HeaderField::HeaderBytes, "header bytes"},
    {HeaderField::FormatFlags, "format flags"},
    {HeaderField::CompressionLevel, "compression level"},
    {HeaderField::Version, "version"},
};

uint32_t read_field(const std::vector<uint8_t>& bytes, const noxa_fixture::FieldLocation& at) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < at.width; ++i) value |= uint32_t(bytes[at.offset + i]) << (8 * i);
    return value;
}

// 0, 1, the largest value, the most negative one, -2, and the values around
// the original one (its half and double too).
std::set<uint32_t> values_for(uint32_t original, uint32_t width) {
    const uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u;
    const uint32_t sign = 1u << (8 * width - 1);
    std::set<uint32_t> values = {0u,
                                 1u,
                                 mask,
                                 sign,
                                 mask - 1u,
                                 sign - 1u,
                                 (original - 1u) & mask,
                                 (original + 1u) & mask,
                                 original / 2,
                                 (original * 2u) & mask};
    values.erase(original);
    return values;
}

class OverwrittenField : public ::testing::TestWithParam<Band> {};

TEST_P(OverwrittenField, EndsInAnErrorSilenceOrAShortStream) {
    const WrittenFile& file = band_file(GetParam());
    int tried = 0;
    for (const FieldCase& field : kFields) {
        noxa_fixture::FieldLocation at;
        try {
            at = noxa_fixture::locate_field(file, field.field);
        } catch (const noxa_fixture::FixtureError&) {
            continue;  // not a field of this layout
        }
        const uint32_t original = read_field(file.bytes, at);
        for (uint32_t value : values_for(original, at.width)) {
            SCOPED_TRACE(std::string(field.name) + " = " + std::to_string(value) + " (was " + std::to_string(original) +
                         ")");
            decode_and_check(noxa_fixture::overwrite_field(file, field.field, value), file);
            ++tried;
        }
    }
    // Both layouts have at least the shared fields.
    EXPECT_GE(tried, 60);
}

// The length fields of the descriptor and of the old layout's header lead
// the parser over the file; the same damage through a source of unknown
// size takes the paths that gather tables as they arrive.
TEST_P(OverwrittenField, LengthFieldsWithTheSizeUnknown) {
    const WrittenFile& file = band_file(GetParam());
    for (HeaderField field : {HeaderField::SeekTableBytes, HeaderField::WavHeaderBytes, HeaderField::DescriptorBytes,
                              HeaderField::HeaderBytes, HeaderField::TotalFrames, HeaderField::TerminatingBytes}) {
        noxa_fixture::FieldLocation at;
        try {
            at = noxa_fixture::locate_field(file, field);
        } catch (const noxa_fixture::FixtureError&) {
            continue;
        }
        const uint32_t original = read_field(file.bytes, at);
        for (uint32_t value : values_for(original, at.width)) {
            SCOPED_TRACE("field at " + std::to_string(at.offset) + " = " + std::to_string(value));
            decode_and_check(noxa_fixture::overwrite_field(file, field, value), file, DecodeOptions{true});
        }
    }
}

// Shortened seek tables: the frames behind the last entry have no offset.
TEST_P(OverwrittenField, SeekTableCutShort) {
    const WrittenFile& file = band_file(GetParam());
    for (uint32_t entries = 0; entries < uint32_t(file.total_frames()); ++entries) {
        std::vector<uint8_t> bytes;
        try {
            bytes = noxa_fixture::cut_seek_table(file, entries);
        } catch (const noxa_fixture::FixtureError&) {
            return;  // an old layout without the entry-count word
        }
        SCOPED_TRACE(std::to_string(entries) + " seek entries");
        const Outcome outcome = decode_and_check(bytes, file);
        EXPECT_FALSE(outcome.stopped_by_cap);
    }
}

// Frame lengths up to what the decoders accept: the frame decoder sizes its
// ring from them (up to its 64 MB limit, refusing more), the legacy decoder
// refuses anything beyond its largest layout. Only the buffers are set up
// (a seek to the start decodes nothing); the peak must follow the length.
TEST(LongFrames, BuffersFollowTheFrameLengthUpToTheDecodersLimits) {
    const WrittenFile& file = band_file(bands()[0]);
    int64_t previous_peak = 0;
    for (uint32_t blocks : {1u << 16, 1u << 20, 1u << 22, (1u << 24) - 4096, 1u << 24, 1u << 28}) {
        SCOPED_TRACE(std::to_string(blocks) + " blocks per frame");
        const Outcome outcome = decode_and_check(
            noxa_fixture::overwrite_field(file, HeaderField::BlocksPerFrame, blocks), file);
        ASSERT_TRUE(outcome.opened);
        const int64_t ring = (int64_t(blocks) + 4096) * file.pcm.block_align();
        if (ring < (int64_t{60} << 20)) {
            EXPECT_GE(outcome.peak_bytes, ring) << "the ring was not set up";
            EXPECT_GE(outcome.peak_bytes, previous_peak);
            previous_peak = outcome.peak_bytes;
        } else if (ring > (int64_t{64} << 20)) {
            EXPECT_LT(outcome.peak_bytes, int64_t{1} << 20) << "a ring beyond the limit was allocated";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBand, OverwrittenField, ::testing::ValuesIn(bands()),
                         [](const auto& info) { return band_name(info.param); });

}  // namespace
}  // namespace reliability_test
