// The load-time version check. The add-on decides once, when it is loaded,
// so every case runs in a fresh child process that sets the stand-in host's
// version (or hides a table) before loading the add-on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "host_test_support.h"
#include "noxa_ape/noxa_ape.h"

namespace noxa_host_test {
namespace {

const char kMessage[] = "NOXA_APE: Incorrect NOXA version (2.4 is required)";

struct LoadOutcome {
    std::string message;  // everything written to standard error by the load
    bool offers_plugin = false;
    bool loaded = false;
};

// Loads the add-on with standard error captured in a file.
LoadOutcome load_capturing_stderr() {
    LoadOutcome outcome;
    const std::string path = ::testing::TempDir() + "/noxa_version_stderr_" + std::to_string(getpid());
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE* capture = std::fopen(path.c_str(), "w");
    if (!capture || saved < 0) return outcome;
    dup2(fileno(capture), 2);
    void* library = dlopen(addon_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(capture);
    std::ifstream in(path, std::ios::binary);
    outcome.message.assign(std::istreambuf_iterator<char>(in), {});
    std::remove(path.c_str());
    outcome.loaded = library != nullptr;
    if (library) {
        auto* query = reinterpret_cast<decltype(NOXAplugin)*>(dlsym(library, "NOXAplugin"));
        outcome.offers_plugin = query && query(0) && query(1);
    }
    return outcome;
}

// Exit code 0 when the add-on loaded under version (and table availability)
// behaves as expected: usable, or refusing every request with 43.
[[noreturn]] void check_in_child(uint32_t version, uint32_t hidden_table, bool usable) {
    NOXAS_SetVersion(version);
    if (hidden_table) NOXAS_SetConfigAvailable(hidden_table, 0);
    const LoadOutcome outcome = load_capturing_stderr();
    if (!outcome.loaded) std::_Exit(10);
    if (outcome.message != (usable ? "" : kMessage)) {
        std::fprintf(stderr, "message: [%s]\n", outcome.message.c_str());
        std::_Exit(11);
    }
    if (outcome.offers_plugin != usable) std::_Exit(12);
    if (!usable) {
        if (NOXAS_PluginLoad(addon_path().c_str()) != 0 || NOXAS_ErrorGetCode() != NOXAS_ERROR_VERSION) std::_Exit(13);
        void* library = dlopen(addon_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto* create = reinterpret_cast<decltype(NOXA_APE_StreamCreateFile)*>(dlsym(library, "NOXA_APE_StreamCreateFile"));
        auto* create_user =
            reinterpret_cast<decltype(NOXA_APE_StreamCreateFileUser)*>(dlsym(library, "NOXA_APE_StreamCreateFileUser"));
        auto* create_jni_user = reinterpret_cast<decltype(Java_com_noxa_ape_NOXA_1APE_NOXA_1APE_1StreamCreateFileUser)*>(
            dlsym(library, "Java_com_noxa_ape_NOXA_1APE_NOXA_1APE_1StreamCreateFileUser"));
        const uint8_t bytes[] = {'M', 'A', 'C', ' '};
        NoxasFileProcs procs{};
        const bool reports_43 = hidden_table == 0x8000 ||  // no table: no way to report anything
                                (create(1, bytes, 0, sizeof bytes, 0) == 0 && NOXAS_ErrorGetCode() == 43 &&
                                 create_user(1, 0, &procs, nullptr) == 0 && NOXAS_ErrorGetCode() == 43 &&
                                 create_jni_user(nullptr, nullptr, 0, 0, nullptr, nullptr) == 0 &&
                                 NOXAS_ErrorGetCode() == 43);
        if (!reports_43) std::_Exit(14);
        if (NOXAS_OpenFileCount() != 0) std::_Exit(15);
    }
    std::_Exit(0);
}

class VersionCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
#if NOXA_TEST_EMULATED
        // Under a user-mode emulator the child cannot re-execute the test
        // program, so it is a plain fork of this process. That still loads
        // the add-on afresh as long as this process has not loaded it yet,
        // which holds when CTest runs each test on its own.
        if (void* loaded = dlopen(addon_path().c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(loaded);
            GTEST_SKIP() << "the add-on is already loaded in this process";
        }
        GTEST_FLAG_SET(death_test_style, "fast");
#else
        GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    }
};

TEST_F(VersionCheckTest, AnyVersion24IsUsableWithoutMessage) {
    for (uint32_t version : {0x02040000u, 0x02040200u, 0x0204FFFFu}) {
        SCOPED_TRACE(version);
        EXPECT_EXIT(check_in_child(version, 0, true), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(VersionCheckTest, Versions23And25AreRefusedWithTheMessageOnce) {
    for (uint32_t version : {0x02030000u, 0x0203FFFFu, 0x02050000u, 0x03040000u, 0u}) {
        SCOPED_TRACE(version);
        EXPECT_EXIT(check_in_child(version, 0, false), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(VersionCheckTest, MissingTableMakesTheAddOnUnusable) {
    for (uint32_t table : {0x8000u, 0x8002u}) {
        SCOPED_TRACE(table);
        EXPECT_EXIT(check_in_child(0x02040000u, table, false), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace noxa_host_test
