// The public reader through its C interface: the three ways in, the
// information, the three layouts, seeks, damaged frames, failing callbacks
// and refused arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture/damage.h"
#include "fixture/signals.h"
#include "library/library_support.h"

namespace noxa_test {
namespace {

// Caller callbacks over bytes in memory: reads deliver at most `step` bytes
// each, and fail from fail_from on.
struct MemoryInput {
    // Not owned: the vector has to outlive every reader opened over this input.
    const std::vector<uint8_t>* bytes = nullptr;
    int64_t position = 0;
    // The default of 7 makes nearly every read a short one, so the library has to assemble its
    // headers and frames from many calls.
    int32_t step = 7;
    // A byte position, with -1 for no failure. It is compared with the current position, so the
    // failure is lasting: every read that starts at or past it fails, while one that starts before
    // it still works after a seek back.
    int64_t fail_from = -1;
    bool fail_seeks = false;
    bool known_size = true;
};

// The failure test looks only at where a read starts. With fail_from 20 and steps of 7 from 0, the
// reads at 0, 7 and 14 succeed, the last of them reaching byte 21, and the read at 21 fails.
int32_t input_read(void* user, void* buffer, int32_t count) {
    auto* input = static_cast<MemoryInput*>(user);
    if (input->fail_from >= 0 && input->position >= input->fail_from) return -1;
    const int64_t left = static_cast<int64_t>(input->bytes->size()) - input->position;
    // The smallest of the three limits wins: count 100, step 7 and 3 bytes left give 3. At the
    // end, or past it after a seek, the result is 0, which means end of data, unlike the -1 of a
    // failure.
    const int32_t n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>({count, input->step, left})));
    std::memcpy(buffer, input->bytes->data() + input->position, static_cast<size_t>(n));
    input->position += n;
    return n;
}

// Positions past the end are accepted, and the next input_read then returns 0. A refused seek
// leaves the position where it was.
int input_seek(void* user, int64_t position) {
    auto* input = static_cast<MemoryInput*>(user);
    if (input->fail_seeks || position < 0) return -1;
    input->position = position;
    return 0;
}

// Returns -1 when the length is unknown, as for a stream.
int64_t input_size(void* user) {
    auto* input = static_cast<MemoryInput*>(user);
    return input->known_size ? static_cast<int64_t>(input->bytes->size()) : -1;
}

const noxa_ape_io kMemoryIo = {input_read, input_seek, input_size};

// The reader takes whatever the open call stored, even after a failure, so a test can check that a
// failed open left null behind. The input must outlive the reader, which keeps calling back into
// it.
int open_io(MemoryInput* input, Reader* reader) {
    noxa_ape_reader* opened = nullptr;
    const int code = noxa_ape_reader_open_io(&kMemoryIo, input, &opened);
    reader->reset(opened);
    return code;
}

TEST(LibraryReader, PathMemoryAndCallbacksGiveTheSameFile) {
    const noxa_fixture::WrittenFile file = small_file();
    // Lives to the end of the test, so the file stays on disk while path_reader uses it.
    ScratchFile scratch(file.bytes);
    noxa_ape_reader* by_path = nullptr;
    ASSERT_EQ(noxa_ape_reader_open_path(scratch.path().c_str(), &by_path), NOXA_APE_OK);
    Reader path_reader(by_path);
    MemoryInput input;
    input.bytes = &file.bytes;
    Reader io_reader;
    ASSERT_EQ(open_io(&input, &io_reader), NOXA_APE_OK);
    Reader memory_reader = open_memory(file.bytes);
    for (noxa_ape_reader* reader : {path_reader.get(), io_reader.get(), memory_reader.get()}) {
        noxa_ape_info info{};
        ASSERT_EQ(noxa_ape_reader_info(reader, &info), NOXA_APE_OK);
        EXPECT_EQ(info.total_blocks, file.pcm.blocks());
        // Pieces of 5000 blocks do not divide the frames of 8192, so reads start and end inside
        // frames and run across their borders.
        const WholeRead whole = read_to_end(reader, NOXA_APE_PCM_PACKED, 5000);
        EXPECT_EQ(whole.last_code, NOXA_APE_OK);
        EXPECT_EQ(whole.bytes, file.pcm.bytes);
    }
}

