#include "interrupt_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace noxa_tool {
namespace {

// Room for the files of one command at a time; they are written one after
// the other, so a handful of slots is plenty.
constexpr int kSlots = 8;
constexpr size_t kPathBytes = 4096;
constexpr size_t kMessageBytes = 4096 + 256;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

enum SlotState : int { kFree = 0, kFilling = 1, kArmed = 2 };

// Plain arrays and lock-free atomics only: the handler may read them at any
// moment, and may do nothing that is not safe in a signal handler.
struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathBytes];
    char message[kMessageBytes];
    size_t message_bytes;
};

Slot g_slots[kSlots];

void write_all(const char* text, size_t bytes) {
    while (bytes > 0) {
        const ssize_t put = write(STDERR_FILENO, text, bytes);
        if (put <= 0) return;
        text += put;
        bytes -= static_cast<size_t>(put);
    }
}

extern "C" void remove_on_signal(int number) {
    for (Slot& slot : g_slots) {
        if (slot.state.load(std::memory_order_acquire) != kArmed) continue;
        if (unlink(slot.path) == 0) write_all(slot.message, slot.message_bytes);
    }
    // The signal then does what it would have done without us.
    (void)std::signal(number, SIG_DFL);
    (void)std::raise(number);
}

void install_handler() {
    // A limit on the size of files (ulimit -f) makes a write fail with EFBIG,
    // which is reported and cleaned up like a full disk, instead of ending
    // the program with the temporary file left behind.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    for (const int number : kSignals) {
        struct sigaction previous {};
        if (sigaction(number, nullptr, &previous) != 0) continue;
        // A signal the program was started with ignored (nohup, a background
        // job) stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_on_signal;
        sigemptyset(&action.sa_mask);
        for (const int other : kSignals) sigaddset(&action.sa_mask, other);
        (void)sigaction(number, &action, nullptr);
    }
}

}  // namespace

int register_interrupt_cleanup(const std::string& path, const std::string& message) {
    static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots' states");
    static std::once_flag installed;
    if (path.size() >= kPathBytes || message.size() >= kMessageBytes) return -1;
    std::call_once(installed, install_handler);
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        std::memcpy(slot.message, message.data(), message.size());
        slot.message_bytes = message.size();
        slot.state.store(kArmed, std::memory_order_release);
        return i;
    }
    return -1;
}

void unregister_interrupt_cleanup(int slot) {
    if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(kFree, std::memory_order_release);
}

}  // namespace noxa_tool
