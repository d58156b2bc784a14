// The stream layer over scripted decoders, driven through the stand-in host:
// creation checks, sample delivery and conversion, length, information,
// repositioning and release.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "host/ape_stream.h"
#include "host_test_support.h"

namespace noxa_host_test {
namespace {

using noxa_ape::create_ape_stream;

// Each fixture test opens a host file in memory, or in one case over callbacks, wraps it with
// create_ape_stream around a scripted decoder, and drives the result through the host's own calls.
// The fixture tracks at most one stream and one file: a successful create hands the file to the
// stream, and a refused one leaves it to be closed by the test. Tests that loop must therefore
// free or close, and clear the member, before the next create. TearDown releases what is left and
// requires the host's counts to be back at zero. The last two tests use the callback table
// directly, without a stream.
const uint8_t kMagicFile[] = {'M', 'A', 'C', ' ', 0x96, 0x0F, 0, 0, 0, 0, 0, 0};

class StreamCallbacksTest : public ::testing::Test {
protected:
    // The counts are checked last because the stream and the file must both be gone by then. They
    // belong to the host, not to this fixture, so something leaked inside the stream layer shows
    // here too.
    void TearDown() override {
        if (handle_) {
            EXPECT_TRUE(NOXAS_StreamFree(handle_));
        }
        if (file_) host_api().file_close(file_);
        EXPECT_EQ(NOXAS_StreamCount(), 0u);
        EXPECT_EQ(NOXAS_OpenFileCount(), 0u);
    }

    noxa_ape::HostFile open_memory(const uint8_t* bytes, size_t size, uint32_t flags = 0) {
        return host_api().file_open(1, bytes, 0, size, flags);
    }

    // Creates a stream over a magic-only memory file; on failure the file
    // stays with the test.
    uint32_t create(uint32_t flags, FakeDecoderScript* script, const uint8_t* bytes = kMagicFile,
                    size_t size = sizeof kMagicFile, uint32_t open_flags = 0) {
        // Both members are overwritten without releasing what they held, so an earlier stream or
        // file must already be gone. A null script is passed on as it is and stands for a file
        // that no decoder accepts.
        file_ = open_memory(bytes, size, open_flags);
        EXPECT_NE(file_, nullptr);
        handle_ = create_ape_stream(host_api(), file_, flags, &open_fake_decoder, script);
        if (handle_) file_ = nullptr;  // the stream's now
        return handle_;
    }

    // Scripts outlive the streams that TearDown frees.
    FakeDecoderScript& new_script() { return scripts_.emplace_back(); }

