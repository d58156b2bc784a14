// The output ring and the sample writer: the worked examples, the writer's
// edge values, and the per-format writers checked against write_block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decode/block_writer.h"
#include "decode/crc32.h"
#include "decode/output_ring.h"
#include "decode/sample_writer.h"

namespace noxa_ape {
namespace {

// Bitwise CRC-32 straight from the polynomial, independent of the table.
uint32_t bitwise_crc32(const std::vector<uint8_t>& bytes) {
    // The register starts at all ones and is complemented on return, so the result is a finished
    // CRC. Code that holds a running register has to complement it before comparing with this
    // function.
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Sets just the channel count, the sample width and the bytes per block, for example 2 * 24 / 8 =
// 6. The division rounds down, so the unsupported mono 12-bit format gets a block_align of 1.
WaveFormat format_of(int channels, int bits) {
    WaveFormat format;
    format.channels = static_cast<uint16_t>(channels);
    format.bits_per_sample = static_cast<uint16_t>(bits);
    format.block_align = static_cast<uint16_t>(channels * bits / 8);
    return format;
}

// crc32_update takes and returns the raw register: the caller supplies the all-ones start and does
// the final complement. Both implementations are first held to the published check value, so the
// second comparison, over each byte value once in descending order, has a proven reference.
TEST(Crc32, MatchesTheStandardCheckValue) {
    const std::vector<uint8_t> text = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(~crc32_update(0xFFFFFFFFu, text.data(), text.size()), 0xCBF43926u);
    EXPECT_EQ(bitwise_crc32(text), 0xCBF43926u);
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(255 - i);
    EXPECT_EQ(~crc32_update(0xFFFFFFFFu, all.data(), all.size()), bitwise_crc32(all));
}

TEST(Crc32, WordUpdateEqualsFourByteUpdates) {
    std::mt19937 random(11);
    for (int i = 0; i < 1000; ++i) {
        const uint32_t crc = static_cast<uint32_t>(random());
        const uint32_t word = static_cast<uint32_t>(random());
        // The word stands for four bytes with the lowest first: 0x04030201 must act like the bytes
        // 1, 2, 3, 4. The start register is random too, since the equality has to hold in the
        // middle of a stream.
        const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                  static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
        ASSERT_EQ(crc32_update_word(crc, word), crc32_update(crc, bytes, 4));
    }
}

// The length of bytes is also the expected block size: the test looks for an untouched guard byte
// right behind it in an 8-byte buffer, so a case may hold at most 7 bytes.
struct WriterCase {
    const char* name;
    int channels;
    int bits;
    int32_t x;
    int32_t y;
    std::vector<uint8_t> bytes;
};

TEST(WriteBlock, WritesTheStoredBytesOfEachFormat) {
    // Stereo is rebuilt as first = x - y/2, rounded toward zero, and second = first + y. For x =
    // -1, y = 65535 that is -1 - 32767 = -32768 and then 32767, the two limits of 16 bits. 8-bit
    // samples are stored with 128 added: x = 0, y = -3 gives 1 and -2, hence 0x81 and 0x7E. Mono
    // ignores y, which is why the 99 leaves no trace.
    const std::vector<WriterCase> cases = {
        {"stereo 16, odd negative Y truncates toward zero", 2, 16, 0, -3, {0x01, 0x00, 0xFE, 0xFF}},
        {"stereo 16, both ends of the range", 2, 16, -1, 65535, {0x00, 0x80, 0xFF, 0x7F}},
        {"stereo 24, beyond the 16-bit range", 2, 24, 32767, 1, {0xFF, 0x7F, 0x00, 0x00, 0x80, 0x00}},
        {"stereo 24, -1 and -8388608", 2, 24, -4194304, -8388607, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80}},
        {"stereo 8", 2, 8, 0, -3, {0x81, 0x7E}},
        {"mono 8, zero", 1, 8, 0, 99, {0x80}},
        {"mono 8, -128", 1, 8, -128, 0, {0x00}},
        {"mono 16, low 16 bits only", 1, 16, 0x12345678, 0, {0x78, 0x56}},
        {"mono 24, -1", 1, 24, -1, 0, {0xFF, 0xFF, 0xFF}},
        {"mono 24, -8388608", 1, 24, -8388608, 0, {0x00, 0x00, 0x80}},
        {"mono 24, 8388607", 1, 24, 8388607, 0, {0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[8];
        std::memset(out, 0xAA, sizeof out);
        uint32_t crc = 0xFFFFFFFFu;
        write_block(c.x, c.y, format_of(c.channels, c.bits), out, crc);
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes);
        EXPECT_EQ(out[c.bytes.size()], 0xAA) << "wrote past the block";
        // write_block advances a raw register as well, so it is complemented before being compared
        // with the finished CRC of the expected bytes.
        EXPECT_EQ(~crc, bitwise_crc32(c.bytes));
    }
}

TEST(WriteBlock, Stereo16OutOfRangeThrowsAndWritesNothing) {
    // first = 32767, second = 32768.
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    uint32_t crc = 0x12345678u;
    EXPECT_THROW(write_block(32767, 1, format_of(2, 16), out, crc), int);
    // EXPECT_THROW checks just the type, so this second call catches the int to check its value.
    // The first sample, -32768, is still valid here; the buffer staying at 0xAA shows that both
    // samples are checked before either is stored.
    try {
        write_block(-32768, -1, format_of(2, 16), out, crc);  // second = -32769
        ADD_FAILURE() << "no error for -32769";
    } catch (int code) {
        EXPECT_EQ(code, -1);
    }
    EXPECT_EQ(crc, 0x12345678u);
    for (uint8_t b : out) EXPECT_EQ(b, 0xAA);
}

// Unlike a sample out of range, an unknown format is no error: the call returns normally, with
// buffer and register unchanged. An exception here would fail the test.
TEST(WriteBlock, UnsupportedFormatsWriteNothing) {
    for (const auto& format : {format_of(2, 32), format_of(1, 12), format_of(3, 16), format_of(0, 16)}) {
        uint8_t out[8];
        std::memset(out, 0xAA, sizeof out);
        uint32_t crc = 0xFFFFFFFFu;
        write_block(100, 200, format, out, crc);
        EXPECT_EQ(crc, 0xFFFFFFFFu);
        for (uint8_t b : out) EXPECT_EQ(b, 0xAA);
    }
}

// The hot-loop writers must agree with write_block byte for byte, CRC
// included, over the whole input range (values far outside every format's
// range wrap the same way in both).
template <int Channels, int Bits>
void expect_writer_matches_reference() {
    SCOPED_TRACE(testing::Message() << Channels << " channels, " << Bits << " bits");
    // The seed depends on the format alone (216 for stereo 16), so a failing pair comes up again
    // on the next run.
    std::mt19937 random(Channels * 100 + Bits);
    std::uniform_int_distribution<int32_t> wide(INT32_MIN, INT32_MAX);
    // Full-range pairs almost always overflow stereo 16, so three of four pairs come from this
    // range, which yields both accepted and refused blocks.
    std::uniform_int_distribution<int32_t> narrow(-40000, 40000);
    const WaveFormat format = format_of(Channels, Bits);
    for (int i = 0; i < 20000; ++i) {
        const bool use_wide = i % 4 == 0;
        const int32_t x = use_wide ? wide(random) : narrow(random);
        const int32_t y = use_wide ? wide(random) : narrow(random);
        uint8_t expected[8] = {};
        uint8_t actual[8] = {};
        // Each round starts from a different register value, and both writers must start from the
        // same one.
        uint32_t expected_crc = 0xFFFFFFFFu - static_cast<uint32_t>(i);
        uint32_t actual_crc = expected_crc;
        bool threw = false;
        try {
            write_block(x, y, format, expected, expected_crc);
        } catch (int) {
            threw = true;
        }
        // The two report a refused block differently: write_block throws an int, BlockWriter
        // returns false. Bytes and CRC are compared for accepted blocks only.
        const bool ok = BlockWriter<Channels, Bits>::write(x, y, actual, actual_crc);
        ASSERT_EQ(ok, !threw) << x << " " << y;
        if (ok) {
            // All 8 bytes are compared, so a nonzero byte stored behind the block by one writer
            // shows up too.
            ASSERT_EQ(0, std::memcmp(expected, actual, sizeof expected)) << x << " " << y;
            ASSERT_EQ(expected_crc, actual_crc);
        }
    }
}

TEST(BlockWriter, EveryFormatMatchesWriteBlock) {
    expect_writer_matches_reference<1, 8>();
    expect_writer_matches_reference<1, 16>();
    expect_writer_matches_reference<1, 24>();
    expect_writer_matches_reference<2, 8>();
    expect_writer_matches_reference<2, 16>();
    expect_writer_matches_reference<2, 24>();
}

// A run written at once must give the bytes, the CRC and the count of the
// same blocks written one by one, which stop at the first block refused.
template <int Channels, int Bits>
void expect_run_matches_blocks(int32_t refused_at) {
    SCOPED_TRACE(testing::Message() << Channels << " channels, " << Bits << " bits, refused at " << refused_at);
    constexpr int32_t kCount = 300;
    constexpr int32_t kBytes = Channels * Bits / 8;
    std::mt19937 random(static_cast<uint32_t>(Channels * 1000 + Bits + refused_at));
    // Within this range both stereo samples stay inside ±24000 (16000 + 16000/2), so no random
    // block is refused by accident.
    std::uniform_int_distribution<int32_t> narrow(-16000, 16000);
    std::vector<int32_t> x(kCount);
    std::vector<int32_t> y(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        x[i] = narrow(random);
        y[i] = narrow(random);
    }
    // Both ends of the 16-bit range, and just past one of them.
    x[7] = 32767;
    y[7] = 0;
    x[8] = -32768;
    y[8] = 0;
    // With 40000 one stereo sample is at least 40000 whatever the sign of y: the first if y is
    // negative, the second if it is positive. Stereo 16 therefore must refuse this block.
    if (refused_at >= 0) x[refused_at] = 40000;
    std::vector<uint8_t> expected(kCount * kBytes, 0xAA);
    std::vector<uint8_t> actual(kCount * kBytes, 0xAA);
    uint32_t expected_crc = 0x01234567u;
    uint32_t actual_crc = expected_crc;
    int32_t expected_count = 0;
    // The expected count comes from the single-block writer and not from refused_at, because a
    // format that accepts 40000 runs on to kCount.
    while (expected_count < kCount &&
           BlockWriter<Channels, Bits>::write(x[expected_count], y[expected_count],
                                              expected.data() + expected_count * kBytes, expected_crc))
        ++expected_count;
    const int32_t count = BlockWriter<Channels, Bits>::write_run(x.data(), y.data(), kCount, actual.data(), actual_crc);
    ASSERT_EQ(count, expected_count);
    EXPECT_EQ(actual_crc, expected_crc);
    // Only the accepted blocks are compared; what the run leaves behind them is not fixed here.
    // The count check above must stop the test first, as count sets the length.
    EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), static_cast<size_t>(count * kBytes)));
}

