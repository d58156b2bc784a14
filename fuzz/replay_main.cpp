// Replays kept fuzz inputs through a fuzz target without libFuzzer, so that
// every input that once crashed a target stays a regression test in the
// normal build. Arguments are files or folders of files.
//
// With --mutate SECONDS it then keeps fuzzing for that long without
// libFuzzer (where there is none, as in builds for other processors): inputs
// mutated from the replayed ones by byte_mutator's LLVMFuzzerMutate, through
// the target's LLVMFuzzerCustomMutator when it has one, from a fixed random
// seed (--seed N), so that a run is repeatable up to the count its time
// allows. An input that crashes the target is written to --artifact FILE
// (default crash-input) before the process dies.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "byte_mutator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
    __attribute__((weak));

namespace {

// libFuzzer's default -max_len for these targets (fuzz/run.sh).
constexpr size_t kMaxInputBytes = 131072;

std::vector<std::vector<uint8_t>> inputs;

// The input being run and where it goes if the target crashes on it; the
// signal handler may only touch these.
const uint8_t* current_data = nullptr;
size_t current_size = 0;
std::string artifact_path = "crash-input";

void write_artifact(int signal_number) {
    const int fd = open(artifact_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        size_t done = 0;
        while (done < current_size) {
            const ssize_t n = write(fd, current_data + done, current_size - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
        static const char message[] = "mutated input that crashed the target written to the artifact file\n";
        (void)!write(2, message, sizeof message - 1);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void read_input(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    inputs.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void collect(const std::filesystem::path& path) {
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
            if (entry.is_regular_file()) read_input(entry.path());
    } else if (std::filesystem::exists(path)) {
        read_input(path);
    }
}

uint64_t mutate_for(double seconds, uint64_t seed) {
    for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(s, write_artifact);
    noxa_fuzz::ByteMutator::seed(seed);
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(seconds);
    std::vector<uint8_t> input;
    uint64_t runs = 0;
    while (std::chrono::steady_clock::now() - start < limit) {
        input = inputs[noxa_fuzz::ByteMutator::below(inputs.size())];
        if (input.size() > kMaxInputBytes) input.resize(kMaxInputBytes);
        const size_t size = input.size();
        input.resize(kMaxInputBytes);
        const auto random = static_cast<unsigned int>(noxa_fuzz::ByteMutator::next());
        const size_t mutated = LLVMFuzzerCustomMutator != nullptr
                                   ? LLVMFuzzerCustomMutator(input.data(), size, kMaxInputBytes, random)
                                   : LLVMFuzzerMutate(input.data(), size, kMaxInputBytes);
        input.resize(mutated);
        current_data = input.data();
        current_size = input.size();
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++runs;
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    double mutate_seconds = 0;
    uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--mutate" && i + 1 < argc) {
            mutate_seconds = std::strtod(argv[++i], nullptr);
        } else if (argument == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (argument == "--artifact" && i + 1 < argc) {
            artifact_path = argv[++i];
        } else {
            collect(argument);
        }
    }
    for (const std::vector<uint8_t>& input : inputs) LLVMFuzzerTestOneInput(input.data(), input.size());
    std::printf("replayed %zu inputs\n", inputs.size());
    if (mutate_seconds > 0 && !inputs.empty()) {
        const uint64_t runs = mutate_for(mutate_seconds, seed);
        std::printf("mutated %llu inputs in %g s (seed %llu)\n", static_cast<unsigned long long>(runs), mutate_seconds,
                    static_cast<unsigned long long>(seed));
    }
    return 0;
}