    // A deque, because emplace_back leaves references to its existing elements valid. A vector
    // could move the scripts while a decoder or a test still refers to one.
    std::deque<FakeDecoderScript> scripts_;
    uint32_t handle_ = 0;
    noxa_ape::HostFile file_ = nullptr;
};

// The tag case has the magic at offset 10, so it must be matched at the very start. Three bytes
// cannot hold the four-byte magic. Four-byte samples are refused only without the float flag
// 0x100, while a width of zero is refused even with it.
TEST_F(StreamCallbacksTest, RefusedFilesReport41AndLeaveNothing) {
    const uint8_t id3[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 'M', 'A', 'C', ' '};
    const uint8_t short_file[] = {'M', 'A', 'C'};
    struct Case {
        const char* name;
        const uint8_t* bytes;
        size_t size;
        int64_t bytes_per_sample;
        bool decoder;
        uint32_t flags;
    } cases[] = {
        {"ID3v2 tag before the magic", id3, sizeof id3, 2, true, 0},
        {"shorter than the magic", short_file, sizeof short_file, 2, true, 0},
        {"no decoder", kMagicFile, sizeof kMagicFile, 2, false, 0},
        {"32-bit without float", kMagicFile, sizeof kMagicFile, 4, true, 0},
        {"no sample width", kMagicFile, sizeof kMagicFile, 0, true, 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDecoderScript& script = new_script();
        script.bytes_per_sample = c.bytes_per_sample;
        script.bits_per_sample = 8 * c.bytes_per_sample;
        NOXAS_ErrorGetCode();
        EXPECT_EQ(create(c.flags, c.decoder ? &script : nullptr, c.bytes, c.size), 0u);
        EXPECT_EQ(NOXAS_ErrorGetCode(), noxa_ape::UnsupportedFile);
        EXPECT_EQ(NOXAS_StreamCount(), 0u);
        // The refused file is still the test's. It is closed here because the next create
        // overwrites file_, and cleared so that TearDown does not close it a second time.
        host_api().file_close(file_);
        file_ = nullptr;
    }
}

// The refusal has to come from the file's flags alone: reading from a buffered host file would
// already consume data, so the read callback counts its calls and the count must stay zero.
TEST_F(StreamCallbacksTest, BufferedHostFileIsRefusedBeforeReading) {
    struct Counter {
        int reads = 0;
    } counter;
    NoxasFileProcs procs{};
    // Leaves its argument alone: TearDown closes the file after the test body has returned, when
    // counter no longer exists.
    procs.close = [](void*) {};
    procs.read = [](void*, uint32_t, void* user) -> uint32_t {
        ++static_cast<Counter*>(user)->reads;
        return 0;
    };
    file_ = host_api().file_open_user(0, 0, &procs, &counter);
    ASSERT_NE(file_, nullptr);
    // Confirms the premise of the test: opened this way, the file really carries the buffered
    // flag.
    EXPECT_EQ(host_api().file_flags(file_) & noxa_ape::kFileBuffered, noxa_ape::kFileBuffered);
    FakeDecoderScript& script = new_script();
    // Called directly, since create() would open a memory file instead. The refusal leaves file_
    // set for TearDown to close.
    EXPECT_EQ(create_ape_stream(host_api(), file_, 0, &open_fake_decoder, &script), 0u);
    EXPECT_EQ(NOXAS_ErrorGetCode(), noxa_ape::UnsupportedFile);
    EXPECT_EQ(counter.reads, 0);
}

// A sample rate of 0 gets past the layer's own checks and is turned down by the host. The host's
// code must survive instead of being replaced by UnsupportedFile, and the decoder, already opened
// by then, must be destroyed although no stream exists to own it.
TEST_F(StreamCallbacksTest, HostRefusalKeepsTheHostErrorAndReleasesTheRecord) {
    FakeDecoderScript& script = new_script();
    script.sample_rate = 0;
    EXPECT_EQ(create(0, &script), 0u);
    EXPECT_EQ(NOXAS_ErrorGetCode(), NOXAS_ERROR_FORMAT);
    EXPECT_TRUE(script.destroyed);
}

// One-byte samples register as 0x1, two- and three-byte ones as 0, and the float flag overrides
// the width. In the last case the caller also sets bit 0x1, yet it does not come back: the sample
// width decides that bit, not the caller.
TEST_F(StreamCallbacksTest, RegisteredFormatFollowsSampleWidthAndFloatFlag) {
    struct Case {
        int64_t bytes_per_sample;
        int64_t channels;
        uint32_t flags;
        uint32_t registered;
    } cases[] = {
        {1, 1, 0, 0x1},
        {2, 2, 0, 0},
        {3, 2, 0, 0},
        {2, 2, 0x100, 0x100},
        {4, 2, 0x100, 0x100},
        // Only the flags the host stream understands are passed on.
        {2, 2, 0xFFFFFFFFu & ~0x100u, 0x3F24019Cu & ~0x100u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes_per_sample);
        FakeDecoderScript& script = new_script();
        script.bytes_per_sample = c.bytes_per_sample;
        script.bits_per_sample = 8 * c.bytes_per_sample;
        script.channels = c.channels;
        script.sample_rate = 22050;
        ASSERT_NE(create(c.flags, &script), 0u);
        NoxasStreamInfo info{};
        ASSERT_TRUE(NOXAS_StreamGetInfo(handle_, &info));
        EXPECT_EQ(info.frequency, 22050u);
        EXPECT_EQ(info.channels, static_cast<uint32_t>(c.channels));
        EXPECT_EQ(info.flags, c.registered);
        EXPECT_EQ(info.type, 0x10700u);
        // Resolution describes the source, not the delivery: the three-byte case reports 24
        // although its registered flags are those of 16-bit output.
        EXPECT_EQ(info.resolution, static_cast<uint32_t>(8 * c.bytes_per_sample));
        EXPECT_TRUE(NOXAS_StreamFree(handle_));
        // Cleared so that neither TearDown nor a later failed step frees the same handle again.
        handle_ = 0;
    }
}

TEST_F(StreamCallbacksTest, InfoReportsTheFileFlagTheHostPassesOn) {
    FakeDecoderScript& script = new_script();
    // The flag is given both when the file is opened and when the stream is created.
    ASSERT_NE(create(NOXAS_STREAM_RESTRATE, &script, kMagicFile, sizeof kMagicFile, NOXAS_STREAM_RESTRATE), 0u);
    NoxasStreamInfo info{};
    ASSERT_TRUE(NOXAS_StreamGetInfo(handle_, &info));
    EXPECT_EQ(info.flags & NOXAS_STREAM_RESTRATE, static_cast<uint32_t>(NOXAS_STREAM_RESTRATE));
}

// The length is blocks times channels times delivered width: 441000 * 2 * 2 = 1764000 for 16-bit
// stereo, and 441000 * 2 * 4 = 3528000 as float, whatever the source width. The script's
// bits_per_sample keeps its default, so the result has to follow bytes_per_sample.
TEST_F(StreamCallbacksTest, LengthCountsBytesOfTheDeliveredFormat) {
    struct Case {
        int64_t bytes_per_sample;
        int64_t channels;
        uint32_t flags;
        uint64_t length;
    } cases[] = {
        {2, 2, 0, 1764000}, {2, 2, 0x100, 3528000}, {3, 2, 0, 1764000},  // 24-bit goes out as 16-bit
        {1, 1, 0, 441000},  {1, 2, 0x100, 3528000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        FakeDecoderScript& script = new_script();
        script.total_blocks = 441000;
        script.bytes_per_sample = c.bytes_per_sample;
        script.channels = c.channels;
        ASSERT_NE(create(c.flags, &script), 0u);
        EXPECT_EQ(NOXAS_StreamGetLength(handle_, 0), c.length);
        EXPECT_EQ(NOXAS_ErrorGetCode(), 0);
        EXPECT_TRUE(NOXAS_StreamFree(handle_));
        handle_ = 0;
    }
}

TEST_F(StreamCallbacksTest, LengthRefusesEveryModeButBytes) {
    FakeDecoderScript& script = new_script();
    script.total_blocks = 10;
    ASSERT_NE(create(0, &script), 0u);
    // The whole mode word counts here: 0x100 is refused, whereas setting a position looks at the
    // low byte only and accepts it.
    for (uint32_t mode : {1u, 0x100u, 0x80000000u}) {
        EXPECT_EQ(NOXAS_StreamGetLength(handle_, mode), ~0ull);
        EXPECT_EQ(NOXAS_ErrorGetCode(), noxa_ape::UnsupportedMode);
    }
}

TEST_F(StreamCallbacksTest, SixteenBitBytesAreDeliveredUnchangedAndTheEndBitComesWithTheLastBytes) {
    FakeDecoderScript& script = new_script();
    script.total_blocks = 1500;
    // The bytes repeat after 256 steps, and offset 4000 lies 160 into a period, so a second read
    // that started again from the beginning could not match.
    for (int i = 0; i < 1500 * 4; ++i) script.pcm.push_back(static_cast<uint8_t>(i * 7));
    ASSERT_NE(create(0, &script), 0u);
    std::vector<uint8_t> out(4000);
    // 1000 blocks fit the first read without the end.
    EXPECT_EQ(NOXAS_StreamRead(handle_, out.data(), 4000), 4000u);
    // The remaining 500 blocks come with the end bit in the same call.
    EXPECT_EQ(NOXAS_StreamRead(handle_, out.data(), 4000), 2000u | NOXAS_STREAM_ENDED);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2000, script.pcm.begin() + 4000));
    // Once everything is delivered, a further read gives the end bit with no bytes.
    EXPECT_EQ(NOXAS_StreamRead(handle_, out.data(), 4000), NOXAS_STREAM_ENDED);
}

TEST_F(StreamCallbacksTest, EightBitBytesAreDeliveredUnchanged) {
    FakeDecoderScript& script = new_script();
    script.bytes_per_sample = 1;
    script.bits_per_sample = 8;
    script.channels = 1;
    // Both ends of the unsigned range and its midpoint, where an unwanted change to signed samples
    // would show.
    script.pcm = {0, 1, 127, 128, 200, 255};
    ASSERT_NE(create(0, &script), 0u);
    bool ended = false;
    EXPECT_EQ(pull_all(handle_, 4, &ended), script.pcm);
    EXPECT_TRUE(ended);
}

// The low byte is dropped by rounding down, not towards zero: 384 / 256 = 1.5 becomes 1, -384 /
// 256 = -1.5 becomes -2, and -1 stays -1.
TEST_F(StreamCallbacksTest, TwentyFourBitGoesOutAsItsUpperSixteenBits) {
    FakeDecoderScript& script = new_script();
    script.bytes_per_sample = 3;
    script.bits_per_sample = 24;
    script.channels = 1;
    script.pcm = le_samples({384, -384, -1, 0x7FFFFF, -0x800000, 255}, 3);
    ASSERT_NE(create(0, &script), 0u);
    EXPECT_EQ(pull_all(handle_, 6), le_samples({1, -2, -1, 0x7FFF, -0x8000, 0}, 2));
}

// Samples are divided by half their range; 8-bit ones are unsigned and first lose 128, so 64 gives
// -64 / 128 = -0.5. The divisors are powers of two and the samples fit a float's 24 significant
// bits, so exact comparison works. 0x7FFFFFFF would not fit, and the 32-bit case leaves it out.
TEST_F(StreamCallbacksTest, FloatDeliveryConvertsEverySampleWidth) {
    struct Case {
        int width;
        std::vector<int32_t> samples;
        std::vector<float> expected;
    } cases[] = {
        {1, {0, 128, 255, 64}, {-1.0f, 0.0f, 127.0f / 128, -0.5f}},
        {2, {-32768, 0, 16384, 32767}, {-1.0f, 0.0f, 0.5f, 32767.0f / 32768}},
        {3, {384, -384, -0x800000, 0x7FFFFF}, {384.0f / 8388608, -384.0f / 8388608, -1.0f, 8388607.0f / 8388608}},
        {4, {-0x7FFFFFFF - 1, 0, 0x40000000}, {-1.0f, 0.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        FakeDecoderScript& script = new_script();
        script.bytes_per_sample = c.width;
        script.bits_per_sample = 8 * c.width;
        script.channels = 1;
        // One-byte samples are unsigned and are copied as they are; the wider ones are signed and
        // written in little-endian order.
        script.pcm = c.width == 1 ? std::vector<uint8_t>(c.samples.begin(), c.samples.end())
                                  : le_samples(c.samples, c.width);
        script.total_blocks = static_cast<int64_t>(c.samples.size());
        ASSERT_NE(create(0x100, &script), 0u);
        EXPECT_EQ(NOXAS_StreamGetLength(handle_, 0), 4 * c.samples.size());
        const std::vector<uint8_t> out = pull_all(handle_, 8);
        ASSERT_EQ(out.size(), 4 * c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            float value;
            // Copied out because the byte buffer holds no float objects to point at.
            std::memcpy(&value, out.data() + 4 * i, 4);
            EXPECT_EQ(value, c.expected[i]) << "sample " << i;
            EXPECT_GE(value, -1.0f);
            EXPECT_LT(value, 1.0f);
        }
        EXPECT_TRUE(NOXAS_StreamFree(handle_));
        handle_ = 0;
    }
}

// A loop that ran until the buffer was full would never finish here, as the leftover bytes cannot
// take another sample. Samples remain in each case, so the exact comparison also shows that a
// short or empty read does not set the end bit.
TEST_F(StreamCallbacksTest, ReadsThatCannotHoldAWholeOutputSampleStopWithoutLooping) {
    struct Case {
        int width;
        uint32_t flags;
        uint32_t ask;
        uint32_t got;
    } cases[] = {
        {3, 0, 5, 4},      // 24-bit as 16-bit: two samples, one byte left over
        {2, 0x100, 6, 4},  // float: one sample, two bytes left over
        {3, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ask);
        FakeDecoderScript& script = new_script();
        script.bytes_per_sample = c.width;
        script.channels = 1;
        script.pcm = le_samples({1000, 2000, 3000, 4000}, c.width);
        ASSERT_NE(create(c.flags, &script), 0u);
        std::vector<uint8_t> out(c.ask);
        EXPECT_EQ(NOXAS_StreamRead(handle_, out.data(), c.ask), c.got);
        EXPECT_TRUE(NOXAS_StreamFree(handle_));
        handle_ = 0;
    }
}

// The exception must not reach the host. Although 64 bytes are scripted, the read reports the end
// with no data.
TEST_F(StreamCallbacksTest, DecoderExceptionEndsTheStream) {
    FakeDecoderScript& script = new_script();
    script.pcm.assign(64, 1);
    script.throw_in_get_data = true;
    ASSERT_NE(create(0, &script), 0u);
    uint8_t out[16];
    EXPECT_EQ(NOXAS_StreamRead(handle_, out, sizeof out), NOXAS_STREAM_ENDED);
}

// Valid positions run from 0 to 399; the length itself is already outside. The accepted case at
// the end shows that the refusals before it leave the stream usable.
TEST_F(StreamCallbacksTest, CanSetPositionChecksModeAndLength) {
    FakeDecoderScript& script = new_script();
    script.total_blocks = 100;  // 400 bytes
    ASSERT_NE(create(0, &script), 0u);
    uint64_t result = 0;
    struct Case {
        uint64_t position;
        uint32_t mode;
        int32_t ok;
        int32_t error;
    } cases[] = {
        {399, 0, 1, 0},
        {400, 0, 0, noxa_ape::BadPosition},
        {~0ull, 0, 0, noxa_ape::BadPosition},
        {0, 1, 0, noxa_ape::UnsupportedMode},
        {0, 0x100, 1, 0},  // only the low byte names the mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(NOXAS_StreamSetPosition(handle_, c.position, c.mode, &result), c.ok);
        EXPECT_EQ(NOXAS_ErrorGetCode(), c.error);
    }
}

// Each sample holds its own index, so block n contains 2n and 2n + 1. Byte 1001 lies in block 1001
// / 4 = 250, which must deliver 500 and 501. The first read took two blocks, so samples left over
// from before the seek would show up as 4 and 5.
TEST_F(StreamCallbacksTest, SetPositionSeeksToTheBlockAndDropsBufferedSamples) {
    FakeDecoderScript& script = new_script();
    script.total_blocks = 2000;
    for (int i = 0; i < 2000 * 2; ++i) {
        const std::vector<uint8_t> sample = le_samples({i}, 2);
        script.pcm.insert(script.pcm.end(), sample.begin(), sample.end());
    }
    ASSERT_NE(create(0, &script), 0u);
    uint8_t first[8];
    ASSERT_EQ(NOXAS_StreamRead(handle_, first, sizeof first), 8u);
    uint64_t result = 0;
    ASSERT_TRUE(NOXAS_StreamSetPosition(handle_, 1001, 0, &result));
    EXPECT_EQ(script.last_seek, 250);
    EXPECT_EQ(result, 1001u);  // not rounded to the block
    uint8_t out[4];
    ASSERT_EQ(NOXAS_StreamRead(handle_, out, sizeof out), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), le_samples({500, 501}, 2));
}

// With two channels the divisor is 8 for float, 2 for 8-bit and 4 for 24-bit delivered as 16-bit:
// 1001 / 8 = 125, 1001 / 2 = 500, 1001 / 4 = 250. Using the source width would give 1001 / 6 = 166
// for the last.
TEST_F(StreamCallbacksTest, SetPositionDividesByTheDeliveredSampleSize) {
    struct Case {
        int width;
        uint32_t flags;
        int32_t block;
    } cases[] = {{2, 0x100, 125}, {1, 0, 500}, {3, 0, 250}};
    for (const Case& c : cases) {
        FakeDecoderScript& script = new_script();
        script.bytes_per_sample = c.width;
        script.total_blocks = 100000;
        ASSERT_NE(create(c.flags, &script), 0u);
        uint64_t result = 0;
        EXPECT_TRUE(NOXAS_StreamSetPosition(handle_, 1001, 0, &result));
        EXPECT_EQ(script.last_seek, c.block);
        EXPECT_TRUE(NOXAS_StreamFree(handle_));
        handle_ = 0;
    }
}

// Position 40 is well inside the 8000 bytes, so the position check passes and the failure comes
// from the decoder's seek. A negative result and an exception must look the same to the caller.
TEST_F(StreamCallbacksTest, FailedSeekReports7) {
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws);
        FakeDecoderScript& script = new_script();
        script.total_blocks = 2000;
        script.seek_result = -1;
        script.throw_in_seek = throws;
        ASSERT_NE(create(0, &script), 0u);
        uint64_t result = 0;
        EXPECT_EQ(NOXAS_StreamSetPosition(handle_, 40, 0, &result), 0);
        EXPECT_EQ(result, ~0ull);
        EXPECT_EQ(NOXAS_ErrorGetCode(), noxa_ape::BadPosition);
        EXPECT_TRUE(NOXAS_StreamFree(handle_));
        handle_ = 0;
    }
}

TEST_F(StreamCallbacksTest, FreeReleasesTheDecoderAndTheHostClosesTheFile) {
    FakeDecoderScript& script = new_script();
    ASSERT_NE(create(0, &script), 0u);
    // One open file: the stream uses the one it was given and opens no second.
    EXPECT_EQ(NOXAS_OpenFileCount(), 1u);
    EXPECT_TRUE(NOXAS_StreamFree(handle_));
    handle_ = 0;
    EXPECT_TRUE(script.destroyed);
    EXPECT_EQ(NOXAS_OpenFileCount(), 0u);
}

TEST(StreamCallbackTable, LayoutIsTheHosts) {
    const noxa_ape::StreamCallbacks& table = noxa_ape::stream_callbacks();
    // One address-size slot per entry after the flags word (padded to an
    // address on 64-bit targets).
    ASSERT_EQ(sizeof(table), 15 * sizeof(uintptr_t));
    // Viewed as plain slots because the host finds each callback by its place in the table, not by
    // its name.
    const auto* words = reinterpret_cast<const uintptr_t*>(&table);
    EXPECT_EQ(words[0], 0u);  // flags and the padding
    for (int index : {1, 2, 5, 6, 7}) EXPECT_NE(words[index], 0u) << index;
    for (int index : {3, 4, 8, 9, 10, 11, 12, 13, 14}) EXPECT_EQ(words[index], 0u) << index;
    // Comparing members with slots catches two swapped entries, which the null checks above would
    // let through.
    EXPECT_EQ(words[1], reinterpret_cast<uintptr_t>(table.free_stream));
    EXPECT_EQ(words[2], reinterpret_cast<uintptr_t>(table.stream_length));
    EXPECT_EQ(words[5], reinterpret_cast<uintptr_t>(table.stream_info));
    EXPECT_EQ(words[6], reinterpret_cast<uintptr_t>(table.can_set_position));
    EXPECT_EQ(words[7], reinterpret_cast<uintptr_t>(table.set_position));
}

// Without a record each callback gives its failure value: the end bit, an all-ones length or
// position, or 0 for a refused position. The information call leaves the structure as it was, and
// for the release, returning at all is the check.
TEST(StreamCallbackGuards, EveryCallbackToleratesAnAbsentRecord) {
    const noxa_ape::StreamCallbacks& table = noxa_ape::stream_callbacks();
    uint8_t buffer[8];
    EXPECT_EQ(noxa_ape::sample_callback(1, buffer, sizeof buffer, nullptr), NOXAS_STREAM_ENDED);
    EXPECT_EQ(table.stream_length(nullptr, 0), ~0ull);
    EXPECT_EQ(table.can_set_position(nullptr, 0, 0), 0);
    EXPECT_EQ(table.set_position(nullptr, 0, 0), ~0ull);
    NoxasStreamInfo info{};
    table.stream_info(nullptr, &info);
    EXPECT_EQ(info.type, 0u);
    table.free_stream(nullptr);
}

}  // namespace
}  // namespace noxa_host_test