TEST(BlockWriter, RunsMatchBlockByBlock) {
    // -1 means no refused block; the others are the first, second, a middle and the last of the
    // 300 blocks. Values must stay below kCount, since they index x.
    for (int32_t refused_at : {-1, 0, 1, 150, 299}) {
        expect_run_matches_blocks<2, 16>(refused_at);
        expect_run_matches_blocks<2, 24>(refused_at);
        expect_run_matches_blocks<1, 16>(refused_at);
        expect_run_matches_blocks<2, 8>(refused_at);
    }
    // A run of the zero writer fills every block and leaves the CRC.
    uint8_t out[13];
    std::memset(out, 0xAA, sizeof out);
    uint32_t crc = 77;
    const int32_t values[2] = {5, 6};
    // The block size is a run-time value here: two blocks of 6 bytes fill out[0] to out[11], and
    // out[12] is the guard.
    EXPECT_EQ(ZeroBlockWriter{6}.write_run(values, values, 2, out, crc), 2);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], 0);
    EXPECT_EQ(out[12], 0xAA);
    EXPECT_EQ(crc, 77u);
}

TEST(BlockWriter, ZeroWriterFillsItsBlockAndLeavesTheCrc) {
    uint8_t out[7];
    std::memset(out, 0xAA, sizeof out);
    uint32_t crc = 77;
    EXPECT_TRUE(ZeroBlockWriter{6}.write(5, 6, out, crc));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], 0);
    EXPECT_EQ(out[6], 0xAA);
    EXPECT_EQ(crc, 77u);
}

