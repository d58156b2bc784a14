// Readers used at the same time on different threads, as the contract
// allows (distinct handles), and a verify on several threads over caller
// callbacks, which the library must never enter twice at once. Run under
// ThreadSanitizer by scripts/tsan.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "fixture/damage.h"
#include "library/library_support.h"
#include "verify/stored_digest.h"

namespace noxa_test {
namespace {

// State shared by the three callbacks through their user pointer. The position is a plain integer
// that only stays correct when callbacks run one at a time; the two members that detect an overlap
// are atomic, so recording one is not a race itself.
struct GuardedInput {
    const std::vector<uint8_t>* bytes = nullptr;
    int64_t position = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
};

// Marks the callback as entered; two at once is a breach of the contract.
struct Entry {
    // fetch_add returns the count before the increment, so anything but 0 means another callback
    // is still running. The flag is only ever set, so one overlap stays visible until the test
    // ends.
    explicit Entry(GuardedInput& input) : input_(input) {
        if (input_.inside.fetch_add(1) != 0) input_.overlapped = true;
    }
    ~Entry() { input_.inside.fetch_sub(1); }
    GuardedInput& input_;
};

// Delivers what is left when count asks for more: with 100 bytes left, a request for 4096 returns
// 100 and the next one 0. The lower bound of 0 covers a position past the end, which guarded_seek
// accepts.
int32_t guarded_read(void* user, void* buffer, int32_t count) {
    auto& input = *static_cast<GuardedInput*>(user);
    Entry entry(input);
    const int64_t left = static_cast<int64_t>(input.bytes->size()) - input.position;
    const auto n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(count, left)));
    std::memcpy(buffer, input.bytes->data() + input.position, static_cast<size_t>(n));
    input.position += n;
    return n;
}

int guarded_seek(void* user, int64_t position) {
    auto& input = *static_cast<GuardedInput*>(user);
    Entry entry(input);
    input.position = position;
    return 0;
}

int64_t guarded_size(void* user) {
    auto& input = *static_cast<GuardedInput*>(user);
    Entry entry(input);
    return static_cast<int64_t>(input.bytes->size());
}

TEST(LibraryThreads, DistinctReadersOnDistinctThreads) {
    noxa_fixture::WrittenFile file = small_file(3990, 2, 16, 40000);
    // The digest goes in before the damaged copy is made, so that copy carries the digest of the
    // intact file and verify has something to disagree with.
    ASSERT_TRUE(noxa_ape::stamp_stored_digest(file.bytes));
    const std::vector<uint8_t> damaged = noxa_fixture::flip_frame_bytes(file, 2, 2);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Even threads share the intact bytes and odd ones the damaged copy, both read-only from here
    // on. The layout is t % 3, so threads 0 to 3 use layouts 0, 1, 2 and 0.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::vector<uint8_t>& bytes = t % 2 == 0 ? file.bytes : damaged;
            noxa_ape_reader* reader = nullptr;
            if (noxa_ape_reader_open_memory(bytes.data(), bytes.size(), &reader) != NOXA_APE_OK) {
                ++failures;
                return;
            }
            const WholeRead whole = read_to_end(reader, t % 3, 3000);
            noxa_ape_verify_result result{};
            const int verified = noxa_ape_reader_verify(reader, 2, &result);
            const bool expected = t % 2 == 0 ? verified == NOXA_APE_OK && whole.damaged_frames.empty()
                                             : verified == NOXA_APE_DAMAGED && whole.damaged_frames.size() == 1;
            // The seek shows that the handle still works after a full read and a verify, on
            // damaged input too.
            if (!expected || noxa_ape_reader_seek(reader, 123) != NOXA_APE_OK) ++failures;
            noxa_ape_reader_destroy(reader);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
}

TEST(LibraryThreads, VerifyOnSeveralThreadsEntersCallbacksOneAtATime) {
    noxa_fixture::WrittenFile file = small_file(3990, 2, 16, 60000);
    ASSERT_TRUE(noxa_ape::stamp_stored_digest(file.bytes));
    GuardedInput input;
    input.bytes = &file.bytes;
    const noxa_ape_io io = {guarded_read, guarded_seek, guarded_size};
    noxa_ape_reader* opened = nullptr;
    ASSERT_EQ(noxa_ape_reader_open_io(&io, &input, &opened), NOXA_APE_OK);
    // Declared after input, so the reader is destroyed first and its user pointer never dangles.
    Reader reader(opened);
    noxa_ape_verify_result result{};
    EXPECT_EQ(noxa_ape_reader_verify(reader.get(), 4, &result), NOXA_APE_OK);
    EXPECT_EQ(result.md5, NOXA_APE_MD5_MATCH);
    // Reading the whole file here without a seek shows that verify leaves the read position at the
    // start.
    EXPECT_EQ(read_to_end(reader.get(), NOXA_APE_PCM_PACKED).bytes, file.pcm.bytes);
    EXPECT_FALSE(input.overlapped);
}

}  // namespace
}  // namespace noxa_test
