#pragma once
#include <cstddef>
#include <cstdint>

namespace reliability_test {

// Bytes taken through operator new in this test program (the decoding core
// is linked in statically, so its allocations count here). The counter
// replaces the global allocation functions of the executable.
struct AllocationCounter {
    // Bytes currently held.
    static int64_t current();
    // Largest value current() reached since the last reset_peak().
    static int64_t peak();
    static void reset_peak();

    // Makes the n-th allocation from now on (0: the next one) that a thread
    // other than the calling one makes fail, as if memory ran out there;
    // a negative n lifts it. pending() tells whether it has not struck yet.
    static void fail_on_other_threads(int64_t n);
    static bool failure_pending();
};

// Peak bytes that a piece of work took beyond what was held when it began.
class AllocationWatch {
public:
    AllocationWatch() : baseline_(AllocationCounter::current()) { AllocationCounter::reset_peak(); }
    int64_t peak_growth() const { return AllocationCounter::peak() - baseline_; }
    int64_t held_growth() const { return AllocationCounter::current() - baseline_; }

private:
    int64_t baseline_;
};

}  // namespace reliability_test