TEST(OutputRing, CreateSetsCountersAndRefusesBadSizes) {
    OutputRing ring;
    EXPECT_EQ(ring.total(), 0);
    ASSERT_TRUE(ring.create(10, 4));
    // 10 usable bytes + 4 for a block that runs over the mark + 1 that stays free, so that a full
    // ring differs from an empty one.
    EXPECT_EQ(ring.total(), 15);
    EXPECT_EQ(ring.end(), 15);
    EXPECT_EQ(ring.free_space(), 10);
    EXPECT_EQ(ring.fill_level(), 0);
    EXPECT_FALSE(ring.create(-1, 4));
    // INT32_MAX + 4 + 1 does not fit in 32 bits. A refused create also gives up the earlier ring:
    // total is 0 afterwards, not 15.
    EXPECT_FALSE(ring.create(INT32_MAX, 4));
    EXPECT_EQ(ring.total(), 0);
}

TEST(OutputRing, BlockCrossingTheMarkWrapsAndIsReadInOrder) {
    OutputRing ring;
    ASSERT_TRUE(ring.create(10, 4));
    // Bring head and tail to 8.
    for (uint8_t b = 0; b < 8; ++b) {
        *ring.write_pointer() = b;
        ring.commit(1);
    }
    uint8_t scratch[16];
    ASSERT_EQ(ring.get(scratch, 8), 8);
    ASSERT_EQ(ring.head(), 8);
    ASSERT_EQ(ring.tail(), 8);

    const uint8_t block[4] = {10, 11, 12, 13};
    std::memcpy(ring.write_pointer(), block, 4);
    // The block occupies 8 to 11 in one piece. The tail reaches 12, past the mark at 15 - 4 = 11,
    // so end records where the data stops and writing resumes at 0.
    ring.commit(4);
    EXPECT_EQ(ring.end(), 12);
    EXPECT_EQ(ring.tail(), 0);
    EXPECT_EQ(ring.fill_level(), 4);
    // Head 8 - tail 0 - 1: the tail must not catch up with the head, as equal positions mean
    // empty.
    EXPECT_EQ(ring.free_space(), 7);

    const uint8_t more[3] = {20, 21, 22};
    std::memcpy(ring.write_pointer(), more, 3);
    ring.commit(3);
    EXPECT_EQ(ring.fill_level(), 7);
    uint8_t out[7] = {};
    // Reads 8 to 11 up to end, then 0 to 2 from the start, which leaves the head at 3.
    ASSERT_EQ(ring.get(out, 7), 7);
    const uint8_t expected[7] = {10, 11, 12, 13, 20, 21, 22};
    EXPECT_EQ(0, std::memcmp(out, expected, 7));
    EXPECT_EQ(ring.head(), 3);
    EXPECT_EQ(ring.fill_level(), 0);
}

