// The add-on loaded as a plugin of the stand-in host: the plugin record, the
// creation exports and their refusals.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_test_support.h"
#include "noxa_ape/noxa_ape.h"

namespace noxa_host_test {
namespace {

using CreateFile = decltype(NOXA_APE_StreamCreateFile);
using CreateFileUser = decltype(NOXA_APE_StreamCreateFileUser);
using PluginQuery = decltype(NOXAplugin);

// Resolves the add-on's exports by name before each test, typed by decltype from the public header
// so a changed signature shows up at compile time. The add-on itself is loaded once per process,
// so the tests share one plugin handle.
class PluginExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so the tests may call the export pointers
        // without checking them.
        ASSERT_NE(load_addon(), 0u) << dlerror();
        create_file_ = addon_export<CreateFile>("NOXA_APE_StreamCreateFile");
        create_file_user_ = addon_export<CreateFileUser>("NOXA_APE_StreamCreateFileUser");
        query_ = addon_export<PluginQuery>("NOXAplugin");
        ASSERT_TRUE(create_file_ && create_file_user_ && query_);
    }
    void TearDown() override {
        // These checks run after each test, so a stream or file left behind is reported against
        // the test that left it.
        EXPECT_EQ(NOXAS_StreamCount(), 0u);
        EXPECT_EQ(NOXAS_OpenFileCount(), 0u);
    }

    CreateFile* create_file_ = nullptr;
    CreateFileUser* create_file_user_ = nullptr;
    PluginQuery* query_ = nullptr;
};

TEST_F(PluginExportsTest, PluginRecordDescribesTheFormat) {
    const NoxasPluginInfo* info = NOXAS_PluginGetInfo(load_addon());
    ASSERT_NE(info, nullptr);
    // Compares addresses, not contents: the host must hand out the very record that the export
    // returns for face 0.
    EXPECT_EQ(info, query_(0));
    EXPECT_EQ(info->version, 0x02040200u);
    ASSERT_EQ(info->format_count, 1u);
    EXPECT_EQ(info->formats[0].type, 0x10700u);
    // The padding between the type and the name (8-byte addresses only) is zero.
    const auto* format_bytes = reinterpret_cast<const unsigned char*>(&info->formats[0]);
    // With 8-byte addresses the name starts at offset 8, so bytes 4 to 7 are checked; with 4-byte
    // addresses it starts at 4 and the loop body does not run.
    for (size_t i = sizeof(uint32_t); i < offsetof(NoxasPluginFormat, name); ++i) EXPECT_EQ(format_bytes[i], 0u) << i;
    EXPECT_STREQ(info->formats[0].name, "Monkey's Audio");
    EXPECT_STREQ(info->formats[0].extensions, "*.ape;*.mac");
}

TEST_F(PluginExportsTest, OnlyFacesZeroAndOneAnswer) {
    EXPECT_NE(query_(1), nullptr);
    EXPECT_NE(query_(1), query_(0));
    for (uint32_t face : {2u, 3u, 0xFFFFFFFFu}) EXPECT_EQ(query_(face), nullptr) << face;
}

TEST_F(PluginExportsTest, NonFormatFilesAreRefusedAndTheirFilesClosed) {
    const std::vector<uint8_t> text = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // Starts with the right magic, then 0x96 0x0F, little-endian 3990, and ends after 8 bytes, so
    // the refusal cannot come from the magic alone.
    const std::vector<uint8_t> truncated = {'M', 'A', 'C', ' ', 0x96, 0x0F, 0, 0};
    const std::string empty_path = write_temp_file("noxa_empty.ape", {});
    const std::string text_path = write_temp_file("noxa_text.ape", text);
    const std::string truncated_path = write_temp_file("noxa_truncated.ape", truncated);
    for (const std::string& path : {empty_path, text_path, truncated_path}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(create_file_(0, path.c_str(), 0, 0, 0), 0u);
        EXPECT_EQ(NOXAS_ErrorGetCode(), NOXAS_ERROR_FILEFORM);
        // The same through the host's plugin path.
        EXPECT_EQ(NOXAS_StreamCreateFile(0, path.c_str(), 0, 0, 0), 0u);
        EXPECT_EQ(NOXAS_ErrorGetCode(), NOXAS_ERROR_FILEFORM);
        EXPECT_EQ(NOXAS_OpenFileCount(), 0u);
    }
    // A first argument of 1 passes a memory block instead of a path, with its size as the fourth
    // argument.
    EXPECT_EQ(create_file_(1, truncated.data(), 0, truncated.size(), 0), 0u);
    EXPECT_EQ(NOXAS_ErrorGetCode(), NOXAS_ERROR_FILEFORM);
    for (const std::string& path : {empty_path, text_path, truncated_path}) std::remove(path.c_str());
}

TEST_F(PluginExportsTest, HostErrorIsKeptWhenTheHostCannotOpen) {
    // The code must stay FILEOPEN; FILEFORM would mean the add-on had overwritten the host's own
    // error.
    EXPECT_EQ(create_file_(0, "/nonexistent/noxa.ape", 0, 0, 0), 0u);
    EXPECT_EQ(NOXAS_ErrorGetCode(), NOXAS_ERROR_FILEOPEN);
}

TEST_F(PluginExportsTest, UserFileSystemOtherThanZeroIsRefusedWithoutOpening) {
    struct Calls {
        int read = 0;
        int close = 0;
    } calls;
    NoxasFileProcs procs{};
    procs.close = [](void* user) { ++static_cast<Calls*>(user)->close; };
    procs.read = [](void*, uint32_t, void* user) -> uint32_t {
        ++static_cast<Calls*>(user)->read;
        return 0;
    };
    procs.length = [](void*) -> uint64_t { return 0; };
    procs.seek = [](uint64_t, void*) -> int32_t { return 1; };
    EXPECT_EQ(create_file_user_(1, 0, &procs, &calls), 0u);
    EXPECT_EQ(NOXAS_ErrorGetCode(), noxa_ape::UnsupportedSystem);
    // Neither counter goes down, so a zero sum proves that neither procedure ran.
    EXPECT_EQ(calls.read + calls.close, 0);
    // System 0 opens, refuses the empty file and closes it again.
    EXPECT_EQ(create_file_user_(0, 0, &procs, &calls), 0u);
    EXPECT_EQ(NOXAS_ErrorGetCode(), noxa_ape::UnsupportedFile);
    // Both counters were still 0 before this second call, so the one read, which returned 0 bytes,
    // and the one close belong to it.
    EXPECT_EQ(calls.read, 1);
    EXPECT_EQ(calls.close, 1);
}

}  // namespace
}  // namespace noxa_host_test
