#pragma once

namespace noxa_ape {

// What the processor running this process offers, detected once on first
// use (thread-safe) and cached.
struct CpuFeatures {
    bool sse2;
    bool avx2;  // includes the operating system saving the wide registers
    // AVX-512 F and BW, and VNNI on top: the processor has the instructions
    // and the operating system saves the ZMM and mask registers.
    bool avx512bw;
    bool avx512vnni;
};

const CpuFeatures& cpu_features();

}  // namespace noxa_ape
