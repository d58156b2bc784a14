#pragma once
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace noxa_test {

// The noxa-ape tool as the start of a shell command. In a cross build the
// tool runs through the target's emulator (NOXA_APE_TOOL_RUNNER, empty for a
// native build), since the shell cannot start a foreign binary by itself.
inline std::string tool_command() {
    return std::string(NOXA_APE_TOOL_RUNNER) + "\"" + NOXA_APE_TOOL_PATH + "\"";
}

// A file name in the test temporary folder that is this process's own: CTest
// runs every test case as a process of its own, several at once, and cases
// that rewrote one shared name read each other's half-written files.
inline std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + std::to_string(getpid()) + "-" + name;
}

}  // namespace noxa_test
