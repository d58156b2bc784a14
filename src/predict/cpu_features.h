#pragma once

namespace noxa_ape {

// What the processor running this process offers, detected once on first
// use (thread-safe) and cached.
struct CpuFeatures {
    bool sse2;
    bool avx2;  // includes the operating system saving the wide registers
};

const CpuFeatures& cpu_features();

}  // namespace noxa_ape
