// The WAV input of the encoder: every layout it takes gives back, as stored
// header, PCM and terminating data, the file it was read from (so that
// decoding restores the file), and every layout it cannot take is refused
// with a message that says why, before any of it is handed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "container/little_endian.h"
#include "container/memory_source.h"
#include "input/wav_input.h"
#include "pcm_input_drain.h"
#include "wav_header.h"
#include "wave_file_builder.h"

namespace {

using noxa_tool_test::WaveFile;

// Copies the string's full length, so zeros inside it are kept and no terminating zero is added.
std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Opens the file image from memory; the returned input takes over the source. fail_from goes to
// the source as the offset from which its reads fail, and the default of -1 leaves them all
// working. On refusal the result is null and error holds the message the tests look into.
std::unique_ptr<noxa_tool::PcmInput> open_bytes(const std::vector<uint8_t>& file, std::string* error,
                                                int64_t fail_from = -1) {
    auto source = std::make_unique<noxa_ape::MemorySource>(file);
    source->fail_reads_from(fail_from);
    return noxa_tool::open_wav_input(std::move(source), error);
}

// Sets only channels and sample width. Rate, block count, chunks and flags keep the builder's
// defaults, which the tests then change one at a time; 16-bit stereo comes out as 4000 bytes of
// audio.
WaveFile shape(int32_t channels, int32_t bits) {
    WaveFile w;
    w.channels = channels;
    w.bits = bits;
    return w;
}

// Each layout is built, opened, checked against the values it was built from, then drained. The
// stored header, the PCM and the terminating data joined in that order must equal the file byte
// for byte, so a byte that is lost, doubled or put in the wrong part fails the case.
TEST(WavInput, GivesBackTheFileAsHeaderPcmAndTerminatingData) {
    struct Case {
        const char* name;
        WaveFile wave;
    };
    std::vector<Case> cases = {
        {"16-bit stereo", shape(2, 16)},
        {"8-bit mono, odd length with its pad byte", shape(1, 8)},
        {"24-bit stereo", shape(2, 24)},
        {"24-bit mono", shape(1, 24)},
    };
    cases.push_back({"extensible 24-bit stereo", shape(2, 24)});
    cases.back().wave.extensible = true;
    cases.push_back({"RF64 16-bit mono", shape(1, 16)});
    cases.back().wave.rf64 = true;
    cases.push_back({"chunks in front and behind", shape(2, 16)});
    cases.back().wave.before = {{"JUNK", std::vector<uint8_t>(28, 0)}};
    // The explicit length of 17 is needed because the literal contains zeros: without it the
    // string would end after the \x05, at 9 bytes. 17 is also odd, so this chunk takes a pad byte
    // in front of the data chunk.
    cases.back().wave.between = {{"LIST", bytes_of(std::string("INFOISFT\x05\0\0\0noxa\0", 17))}};
    cases.back().wave.behind = {{"id3 ", bytes_of("ID3 tag bytes")}, {"LIST", bytes_of("INFO")}};
    cases.push_back({"a last block that is not whole", shape(2, 24)});
    // A 24-bit stereo block is 6 bytes, so 5 is the longest remainder that is still no block. It
    // must not show up in total_blocks or the PCM and has to come back at the front of the
    // terminating data.
    cases.back().wave.odd_bytes = 5;
    cases.push_back({"bytes appended behind the RIFF chunk", shape(2, 16)});
    // These bytes lie outside the size the RIFF header declares, yet they must come back as
    // terminating data too.
    cases.back().wave.appended = bytes_of("TAG appended by a tagger");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        noxa_fixture::Pcm pcm;
        const std::vector<uint8_t> file = c.wave.build(&pcm);
        std::string error;
        const auto input = open_bytes(file, &error);
        ASSERT_TRUE(input) << error;
        const noxa_tool::InputLayout& layout = input->layout();
        EXPECT_EQ(layout.format.channels, c.wave.channels);
        EXPECT_EQ(layout.format.bits_per_sample, c.wave.bits);
        EXPECT_EQ(layout.format.sample_rate, c.wave.rate);
        EXPECT_EQ(layout.total_blocks, c.wave.blocks);
        // A notice is for input whose header had to be changed; a file taken as it stands gives
        // none.
        EXPECT_EQ(layout.notice, "");
        const noxa_tool_test::Drained back = noxa_tool_test::drain(*input);
        ASSERT_EQ(back.error, "");
        EXPECT_TRUE(back.pcm == pcm.bytes);
        std::vector<uint8_t> joined = layout.wav_header;
        joined.insert(joined.end(), back.pcm.begin(), back.pcm.end());
        joined.insert(joined.end(), back.terminating.begin(), back.terminating.end());
        EXPECT_TRUE(joined == file);
        // Decoding restores this header, so the file comes back whole.
        EXPECT_TRUE(noxa_tool::stored_header_describes(layout.wav_header, back.pcm.size(), back.terminating.size(),
                                                       uint32_t(layout.format.block_align())));
    }
}