TEST(LibraryReader, InformationOfEveryGeneration) {
    const struct {
        int32_t version, channels, bits;
    } cases[] = {{3990, 2, 16}, {3990, 1, 8},  {3990, 2, 24}, {3950, 2, 16},
                 {3930, 1, 16}, {3800, 2, 16}, {3600, 1, 16}, {3100, 2, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.channels) + "x" + std::to_string(c.bits));
        // 20000 blocks fill two frames of 8192 and leave 3616, so from version 3980 on the last
        // frame is a short one.
        const noxa_fixture::WrittenFile file = small_file(c.version, c.channels, c.bits, 20000);
        Reader reader = open_memory(file.bytes);
        ASSERT_TRUE(reader);
        noxa_ape_info info{};
        ASSERT_EQ(noxa_ape_reader_info(reader.get(), &info), NOXA_APE_OK);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.compression_level, 2000);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bits_per_sample, c.bits);
        EXPECT_EQ(info.sample_rate, 44100);
        // Bytes of one block over all channels: 2 channels of 24 bits give 6, and 1 channel of 8
        // bits gives 1.
        EXPECT_EQ(info.block_bytes, c.channels * c.bits / 8);
        EXPECT_EQ(info.total_blocks, 20000);
        EXPECT_EQ(info.total_frames, file.total_frames());
        EXPECT_EQ(info.blocks_per_frame, file.blocks_per_frame);
        // Integer division, so the length is rounded down: 20000000 / 44100 is 453 ms.
        EXPECT_EQ(info.length_ms, 20000 * 1000 / 44100);
        // A float sample takes 4 bytes whatever the stored width, so mono gives 4 and stereo 8.
        EXPECT_EQ(noxa_ape_reader_block_bytes(reader.get(), NOXA_APE_PCM_FLOAT32), uint32_t(c.channels) * 4);
        EXPECT_EQ(read_to_end(reader.get(), NOXA_APE_PCM_PACKED).bytes, file.pcm.bytes);
    }
}

TEST(LibraryReader, StoredHeaderAndTerminatingBytes) {
    noxa_fixture::FileOptions options;
    // A RIFF chunk of 12 bytes: the name, a little-endian size of 4, and 4 bytes of content.
    options.terminating = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Sine, 2, 16, 44100, 1000);
    const noxa_fixture::WrittenFile file = noxa_fixture::write_file(pcm, options);
    Reader reader = open_memory(file.bytes);
    const uint8_t* header = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(noxa_ape_reader_wav_header(reader.get(), &header, &size), NOXA_APE_OK);
    ASSERT_EQ(size, 44u);
    EXPECT_EQ(std::memcmp(header, "RIFF", 4), 0);
    noxa_ape_info info{};
    ASSERT_EQ(noxa_ape_reader_info(reader.get(), &info), NOXA_APE_OK);
    EXPECT_EQ(info.terminating_bytes, options.terminating.size());
    EXPECT_EQ(info.terminating_bytes_present, options.terminating.size());
    std::vector<uint8_t> tail(20, 0xEE);
    uint32_t copied = 0;
    // Copying from offset 4 leaves 12 - 4 = 8 bytes, so the room for 20 is only partly used and
    // copied tells how much is valid.
    ASSERT_EQ(noxa_ape_reader_terminating_bytes(reader.get(), 4, tail.data(), 20, &copied), NOXA_APE_OK);
    ASSERT_EQ(copied, 8u);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 8, options.terminating.begin() + 4));
    // Offset 13 lies beyond the 12 stored bytes, which is a range error and not an empty copy.
    EXPECT_EQ(noxa_ape_reader_terminating_bytes(reader.get(), 13, tail.data(), 1, &copied), NOXA_APE_ERROR_RANGE);

    options.store_wav_header = false;
    const noxa_fixture::WrittenFile bare = noxa_fixture::write_file(pcm, options);
    Reader bare_reader = open_memory(bare.bytes);
    // size still holds 44 from the first file, so the 0 expected below shows that the failing call
    // resets it.
    EXPECT_EQ(noxa_ape_reader_wav_header(bare_reader.get(), &header, &size), NOXA_APE_ERROR_NOT_FOUND);
    EXPECT_EQ(size, 0u);
}