TEST(OutputRing, RemovalsAreClampedToWhatIsPresent) {
    OutputRing ring;
    ASSERT_TRUE(ring.create(10, 4));
    // Nothing is written before these commits, since the test looks at positions and counts only.
    for (int i = 0; i < 9; ++i) ring.commit(1);
    uint8_t scratch[16];
    ring.get(scratch, 6);  // head 6, tail 9
    ring.commit(4);        // tail 13 >= 11: end 13, tail 0
    ring.commit(2);        // tail 2
    ASSERT_EQ(ring.fill_level(), 9);
    // Two bytes go from the front (tail 2 to 0) and one from below end 13, giving tail 12 and 12 -
    // 6 = 6 bytes left.
    ring.remove_tail(3);  // back across the wrap
    EXPECT_EQ(ring.tail(), 12);
    EXPECT_EQ(ring.fill_level(), 6);
    ring.remove_tail(100);
    EXPECT_EQ(ring.fill_level(), 0);
    EXPECT_EQ(ring.tail(), ring.head());
    ring.remove_tail(5);
    ring.remove_head(5);
    EXPECT_EQ(ring.tail(), ring.head());
    EXPECT_EQ(ring.fill_level(), 0);

    ring.commit(3);
    ring.remove_head(50);
    EXPECT_EQ(ring.fill_level(), 0);
    // The ring is empty at this point, so nothing is copied to the null destination.
    EXPECT_EQ(ring.get(nullptr, 3), 0);
    EXPECT_EQ(ring.get(scratch, 0), 0);
    // A request beyond the fill level is cut to it.
    ring.commit(2);
    EXPECT_EQ(ring.get(scratch, 10), 2);
    ring.reset();
    EXPECT_EQ(ring.head(), 0);
    EXPECT_EQ(ring.tail(), 0);
    // The wrap above had lowered end to 13; reset has to restore the full size.
    EXPECT_EQ(ring.end(), 15);
}