// A header whose sizes were never filled in is accepted with a notice, and the stored header
// carries sizes worked out from the file's length. Here the joined parts do not equal the file, so
// the header is compared piece by piece.
TEST(WavInput, UnknownSizesAreFilledInFromTheLength) {
    for (const bool rf64 : {false, true}) {
        SCOPED_TRACE(rf64 ? "RF64" : "RIFF");
        WaveFile wave = shape(2, 16);
        wave.rf64 = rf64;
        wave.unknown_sizes = true;
        // Blocks are 4 bytes here, so these 3 bytes stay out of total_blocks and come back as the
        // terminating data.
        wave.odd_bytes = 3;
        noxa_fixture::Pcm pcm;
        const std::vector<uint8_t> file = wave.build(&pcm);
        std::string error;
        const auto input = open_bytes(file, &error);
        ASSERT_TRUE(input) << error;
        EXPECT_NE(input->layout().notice.find("sizes were left unknown"), std::string::npos);
        EXPECT_EQ(input->layout().total_blocks, wave.blocks);
        const std::vector<uint8_t>& header = input->layout().wav_header;
        ASSERT_EQ(header.size(), file.size() - pcm.bytes.size() - 3);
        const noxa_tool_test::Drained back = noxa_tool_test::drain(*input);
        EXPECT_TRUE(back.pcm == pcm.bytes);
        EXPECT_EQ(back.terminating.size(), 3u);
        EXPECT_TRUE(noxa_tool::stored_header_describes(header, pcm.bytes.size(), 3, 4));
        // Only the sizes changed.
        const size_t riff_size_at = 4;
        // The header ends with the data chunk's id and size, so the size is its last four bytes.
        const size_t data_size_at = header.size() - 4;
        // Compares everything between the RIFF size and the data size with the file. RF64 is
        // exempt because its ds64 chunk, whose sizes are filled in, lies in that range.
        EXPECT_TRUE(std::equal(header.begin() + riff_size_at + 4, header.begin() + data_size_at,
                               file.begin() + riff_size_at + 4) ||
                    rf64);
        if (!rf64) {
            // The data size counts the incomplete last block as well: 4000 bytes of whole blocks
            // and 3 more give 4003.
            EXPECT_EQ(noxa_ape::load_u32(&header[data_size_at]), pcm.bytes.size() + 3);
        }
    }
}

