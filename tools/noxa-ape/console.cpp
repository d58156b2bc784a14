/*
 * Writes text to the two standard streams and remembers in one flag, which is never reset, that
 * standard output lost something. finish_output turns that flag into the exit status, so it
 * belongs after the last print_out.
 */
#include "console.h"

#include <atomic>
#include <cstdio>

namespace noxa_tool {
namespace {

std::atomic<bool> output_lost{false};

}  // namespace

void print_out(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) output_lost = true;
}

void print_err(const std::string& text) { (void)std::fwrite(text.data(), 1, text.size(), stderr); }

void flush_out() {
    if (std::fflush(stdout) != 0) output_lost = true;
}

int finish_output(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) output_lost = true;
    if (!output_lost) return status;
    print_err("noxa-ape: cannot write to standard output\n");
    // A status that already tells of a failure is kept.
    return status == 0 ? 1 : status;
}

}  // namespace noxa_tool