// Writing blocks as the frame decoder does, against a plain byte queue: the
// ring never loses, reorders or overwrites a byte while it is used within its
// free space.
TEST(OutputRing, BehavesAsAQueueUnderBlockWritesAndTailRemovals) {
    const int32_t align = 4;
    OutputRing ring;
    ASSERT_TRUE(ring.create(37 * align, 64 * align));
    std::vector<uint8_t> model;
    std::mt19937 random(5);
    uint8_t next = 0;
    for (int step = 0; step < 5000; ++step) {
        const int action = random() % 3;
        if (action == 0) {
            // Rounded down to whole blocks, because the byte-wise removals below can leave a free
            // space that is no multiple of 4.
            int32_t room = ring.free_space() / align;
            int32_t n = room == 0 ? 0 : static_cast<int32_t>(random() % (room + 1));
            for (int32_t i = 0; i < n; ++i) {
                // Fetched anew for each block, as the commit before it may have wrapped the tail
                // to 0.
                uint8_t* p = ring.write_pointer();
                for (int32_t j = 0; j < align; ++j) {
                    p[j] = next;
                    // next wraps after 255, but the ring holds at most 37 * 4 = 148 bytes, so the
                    // bytes present at one time all differ and a swap would show.
                    model.push_back(next++);
                }
                ring.commit(align);
            }
        } else if (action == 1 && !model.empty()) {
            int32_t n = static_cast<int32_t>(random() % (model.size() + 1));
            // One spare element keeps data() a valid pointer when n is 0.
            std::vector<uint8_t> out(static_cast<size_t>(n) + 1);
            ASSERT_EQ(ring.get(out.data(), n), n);
            ASSERT_TRUE(std::equal(out.begin(), out.begin() + n, model.begin()));
            model.erase(model.begin(), model.begin() + n);
        } else if (!model.empty()) {
            int32_t n = static_cast<int32_t>(random() % (model.size() + 1));
            // Takes back the newest bytes, so the model shrinks at its back, while get above
            // consumes from its front.
            ring.remove_tail(n);
            model.resize(model.size() - static_cast<size_t>(n));
        }
        ASSERT_EQ(ring.fill_level(), static_cast<int32_t>(model.size()));
        // Strictly below: a position that reaches end must already have moved to 0.
        ASSERT_LT(ring.tail(), ring.end());
        ASSERT_LT(ring.head(), ring.end());
    }
}

}  // namespace
}  // namespace noxa_ape