TEST(LibraryReader, EveryLayoutHoldsTheSamples) {
    for (const int32_t bits : {8, 16, 24}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const noxa_fixture::WrittenFile file = small_file(3990, 2, bits, 9000);
        Reader ints = open_memory(file.bytes);
        Reader floats = open_memory(file.bytes);
        const WholeRead as_ints = read_to_end(ints.get(), NOXA_APE_PCM_INT32, 1000);
        // The two readers use different piece sizes: 1000 divides the 9000 blocks evenly, while
        // 333 leaves a last read of 9 blocks.
        const WholeRead as_floats = read_to_end(floats.get(), NOXA_APE_PCM_FLOAT32, 333);
        ASSERT_EQ(as_ints.bytes.size(), size_t{9000} * 2 * 4);
        ASSERT_EQ(as_floats.bytes.size(), as_ints.bytes.size());
        // Full scale is a power of two, 1/32768 for 16 bits. A 24-bit value fits a float's
        // significand, so the product is exact and can be compared with ASSERT_EQ.
        const float scale = 1.0f / float(1 << (bits - 1));
        for (int32_t block = 0; block < 9000; block += 7) {
            for (int32_t channel = 0; channel < 2; ++channel) {
                int32_t value = 0;
                float real = 0;
                // Samples are interleaved with 4 bytes each: block 7, channel 1 starts at byte (7
                // * 2 + 1) * 4 = 60. memcpy avoids reading a byte buffer through a pointer of
                // another type.
                std::memcpy(&value, &as_ints.bytes[(size_t(block) * 2 + channel) * 4], 4);
                std::memcpy(&real, &as_floats.bytes[(size_t(block) * 2 + channel) * 4], 4);
                ASSERT_EQ(value, file.pcm.sample(block, channel)) << "block " << block;
                ASSERT_EQ(real, float(value) * scale) << "block " << block;
            }
        }
    }
}

TEST(LibraryReader, SeeksToAnyBlockExactly) {
    for (const int32_t version : {3990, 3800}) {
        SCOPED_TRACE(version);
        const noxa_fixture::WrittenFile file = small_file(version, 2, 16, 30000);
        Reader reader = open_memory(file.bytes);
        const int32_t per_frame = file.blocks_per_frame;
        const int64_t align = 4;
        // The order jumps backwards and forwards, and the positions around per_frame cover both
        // sides of a frame border; a read from per_frame - 1 has to cross it. Block 30000, the end
        // itself, is a valid target.
        for (const int64_t block : {int64_t{29999}, int64_t{0}, int64_t{per_frame}, int64_t{per_frame - 1},
                                    int64_t{per_frame + 1}, int64_t{12345}, int64_t{1}, int64_t{30000}}) {
            SCOPED_TRACE(block);
            ASSERT_EQ(noxa_ape_reader_seek(reader.get(), block), NOXA_APE_OK);
            EXPECT_EQ(noxa_ape_reader_tell(reader.get()), block);
            std::vector<uint8_t> buffer(100 * align);
            uint32_t got = 0;
            ASSERT_EQ(noxa_ape_reader_read(reader.get(), buffer.data(), 100, NOXA_APE_PCM_PACKED, &got), NOXA_APE_OK);
            // Block 29999 leaves 1 block to read and block 30000 leaves 0, which is still a
            // success.
            const int64_t expected = std::min<int64_t>(100, 30000 - block);
            ASSERT_EQ(got, expected);
            EXPECT_TRUE(
                std::equal(buffer.begin(), buffer.begin() + expected * align, file.pcm.bytes.begin() + block * align));
            EXPECT_EQ(noxa_ape_reader_tell(reader.get()), block + expected);
        }
        EXPECT_EQ(noxa_ape_reader_seek(reader.get(), 30001), NOXA_APE_ERROR_RANGE);
        EXPECT_EQ(noxa_ape_reader_seek(reader.get(), -1), NOXA_APE_ERROR_RANGE);
        // The last round ended at 30000, so this shows that refused seeks do not move the
        // position.
        EXPECT_EQ(noxa_ape_reader_tell(reader.get()), 30000);
    }
}

