// HostFileSource over files of the stand-in host's file layer.
#include <gtest/gtest.h>

#include <numeric>

#include "container/result_code.h"
#include "host/host_file_source.h"
#include "host_test_support.h"

namespace noxa_host_test {
namespace {

class HostFileSourceTest : public ::testing::Test {
protected:
    void open(size_t size) {
        bytes_.resize(size);
        std::iota(bytes_.begin(), bytes_.end(), uint8_t{0});
        file_ = host_api().file_open(1, bytes_.data(), 0, bytes_.size(), 0);
        ASSERT_NE(file_, nullptr);
        source_ = std::make_unique<noxa_ape::HostFileSource>(host_api(), file_);
    }
    void TearDown() override {
        source_.reset();
        // The source never closes the file: it is still open here.
        EXPECT_EQ(NOXAS_OpenFileCount(), file_ ? 1u : 0u);
        if (file_) host_api().file_close(file_);
    }

    std::vector<uint8_t> bytes_;
    noxa_ape::HostFile file_ = nullptr;
    std::unique_ptr<noxa_ape::HostFileSource> source_;
};

TEST_F(HostFileSourceTest, ShortReadReportsWhatArrived) {
    open(8);
    uint8_t buffer[10] = {};
    uint32_t got = 99;
    EXPECT_EQ(source_->read(buffer, 10, &got), noxa_ape::kShortRead);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(buffer[7], 7);
    EXPECT_EQ(source_->read(buffer, 1, &got), noxa_ape::kShortRead);
    EXPECT_EQ(got, 0u);
}

TEST_F(HostFileSourceTest, ZeroByteReadSucceeds) {
    open(8);
    uint8_t buffer[1];
    uint32_t got = 99;
    EXPECT_EQ(source_->read(buffer, 0, &got), noxa_ape::kSuccess);
    EXPECT_EQ(got, 0u);
}

TEST_F(HostFileSourceTest, SeekOrigins) {
    open(1000);
    struct Case {
        int32_t start;
        int32_t offset;
        int32_t origin;
        int32_t result;
        int64_t position;
    } cases[] = {
        {100, -16, 1, 0, 84},   {100, 16, 2, 0, 984},   {100, 16, 0, 0, 16},
        {100, 0, 2, 0, 1000},   {100, -101, 1, 1, 100},  // before the start: refused, position kept
        {100, 1001, 0, 1, 100},                          // past the end of the memory block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ASSERT_EQ(source_->seek(c.start, 0), 0);
        EXPECT_EQ(source_->seek(c.offset, c.origin), c.result);
        EXPECT_EQ(source_->position(), c.position);
    }
    EXPECT_EQ(source_->size(), 1000);
}

TEST_F(HostFileSourceTest, ReadsFollowSeeks) {
    open(300);
    ASSERT_EQ(source_->seek(10, 2), 0);  // counts back from the end
    uint8_t buffer[4];
    uint32_t got = 0;
    EXPECT_EQ(source_->read(buffer, 4, &got), noxa_ape::kSuccess);
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(290));
    EXPECT_EQ(source_->position(), 294);
}

// Targets are 64-bit, as the host's file layer takes them: every position of
// a file up to the format's 4 GiB and beyond (a tag in front) is reached, by
// every origin, and nothing wraps at 2^31 or 2^32.
TEST(HostFileSourceLarge, TargetsPast2GiBAreReached) {
    struct Far {
        uint64_t position = 0;
        uint64_t length = 0x100000010ull;  // 4 GiB and 16 bytes
    } far;
    NoxasFileProcs procs{};
    procs.close = [](void*) {};
    procs.read = [](void*, uint32_t, void*) -> uint32_t { return 0; };
    procs.length = [](void* user) -> uint64_t { return static_cast<Far*>(user)->length; };
    procs.seek = [](uint64_t offset, void* user) -> int32_t {
        auto* f = static_cast<Far*>(user);
        if (offset > f->length) return 0;
        f->position = offset;
        return 1;
    };
    noxa_ape::HostFile file = host_api().file_open_user(0, 0, &procs, &far);
    ASSERT_NE(file, nullptr);
    {
        noxa_ape::HostFileSource source(host_api(), file);
        EXPECT_EQ(source.size(), 0x100000010ll);
        struct Case {
            int64_t offset;
            int32_t origin;
            int32_t result;
            int64_t position;
        } cases[] = {
            {0x7FFFFFF0, 0, 0, 0x7FFFFFF0},        {0x20, 1, 0, 0x80000010},     // across 2^31
            {0xFFFFFFF8ll, 0, 0, 0xFFFFFFF8ll},    {0x10, 1, 0, 0x100000008ll},  // across 2^32
            {0x10, 2, 0, 0x100000000ll},                                         // back from the end
            {-0x100000001ll, 1, 1, 0x100000000ll},  // before the start: refused, position kept
            {0x100000011ll, 0, 1, 0x100000000ll},   // past the end: the host refuses
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.offset);
            EXPECT_EQ(source.seek(c.offset, c.origin), c.result);
            EXPECT_EQ(source.position(), c.position);
        }
    }
    host_api().file_close(file);
}

}  // namespace
}  // namespace noxa_host_test
