// noxa-ape verify, run as a user runs it: an intact file is OK, a file with a
// damaged frame names exactly that frame and fails the run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "container/file_info.h"
#include "container/info_key.h"
#include "container/memory_source.h"
#include "predict/kernels/filter_kernels.h"
#include "support/corpus.h"
#include "support/tool_command.h"
#include "tool_run.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

// Standard output and standard error together, as a user at a terminal sees
// them; environment: assignments put in front of the command ("NAME=value ").
ToolRun run_tool(const std::string& arguments, const std::string& environment = "") {
    const noxa_tool_test::ToolOutput run = noxa_tool_test::run_noxa_ape_shell(environment + noxa_test::tool_command() +
                                                                              " " + arguments);
    return ToolRun{run.status, run.out + run.err};
}

const std::string kSample = std::string(NOXA_SOURCE_DIR) + "/samples/sample.ape";

// A copy of the committed sample with one byte flipped in the middle of
// frame 1, written to a temporary file.
std::string sample_with_damaged_frame_1() {
    std::vector<uint8_t> bytes = noxa_test::read_file(kSample);
    noxa_ape::MemorySource source(bytes);
    int32_t error = 0;
    noxa_ape::FileInfo info(error, &source);
    EXPECT_EQ(error, 0);
    const int64_t offset = info.get_info(noxa_ape::FrameByteOffset, 1);
    const int64_t length = info.get_info(noxa_ape::FrameBytes, 1);
    EXPECT_GT(length, 64);
    bytes[static_cast<size_t>(offset + length / 2)] ^= 0x5A;
    const std::string path = noxa_test::temp_path("verify-damaged-frame-1.ape");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

TEST(VerifyTool, IntactSampleIsOk) {
    ToolRun run = run_tool("verify '" + kSample + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("OK 110250 blocks"), std::string::npos) << run.out;
}

TEST(VerifyTool, DamagedFrameIsNamedAndFailsTheRun) {
    const std::string damaged = sample_with_damaged_frame_1();
    ToolRun plain = run_tool("verify '" + damaged + "'");
    EXPECT_EQ(plain.status, 1) << plain.out;
    EXPECT_NE(plain.out.find("DAMAGED 1 of 2 frames: 1\n"), std::string::npos) << plain.out;

    ToolRun json = run_tool("verify --json '" + kSample + "' '" + damaged + "'");
    EXPECT_EQ(json.status, 1) << json.out;
    EXPECT_NE(json.out.find("\"ok\": true, \"blocks\": 110250, \"total_blocks\": 110250, \"frames\": 2, "
                            "\"damaged_frames\": [], \"error\": null}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"ok\": false, \"blocks\": 110250, \"total_blocks\": 110250, \"frames\": 2, "
                            "\"damaged_frames\": [1], \"error\": null}"),
              std::string::npos)
        << json.out;
}

// A forced kernel tier decodes the same blocks and still finds the damage;
// a tier name the tool does not know is refused before anything is decoded,
// whether it comes from the option or from the environment.
TEST(VerifyTool, ForcedTierDecodesAlikeAndUnknownTierIsRefused) {
    const std::string damaged = sample_with_damaged_frame_1();
    for (noxa_ape::KernelTier kernel_tier : noxa_ape::kKernelTiers) {
        const char* tier = noxa_ape::kernel_tier_name(kernel_tier);
        ToolRun run = run_tool(std::string("verify --tier ") + tier + " '" + kSample + "' '" + damaged + "'");
        if (run.out.find("not available on this processor") != std::string::npos) continue;
        EXPECT_EQ(run.status, 1) << tier << ": " << run.out;
        EXPECT_NE(run.out.find("OK 110250 blocks"), std::string::npos) << tier << ": " << run.out;
        EXPECT_NE(run.out.find("DAMAGED 1 of 2 frames: 1\n"), std::string::npos) << tier << ": " << run.out;
    }
    ToolRun option = run_tool("verify --tier no-such-tier '" + kSample + "'");
    EXPECT_EQ(option.status, 2) << option.out;
    EXPECT_NE(option.out.find("unknown kernel tier 'no-such-tier'"), std::string::npos) << option.out;
    EXPECT_EQ(option.out.find("OK"), std::string::npos) << option.out;

    ToolRun environment = run_tool("verify '" + kSample + "'", "NOXA_APE_TIER=no-such-tier ");
    EXPECT_EQ(environment.status, 2) << environment.out;
    EXPECT_NE(environment.out.find("unknown kernel tier"), std::string::npos) << environment.out;
}

TEST(VerifyTool, CorpusOutcomesAsListed) {
    NOXA_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        const char* line;
    } cases[] = {
        {"mac-399.ape", "OK 156556 blocks, MD5 ok\n"},
        {"last-frame-cut.ape", "DAMAGED 1 of 4 frames: 3, MD5 mismatch"},
        {"audio-stripped.ape", "DAMAGED 2 of 2 frames: 0, 1, MD5 mismatch\n"},
        // Its header declares no frames, which decode to 0 blocks; the
        // digest shows that the frames were cut off.
        {"frames-missing.ape",
         "DAMAGED MD5 mismatch: the file is shorter than its descriptor says "
         "(every frame passed, 0 blocks)"},
        {"version-3940.ape", "OK 337180 blocks\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = run_tool("verify '" + noxa_test::corpus_path(c.file) + "'");
        EXPECT_NE(run.out.find(c.line), std::string::npos) << c.file << ": " << run.out;
    }
}

TEST(VerifyTool, UnopenableFileCountsAsAFailure) {
    ToolRun run = run_tool("verify '" + kSample + "' /nonexistent/file.ape");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("/nonexistent/file.ape"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 OK"), std::string::npos) << run.out;
}

}  // namespace