TEST(LibraryReader, DamagedFramesAreSilenceNamedByNumber) {
    for (const int32_t version : {3990, 3800}) {
        SCOPED_TRACE(version);
        const noxa_fixture::WrittenFile file = small_file(version, 2, 16, 40000);
        std::vector<uint8_t> bytes = noxa_fixture::flip_frame_bytes(file, 1, 4);
        // flip_frame_bytes takes a whole WrittenFile and returns only bytes. The second call
        // therefore needs a copy that holds the already damaged bytes, or frame 1 would come out
        // intact again.
        noxa_fixture::WrittenFile again = file;
        again.bytes = bytes;
        bytes = noxa_fixture::flip_frame_bytes(again, 3, 4);
        // Silence is all zero bytes in both layouts because the samples are 16-bit and signed;
        // packed 8-bit samples are unsigned and have their midpoint at 128.
        for (const int layout : {NOXA_APE_PCM_PACKED, NOXA_APE_PCM_INT32}) {
            Reader reader = open_memory(bytes);
            const WholeRead whole = read_to_end(reader.get(), layout, 5000);
            EXPECT_EQ(whole.last_code, NOXA_APE_OK);
            EXPECT_EQ(whole.damaged_frames, (std::vector<int32_t>{1, 3}));
            const uint32_t align = noxa_ape_reader_block_bytes(reader.get(), layout);
            // Damage does not shorten the output: every block is delivered, so later frames keep
            // their place in time.
            ASSERT_EQ(whole.bytes.size(), size_t{40000} * align);
            const auto frame_bytes = size_t(file.blocks_per_frame) * align;
            // Playback went on: frame 2 is whole, frame 1 silent.
            EXPECT_TRUE(std::all_of(whole.bytes.begin() + frame_bytes, whole.bytes.begin() + 2 * frame_bytes,
                                    [](uint8_t b) { return b == 0; }));
            // Only the packed layout has the byte format of the source PCM, so only it can be
            // compared directly.
            if (layout == NOXA_APE_PCM_PACKED) {
                EXPECT_TRUE(std::equal(whole.bytes.begin() + 2 * frame_bytes, whole.bytes.begin() + 3 * frame_bytes,
                                       file.pcm.bytes.begin() + 2 * frame_bytes));
            }
        }
    }
}

TEST(LibraryReader, RefusesWhatItCannotRead) {
    const noxa_fixture::WrittenFile file = small_file();
    // The codes tell foreign data from a broken file: cut to 30 bytes, the file is still
    // recognised but its headers are incomplete. For the empty case data() may be null, which with
    // a size of 0 must count as not being an APE file and not as a bad argument.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;
    } cases[] = {
        {"empty", {}, NOXA_APE_ERROR_NOT_APE},
        {"other bytes", std::vector<uint8_t>(5000, 'x'), NOXA_APE_ERROR_NOT_APE},
        {"headers cut short", noxa_fixture::truncate_file(file.bytes, 30), NOXA_APE_ERROR_BAD_HEADER},
        {"no channels", noxa_fixture::overwrite_field(file, noxa_fixture::HeaderField::Channels, 0),
         NOXA_APE_ERROR_UNSUPPORTED},
        {"three channels", noxa_fixture::overwrite_field(file, noxa_fixture::HeaderField::Channels, 3),
         NOXA_APE_ERROR_UNSUPPORTED},
        {"32 bits", noxa_fixture::overwrite_field(file, noxa_fixture::HeaderField::BitsPerSample, 32),
         NOXA_APE_ERROR_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Its address is merely a non-null start value, which shows that a failed open clears the
        // pointer it was given; the test never uses it as a reader.
        static int marker = 0;
        auto* reader = reinterpret_cast<noxa_ape_reader*>(&marker);  // must come back null
        const int code = noxa_ape_reader_open_memory(c.bytes.data(), c.bytes.size(), &reader);
        EXPECT_LT(code, 0);
        EXPECT_EQ(code, c.code) << noxa_ape_error_text(code);
        EXPECT_EQ(reader, nullptr);
    }
    noxa_ape_reader* reader = nullptr;
    EXPECT_EQ(noxa_ape_reader_open_path("/nonexistent/file.ape", &reader), NOXA_APE_ERROR_OPEN);
    // A folder exists and can be opened read-only on Linux, yet it has to be refused like a
    // missing file.
    EXPECT_EQ(noxa_ape_reader_open_path("/tmp", &reader), NOXA_APE_ERROR_OPEN);
    EXPECT_EQ(reader, nullptr);
}

