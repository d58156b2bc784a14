// Writers used at the same time on different threads, each with frame
// workers of its own, as the contract allows (distinct handles): every one
// writes the file one writer alone writes. Run under ThreadSanitizer by
// scripts/tsan.sh.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fixture/signals.h"
#include "library/writer_support.h"

namespace noxa_test {
namespace {

TEST(LibraryThreads, DistinctWritersOnDistinctThreads) {
    // Two frames at level 1000, so that each writer's workers take one.
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, 1, 16, 44100, 80000, 9);
    WriteJob job;
    job.piece = 7000;
    const std::vector<uint8_t> alone = written_through_callbacks(pcm, job);
    job.threads = 2;
    constexpr int kWriters = 3;
    std::vector<std::vector<uint8_t>> files(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
        threads.emplace_back([&, i] { files[i] = written_through_callbacks(pcm, job); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<uint8_t>& file : files) EXPECT_EQ(file, alone);
}

}  // namespace
}  // namespace noxa_test
