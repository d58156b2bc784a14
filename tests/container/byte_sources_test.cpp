/*
 * Runs one sequence of sizes, reads and seeks over ten bytes valued 10 to 19, so that a byte's
 * value reveals the offset it came from. check_contract needs a freshly opened source, since it
 * expects position 0, and each later expectation builds on the position the previous call left.
 * The memory source passes through it once for each of two constructors, the file source once over
 * a temporary file with the same bytes. Simulated read failures and paths that cannot be opened
 * are tested apart.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <string>

#include "container/file_source.h"
#include "container/memory_source.h"

namespace {

using noxa_ape::ByteSource;
using noxa_ape::FileSource;
using noxa_ape::MemorySource;

const std::vector<uint8_t> kBytes = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// The contract every source keeps, checked on both implementations.
void check_contract(ByteSource& source) {
    EXPECT_EQ(source.size(), 10);
    EXPECT_EQ(source.position(), 0);
    uint8_t buffer[16] = {};
    // Starts at a value no read here delivers, so the 4 below must have been written by the call.
    uint32_t got = 99;
    EXPECT_EQ(source.read(buffer, 4, &got), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buffer[3], 13);
    EXPECT_EQ(source.position(), 4);

    EXPECT_EQ(source.seek(-2, 1), 0);
    EXPECT_EQ(source.position(), 2);
    EXPECT_EQ(source.seek(3, 2), 0);  // size - offset
    EXPECT_EQ(source.position(), 7);
    // A short read delivers what there is, says how much, and reports it.
    EXPECT_NE(source.read(buffer, 8, &got), 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(buffer[2], 19);
    EXPECT_EQ(source.position(), 10);
    EXPECT_NE(source.read(buffer, 1, &got), 0);
    EXPECT_EQ(got, 0u);

    // Before the start is refused and leaves the position alone; past the
    // end is a position at which nothing can be read.
    EXPECT_NE(source.seek(-11, 1), 0);
    EXPECT_EQ(source.position(), 10);
    EXPECT_NE(source.seek(-1, 0), 0);
    EXPECT_EQ(source.seek(50, 0), 0);
    EXPECT_NE(source.read(buffer, 1, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_NE(source.seek(0, 3), 0);
    EXPECT_EQ(source.seek(0, 0), 0);
    EXPECT_EQ(source.read(buffer, 0, &got), 0);
    EXPECT_EQ(got, 0u);
}

TEST(MemorySource, KeepsTheByteSourceContract) {
    MemorySource owned(kBytes);
    check_contract(owned);
    MemorySource borrowed(kBytes.data(), kBytes.size());
    check_contract(borrowed);
}

TEST(MemorySource, SimulatesUnknownSizeAndFailingReads) {
    MemorySource source(kBytes);
    source.hide_size(true);
    EXPECT_EQ(source.size(), 0);
    // The first read ends at offset 4, so the next finds only bytes 4 and 5 before the failure
    // point: it reports an error with got at 2, and the last byte delivered is 15.
    source.fail_reads_from(6);
    uint8_t buffer[10] = {};
    uint32_t got = 0;
    EXPECT_EQ(source.read(buffer, 4, &got), 0);
    EXPECT_NE(source.read(buffer, 4, &got), 0);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buffer[1], 15);
    EXPECT_EQ(source.read_calls(), 2u);
    // -1 lifts the limit; the position is still 6, so exactly four bytes remain.
    source.fail_reads_from(-1);
    source.hide_size(false);
    EXPECT_EQ(source.read(buffer, 4, &got), 0);
    EXPECT_EQ(source.size(), 10);

    // A null pointer counts as an empty source, whatever size is passed with it.
    MemorySource nothing(nullptr, 5);
    EXPECT_EQ(nothing.size(), 0);
    EXPECT_NE(nothing.read(buffer, 1, &got), 0);
}

TEST(FileSource, KeepsTheByteSourceContract) {
    char path[] = "/tmp/noxa_file_source_XXXXXX";
    int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, kBytes.data(), kBytes.size()), static_cast<ssize_t>(kBytes.size()));
    close(descriptor);
    {
        auto source = FileSource::open(path);
        ASSERT_TRUE(source);
        check_contract(*source);
    }
    std::remove(path);
    EXPECT_FALSE(FileSource::open(path));
    EXPECT_FALSE(FileSource::open("/tmp"));  // a directory is not a file
}

}  // namespace