TEST(LibraryReader, ArgumentsAreChecked) {
    const noxa_fixture::WrittenFile file = small_file();
    Reader reader = open_memory(file.bytes);
    noxa_ape_reader* out = nullptr;
    // Starts at 7 so that the 0 expected below proves the refused calls cleared it.
    uint32_t got = 7;
    uint8_t buffer[16];
    noxa_ape_info info{};
    // Has a read callback but neither seek nor size.
    const noxa_ape_io no_seek = {input_read, nullptr, nullptr};
    const int codes[] = {
        noxa_ape_reader_open_path(nullptr, &out),
        noxa_ape_reader_open_path("x", nullptr),
        noxa_ape_reader_open_memory(nullptr, 10, &out),
        noxa_ape_reader_open_io(nullptr, nullptr, &out),
        noxa_ape_reader_open_io(&no_seek, nullptr, &out),
        noxa_ape_reader_info(nullptr, &info),
        noxa_ape_reader_info(reader.get(), nullptr),
        noxa_ape_reader_read(reader.get(), buffer, 1, 3, &got),
        noxa_ape_reader_read(reader.get(), nullptr, 1, NOXA_APE_PCM_PACKED, &got),
        noxa_ape_reader_read(reader.get(), buffer, 1, NOXA_APE_PCM_PACKED, nullptr),
        noxa_ape_reader_read(nullptr, buffer, 1, NOXA_APE_PCM_PACKED, &got),
        noxa_ape_reader_seek(nullptr, 0),
        noxa_ape_reader_verify(reader.get(), 1, nullptr),
        noxa_ape_reader_terminating_bytes(reader.get(), 0, nullptr, 4, &got),
    };
    // The calls ran in the order listed, and a failure prints the index of the one concerned.
    for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) EXPECT_EQ(codes[i], NOXA_APE_ERROR_ARGUMENT) << i;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(got, 0u);
    // Layouts are numbered 0 to 2, so 3 is the first invalid one.
    EXPECT_EQ(noxa_ape_reader_block_bytes(reader.get(), 3), 0u);
    EXPECT_EQ(noxa_ape_reader_block_bytes(nullptr, NOXA_APE_PCM_PACKED), 0u);
    EXPECT_EQ(noxa_ape_reader_tell(nullptr), -1);
    EXPECT_EQ(noxa_ape_reader_damaged_frame(nullptr), -1);
    noxa_ape_reader_destroy(nullptr);
    // Nothing was read by the refused calls.
    EXPECT_EQ(noxa_ape_reader_tell(reader.get()), 0);
}

TEST(LibraryReader, FailingCallbacksGiveErrorsNotCrashes) {
    const noxa_fixture::WrittenFile file = small_file();
    const int64_t frames_at = file.frame_data_offset;
    const struct {
        const char* name;
        int64_t fail_from;
        bool fail_seeks;
        bool opens;
    } cases[] = {
        {"first byte", 0, false, false},
        {"inside the headers", 20, false, false},
        {"every seek", -1, true, false},
        {"inside the frames", frames_at + 20000, false, true},
    };
    // With fail_from at -1 only the seeks fail, so that case shows opening depends on them. The
    // last case opens because its headers lie before the failing position.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryInput input;
        input.bytes = &file.bytes;
        input.fail_from = c.fail_from;
        input.fail_seeks = c.fail_seeks;
        Reader reader;
        const int code = open_io(&input, &reader);
        if (!c.opens) {
            EXPECT_LT(code, 0) << noxa_ape_error_text(code);
            EXPECT_FALSE(reader);
            continue;
        }
        ASSERT_EQ(code, NOXA_APE_OK);
        const WholeRead whole = read_to_end(reader.get(), NOXA_APE_PCM_PACKED);
        // The failure may surface as an I/O error or as damaged frames; both are accepted, but a
        // read that reports nothing is not.
        EXPECT_TRUE(whole.last_code == NOXA_APE_ERROR_IO || !whole.damaged_frames.empty());
        EXPECT_LE(whole.bytes.size(), file.pcm.bytes.size());
        // The input still fails from the same position, so verify must not report success either.
        noxa_ape_verify_result verdict{};
        const int verified = noxa_ape_reader_verify(reader.get(), 3, &verdict);
        EXPECT_TRUE(verified == NOXA_APE_ERROR_IO || verified == NOXA_APE_DAMAGED) << verified;
    }
}

TEST(LibraryReader, UnknownLengthReadsAudioWithoutTags) {
    const noxa_fixture::WrittenFile file = small_file();
    MemoryInput input;
    input.bytes = &file.bytes;
    input.known_size = false;
    // Lifts the limit of 7 bytes per read, leaving the unknown length as the only unusual thing
    // about this input.
    input.step = 1 << 20;
    Reader reader;
    ASSERT_EQ(open_io(&input, &reader), NOXA_APE_OK);
    EXPECT_EQ(read_to_end(reader.get(), NOXA_APE_PCM_PACKED).bytes, file.pcm.bytes);
    // Tags are located from the end of the file, which cannot be found without a length, so none
    // are reported while the audio stays complete.
    EXPECT_EQ(noxa_ape_reader_tag_state(reader.get()), NOXA_APE_TAG_NONE);
}

}  // namespace
}  // namespace noxa_test
