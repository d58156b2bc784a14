#pragma once
#include <cstddef>
#include <cstdint>

// libFuzzer's mutation entry for builds without libFuzzer: a handful of
// byte-level changes, driven by one process-wide random sequence that
// ByteMutator::seed fixes.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace noxa_fuzz {

struct ByteMutator {
    static void seed(uint64_t value);
    static uint64_t next();
    // Uniform enough in [0, bound) for mutations; 0 when bound is 0.
    static size_t below(size_t bound);
};

}  // namespace noxa_fuzz
