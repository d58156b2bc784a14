// Files past 2 GiB through the stand-in host and the loaded add-on: the
// host's user-file procedures serve a gapped file (frames far into the file,
// nothing stored in between), so the host byte source's 64-bit positions and
// the stream's repositioning are exercised without a file of that size.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "fixture/gapped_source.h"
#include "fixture/large_layouts.h"
#include "host_test_support.h"
#include "noxa_ape/noxa_ape.h"

namespace noxa_fixture {
// Failure messages name the layout instead of dumping its bytes.
void PrintTo(const LargeLayout& layout, std::ostream* out) { *out << layout.name; }
}  // namespace noxa_fixture

namespace noxa_host_test {
namespace {

using noxa_fixture::GappedSource;
using noxa_fixture::LargeLayout;
using noxa_fixture::WrittenFile;
using CreateFileUser = decltype(NOXA_APE_StreamCreateFileUser);

// User-file procedures over a GappedSource, as an application would hand
// its own storage to the host.
NoxasFileProcs gapped_procedures() {
    NoxasFileProcs procs{};
    procs.close = [](void*) {};
    procs.length = [](void* user) -> uint64_t {
        return static_cast<uint64_t>(static_cast<GappedSource*>(user)->size());
    };
    procs.read = [](void* buffer, uint32_t length, void* user) -> uint32_t {
        uint32_t got = 0;
        static_cast<GappedSource*>(user)->read(buffer, length, &got);
        return got;
    };
    procs.seek = [](uint64_t offset, void* user) -> int32_t {
        auto* source = static_cast<GappedSource*>(user);
        if (offset > static_cast<uint64_t>(source->size())) return 0;
        return source->seek(static_cast<int64_t>(offset), 0) == 0 ? 1 : 0;
    };
    return procs;
}

// The host's streams must begin with the magic (a tagged file is refused
// before anything is parsed), so only the layouts without a tag apply.
std::vector<LargeLayout> untagged(std::vector<LargeLayout> layouts) {
    layouts.erase(std::remove_if(layouts.begin(), layouts.end(), [](const LargeLayout& l) { return l.tag_bytes != 0; }),
                  layouts.end());
    return layouts;
}

class LargeFileThroughHost : public ::testing::TestWithParam<LargeLayout> {
protected:
    void SetUp() override {
        ASSERT_NE(load_addon(), 0u) << dlerror();
        create_user_ = addon_export<CreateFileUser>("NOXA_APE_StreamCreateFileUser");
        ASSERT_NE(create_user_, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(NOXAS_StreamCount(), 0u);
        EXPECT_EQ(NOXAS_OpenFileCount(), 0u);
    }

    CreateFileUser* create_user_ = nullptr;
};

TEST_P(LargeFileThroughHost, PlaysWholeAndRepositionsToAnyFrame) {
    const WrittenFile file = noxa_fixture::write_large_layout(GetParam());
    GappedSource source(file);
    const NoxasFileProcs procs = gapped_procedures();
    const uint32_t handle = create_user_(0, 0, &procs, &source);
    ASSERT_NE(handle, 0u) << NOXAS_ErrorGetCode();
    EXPECT_EQ(source.gap_bytes_read(), 0u);

    // 16-bit stereo goes out as it is stored: the stream's bytes are the PCM.
    const std::vector<uint8_t>& pcm = file.pcm.bytes;
    EXPECT_EQ(NOXAS_StreamGetLength(handle, 0), pcm.size());
    EXPECT_TRUE(pull_all(handle, 8192) == pcm);

    const int32_t align = file.pcm.block_align();
    const int32_t bpf = file.blocks_per_frame;
    const int32_t frames = file.total_frames();
    const int32_t targets[] = {0, (frames / 2) * bpf + bpf / 3, (frames - 1) * bpf, file.pcm.blocks() - 1};
    for (int32_t block : targets) {
        SCOPED_TRACE(block);
        const uint64_t position = uint64_t(block) * uint64_t(align);
        uint64_t reached = 0;
        ASSERT_TRUE(NOXAS_StreamSetPosition(handle, position, 0, &reached));
        EXPECT_EQ(reached, position);
        std::vector<uint8_t> out(size_t(bpf) * size_t(align));
        const uint32_t got = NOXAS_StreamRead(handle, out.data(), uint32_t(out.size())) & ~NOXAS_STREAM_ENDED;
        ASSERT_EQ(got, std::min<uint64_t>(out.size(), pcm.size() - position));
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + got, pcm.begin() + ptrdiff_t(position)));
    }
    EXPECT_TRUE(NOXAS_StreamFree(handle));
    EXPECT_EQ(source.gap_bytes_read(), 0u);
}

INSTANTIATE_TEST_SUITE_P(PastTwoGiB, LargeFileThroughHost,
                         ::testing::ValuesIn(untagged(noxa_fixture::accepted_large_layouts())),
                         [](const ::testing::TestParamInfo<LargeLayout>& info) {
                             return std::string(info.param.name);
                         });

// A file reaching further than its seek table is refused like any file the
// add-on cannot play, and the host's file is left to the host.
TEST_F(LargeFileThroughHost, FilesBeyondTheTablesReachAreRefused) {
    const NoxasFileProcs procs = gapped_procedures();
    for (const LargeLayout& layout : untagged(noxa_fixture::refused_large_layouts())) {
        SCOPED_TRACE(layout.name);
        const WrittenFile file = noxa_fixture::write_large_layout(layout);
        GappedSource source(file);
        EXPECT_EQ(create_user_(0, 0, &procs, &source), 0u);
        EXPECT_EQ(NOXAS_ErrorGetCode(), noxa_ape::UnsupportedFile);
    }
}

}  // namespace
}  // namespace noxa_host_test
