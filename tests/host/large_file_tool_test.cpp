// noxa-ape on files of 3.9 and 4.5 GiB on disk: the writer's frame gap
// becomes a hole of a sparse file, so the file takes a few kilobytes while
// the tool's file source and the stand-in host's file layer see every
// position of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture/large_layouts.h"
#include "host_test_support.h"
#include "support/corpus.h"
#include "support/tool_command.h"

namespace noxa_host_test {
namespace {

using noxa_fixture::LargeLayout;
using noxa_fixture::WrittenFile;

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun run_tool(const std::string& arguments) {
    ToolRun run;
    const std::string command = noxa_test::tool_command() + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return run;
}

// Writes the file with its frame gap left as a hole. False when the file
// cannot be written or the file system stored the hole (no sparse files).
bool write_sparse(const WrittenFile& file, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const size_t head = file.frame_data_offset;
    bool ok = std::fwrite(file.bytes.data(), 1, head, out) == head;
    ok = ok && fseeko(out, static_cast<off_t>(head + file.gap_bytes), SEEK_SET) == 0;
    ok = ok && std::fwrite(file.bytes.data() + head, 1, file.bytes.size() - head, out) == file.bytes.size() - head;
    ok = std::fclose(out) == 0 && ok;
    struct stat status {};
    ok = ok && stat(path.c_str(), &status) == 0 && static_cast<uint64_t>(status.st_size) == file.file_size();
    return ok && static_cast<uint64_t>(status.st_blocks) * 512 < (uint64_t{16} << 20);
}

const LargeLayout& layout_named(const std::vector<LargeLayout>& layouts, const std::string& name) {
    return *std::find_if(layouts.begin(), layouts.end(), [&](const LargeLayout& l) { return l.name == name; });
}

class LargeFileTool : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& path : paths_) std::remove(path.c_str());
    }
    // The sparse file of a layout, or an empty path when the file system
    // cannot hold one.
    std::string sparse_file(const WrittenFile& file, const std::string& name) {
        const std::string path = temp_path(name);
        paths_.push_back(path);
        return write_sparse(file, path) ? path : std::string();
    }
    std::vector<std::string> paths_;
};

TEST_F(LargeFileTool, InfoVerifyAndDecodeA39GiBFile) {
    const WrittenFile file = noxa_fixture::write_large_layout(
        layout_named(noxa_fixture::accepted_large_layouts(), "v3990_3_9_GiB"));
    const std::string path = sparse_file(file, "noxa_large_3_9.ape");
    if (path.empty()) GTEST_SKIP() << "the temporary folder cannot hold sparse files";

    const ToolRun info = run_tool("info \"" + path + "\"");
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("compressed_bytes: " + std::to_string(file.file_size()) + "\n"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("pcm_data_bytes: " + std::to_string(file.pcm.bytes.size()) + "\n"), std::string::npos);
    EXPECT_EQ(info.out.find(": -"), std::string::npos) << info.out;

    const ToolRun verify = run_tool("verify \"" + path + "\"");
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_NE(verify.out.find("OK " + std::to_string(file.pcm.blocks()) + " blocks"), std::string::npos) << verify.out;

    // From inside the last frame to the end, through the host's file layer.
    const int32_t start = (file.total_frames() - 1) * file.blocks_per_frame + 5;
    const std::string out = temp_path("noxa_large_3_9.wav");
    paths_.push_back(out);
    const ToolRun decode = run_tool("decode --host \"" + path + "\" -o \"" + out + "\" --start " +
                                    std::to_string(start));
    ASSERT_EQ(decode.status, 0) << decode.out;
    const std::vector<uint8_t> wav = noxa_test::read_file(out);
    const size_t from = size_t(start) * size_t(file.pcm.block_align());
    ASSERT_EQ(wav.size(), 44 + file.pcm.bytes.size() - from);
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), file.pcm.bytes.begin() + ptrdiff_t(from)));
}

TEST_F(LargeFileTool, InfoAndVerifySayWhyA45GiBFileIsRefused) {
    const WrittenFile file = noxa_fixture::write_large_layout(
        layout_named(noxa_fixture::refused_large_layouts(), "v3990_4_5_GiB"));
    const std::string path = sparse_file(file, "noxa_large_4_5.ape");
    if (path.empty()) GTEST_SKIP() << "the temporary folder cannot hold sparse files";
    for (const char* command : {"info", "verify"}) {
        SCOPED_TRACE(command);
        const ToolRun run = run_tool(std::string(command) + " \"" + path + "\"");
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("the 4 GiB that the seek table can address"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace noxa_host_test
