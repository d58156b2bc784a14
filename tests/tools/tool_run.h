#pragma once
// Runs noxa-ape as a user does, through the shell, and keeps its standard
// output, standard error and exit status apart.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/tool_command.h"

namespace noxa_tool_test {

struct ToolOutput {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs command through the shell, standard error apart.
inline ToolOutput run_noxa_ape_shell(const std::string& command_line) {
    ToolOutput run;
    const std::string err_path = ::testing::TempDir() + "noxa-ape-stderr-" + std::to_string(getpid()) + ".txt";
    const std::string command = command_line + " 2>'" + err_path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.err = read_text(err_path);
    std::remove(err_path.c_str());
    return run;
}

// arguments go to the shell as written (quote paths with spaces).
inline ToolOutput run_noxa_ape(const std::string& arguments) {
    return run_noxa_ape_shell(noxa_test::tool_command() + " " + arguments);
}

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace noxa_tool_test
