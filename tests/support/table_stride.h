#pragma once
#include <cstddef>
#include <cstdlib>

namespace noxa_test {

// The heaviest tables take minutes under a processor emulator.
// NOXA_TEST_STRIDE=N (N > 1) reduces them: the damaged copies of every header
// and table byte take every Nth byte, each band starting at a different one
// so that the bands together still reach every position; the damaged-file
// tables take one of the two bands of each version; the round trip writes
// each version and level in one channel layout instead of both; the
// frame-parallel decoder is compared for two worker counts instead of four;
// the encoder's threads meet each piece size once, and its frame geometry
// leaves out a whole level-5000 frame.
// Unset or 1 runs everything; scripts/cross-test.sh sets it for the emulated
// targets only.
inline size_t table_stride() {
    static const size_t stride = [] {
        const char* text = std::getenv("NOXA_TEST_STRIDE");
        const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
        return value > 1 ? static_cast<size_t>(value) : size_t{1};
    }();
    return stride;
}

}  // namespace noxa_test