// Every case must yield no input and an error containing the given text. Most files start from a
// valid one with a single property spoiled, so that the refusal has one cause.
TEST(WavInput, RefusesWhatTheFormatCannotHoldSayingWhy) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    };
    auto built = [](WaveFile w) { return w.build(); };
    WaveFile floating = shape(2, 32);
    // Format tag 3 is IEEE floating point; the extensible copy below carries the same sample type
    // in the longer format chunk.
    floating.format_tag = 3;
    WaveFile extensible_float = floating;
    extensible_float.extensible = true;
    WaveFile adpcm = shape(2, 16);
    adpcm.format_tag = 2;
    WaveFile silent = shape(2, 16);
    silent.blocks = 0;
    std::vector<uint8_t> cut = built(shape(2, 16));
    // The header still claims 4000 bytes while 3990 remain, the two numbers the message has to
    // give.
    cut.resize(cut.size() - 10);
    std::vector<uint8_t> misaligned = built(shape(2, 16));
    // Offset 32 of the plain 44-byte header is the block align; 16-bit stereo needs 4.
    noxa_ape::store_u16(&misaligned[32], 6);
    std::vector<uint8_t> no_data = built(shape(2, 16));
    // 36 bytes are the 12-byte RIFF header and the 24-byte format chunk. The RIFF size becomes 36
    // - 8 = 28 to match, leaving the absent data chunk as the only defect.
    no_data.resize(36);
    noxa_ape::store_u32(&no_data[4], 28);
    std::vector<uint8_t> runaway = built(shape(2, 16));
    // Offset 16 is the size of the format chunk, the first one in the file.
    noxa_ape::store_u32(&runaway[16], 0x7FFFFFF0u);
    std::vector<uint8_t> data_first = built(shape(2, 16));
    // Renames the format chunk, so a data chunk is met before any format is known.
    std::memcpy(&data_first[12], "data", 4);
    WaveFile rf64 = shape(2, 16);
    rf64.rf64 = true;
    std::vector<uint8_t> no_ds64 = built(rf64);
    std::memcpy(&no_ds64[12], "JUNK", 4);
    std::vector<uint8_t> not_wave = bytes_of("RIFF\x10\0\0\0AVI LIST");

    const Case cases[] = {
        {"floating point", built(floating), "32-bit floating-point samples; the format holds 8, 16 or 24-bit"},
        {"extensible floating point", built(extensible_float), "floating-point samples"},
        {"32-bit integers", built(shape(2, 32)), "32-bit samples; the format holds"},
        {"12-bit", built(shape(1, 12)), "12-bit samples"},
        {"three channels", built(shape(3, 16)),
         "3 channels; the format holds 8, 16 or 24-bit integer PCM, mono or stereo"},
        {"compressed", built(adpcm), "not PCM (format 0x0002)"},
        {"a data chunk longer than the file", cut, "its data chunk claims 4000 bytes, but the file holds 3990"},
        {"no whole block", built(silent), "holds no audio"},
        {"empty", {}, "is empty"},
        {"a block align that does not fit", misaligned, "block align of 6 bytes"},
        {"no data chunk", no_data, "no data chunk"},
        {"a chunk past the end", runaway, "runs past the end of the file"},
        {"data before the format", data_first, "no format chunk in front of its data"},
        {"RF64 without ds64", no_ds64, "without a ds64 chunk"},
        {"not WAVE", not_wave, "not a WAV file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(open_bytes(c.file, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// A file of size bytes that begins with head and holds zeros behind it, as
// a sparse file of gigabytes does, without the memory.
class SparseSource final : public noxa_ape::ByteSource {
public:
    SparseSource(std::vector<uint8_t> head, int64_t size) : head_(std::move(head)), size_(size) {}
    int32_t read(void* buffer, uint32_t count, uint32_t* bytes_read) override {
        // Clamped at both ends: with 10 bytes left a request for 20 delivers 10, and a position
        // past the end delivers none instead of a negative count.
        const auto delivered = static_cast<uint32_t>(std::max<int64_t>(0, std::min<int64_t>(count, size_ - at_)));
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint32_t i = 0; i < delivered; ++i, ++at_) {
            out[i] = at_ < int64_t(head_.size()) ? head_[size_t(at_)] : 0;
        }
        *bytes_read = delivered;
        // A short read counts as an error, but the bytes it did deliver are in the buffer, counted
        // in bytes_read, and the position has moved past them.
        return delivered == count ? 0 : 1;
    }
    int32_t seek(int64_t offset, int32_t origin) override {
        return noxa_ape::seek_position(offset, origin, at_, size_, &at_) ? 0 : 1;
    }
    int64_t position() override { return at_; }
    int64_t size() override { return size_; }

private:
    std::vector<uint8_t> head_;
    int64_t size_;
    int64_t at_ = 0;
};

TEST(WavInput, RefusesWhatIsLargerThanTheFormatHolds) {
    // 8-bit mono: a data chunk of 4 GiB less 16 is as many blocks, past the
    // 2^31 - 1 a file can count.
    std::vector<uint8_t> huge = shape(1, 8).build();
    // Keeps the header alone; SparseSource supplies the audio as zeros.
    huge.resize(44);
    noxa_ape::store_u32(&huge[4], 0xFFFFFFF0u + 36);
    // At one byte a block this is 4294967280 blocks, the count the message must name.
    noxa_ape::store_u32(&huge[40], 0xFFFFFFF0u);
    // 17 MiB of chunks in front of the audio, more than a file stores.
    std::vector<uint8_t> in_front = shape(2, 16).build();
    in_front.resize(12);
    const uint8_t junk[8] = {'J', 'U', 'N', 'K', 0, 0, 0x10 + 1, 0};
    in_front.insert(in_front.end(), junk, junk + 8);
    struct Case {
        const char* name;
        std::vector<uint8_t> head;
        int64_t size;
        const char* message;
    } cases[] = {
        {"too many blocks", huge, 44 + int64_t{0xFFFFFFF0u}, "larger than the format can hold: 4294967280 blocks"},
        {"too much in front", in_front, int64_t{1} << 26, "its chunks before the data pass 16777216 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(noxa_tool::open_wav_input(std::make_unique<SparseSource>(c.head, c.size), &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Opening succeeds in both cases because the failing offset lies behind the header; the failure
// must surface while draining, as an error that names the part being read.
TEST(WavInput, AFailedReadStopsWithItsPlace) {
    WaveFile wave = shape(2, 16);
    wave.behind = {{"LIST", bytes_of("INFO")}};
    const std::vector<uint8_t> file = wave.build();
    const int64_t data_at = 44;
    struct Case {
        const char* name;
        int64_t fail_from;
        const char* message;
    } cases[] = {
        {"in the audio", data_at + 1000, "cannot read its audio at byte"},
        {"behind the audio", data_at + 4000 + 4, "cannot read the bytes behind its audio at byte 4044"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto input = open_bytes(file, &error, c.fail_from);
        ASSERT_TRUE(input) << error;
        EXPECT_NE(noxa_tool_test::drain(*input).error.find(c.message), std::string::npos);
    }
}

}  // namespace
