// Eight streams decoded at once on eight threads through the stand-in host
// and the add-on loaded as a plugin, each stream used by one thread only:
// every stream gives exactly what it gives when decoded alone. Built with
// ThreadSanitizer by scripts/tsan.sh, this also shows that the add-on and
// the host share no unsynchronised state between streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "host/host_test_support.h"
#include "support/corpus.h"

namespace {

using namespace noxa_host_test;

struct StreamPlan {
    const std::vector<uint8_t>* file;
    uint32_t flags;
    uint64_t start;  // byte position set before pulling (0: from the start)
    uint32_t chunk;
};

// What a stream delivers from creation to its end, with the host error of
// each step that failed; run on whichever thread calls it.
struct StreamResult {
    bool created = false;
    int32_t create_error = 0;
    bool positioned = true;
    std::vector<uint8_t> pcm;
    bool ended = false;
};

StreamResult play(const StreamPlan& plan) {
    StreamResult result;
    const uint32_t stream = NOXAS_StreamCreateFile(1, plan.file->data(), 0, plan.file->size(), plan.flags);
    result.created = stream != 0;
    result.create_error = NOXAS_ErrorGetCode();
    if (!stream) return result;
    if (plan.start != 0) result.positioned = NOXAS_StreamSetPosition(stream, plan.start, NOXAS_POS_BYTE, nullptr) == 1;
    result.pcm = pull_all(stream, plan.chunk, &result.ended);
    NOXAS_StreamFree(stream);
    return result;
}

std::vector<StreamPlan> plans(const std::vector<std::vector<uint8_t>>& files) {
    const uint32_t flag_cycle[] = {0, NOXAS_SAMPLE_FLOAT, NOXAS_SAMPLE_8BITS, 0};
    const uint32_t chunks[] = {4096, 1000, 65536, 333};
    std::vector<StreamPlan> list;
    for (size_t i = 0; i < 8; ++i) {
        const std::vector<uint8_t>& file = files[i % files.size()];
        // Half the streams start in the middle of a frame.
        const uint64_t start = i % 2 ? 40000 + 4 * i : 0;
        list.push_back({&file, flag_cycle[i % 4], start, chunks[i % 4]});
    }
    return list;
}

std::vector<std::vector<uint8_t>> test_files() {
    std::vector<std::vector<uint8_t>> files = {
        noxa_test::read_file(std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape")};
    // Real files of other encoders, when the corpus is present: a few of the
    // playable ones, so that the streams differ in version and format.
    if (!noxa_test::corpus_dir().empty()) {
        std::vector<std::string> versions;
        for (const noxa_test::ManifestRow& row : noxa_test::corpus_manifest()) {
            if (files.size() >= 4) break;
            const auto name = row.find("file");
            const auto version = row.find("version");
            if (name == row.end() || version == row.end() || version->second == "-") continue;
            if (std::find(versions.begin(), versions.end(), version->second) != versions.end()) continue;
            std::vector<uint8_t> bytes = noxa_test::read_file(noxa_test::corpus_path(name->second));
            if (bytes.size() < 20000 || bytes.size() > (4u << 20)) continue;
            versions.push_back(version->second);
            files.push_back(std::move(bytes));
        }
    }
    return files;
}

TEST(ConcurrentStreams, EightThreadsGiveWhatEachStreamGivesAlone) {
    ASSERT_NE(load_addon(), 0u);
    const std::vector<std::vector<uint8_t>> files = test_files();
    ASSERT_FALSE(files.front().empty()) << "samples/sample.ape is missing";
    const std::vector<StreamPlan> list = plans(files);

    std::vector<StreamResult> alone;
    for (const StreamPlan& plan : list) alone.push_back(play(plan));

    std::vector<StreamResult> together(list.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < list.size(); ++i) threads.emplace_back([&, i] { together[i] = play(list[i]); });
    for (std::thread& thread : threads) thread.join();

    int decoded = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i) + ", flags " + std::to_string(list[i].flags));
        EXPECT_EQ(together[i].created, alone[i].created);
        EXPECT_EQ(together[i].create_error, alone[i].create_error);
        EXPECT_EQ(together[i].positioned, alone[i].positioned);
        EXPECT_EQ(together[i].ended, alone[i].ended);
        EXPECT_TRUE(together[i].pcm == alone[i].pcm)
            << together[i].pcm.size() << " bytes against " << alone[i].pcm.size();
        decoded += alone[i].created && !alone[i].pcm.empty();
    }
    // The sample file plays in every output format.
    EXPECT_GE(decoded, 2);
    EXPECT_TRUE(alone[0].created && alone[0].ended && alone[0].pcm.size() > 100000);
    EXPECT_EQ(NOXAS_StreamCount(), 0u);
}

}  // namespace
