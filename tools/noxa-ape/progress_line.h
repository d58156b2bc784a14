#pragma once
// A progress line on standard error, redrawn in place a few times a second
// and cleared when done. Shown only when asked for (the callers ask when
// standard error is a terminal and --quiet was not given).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace noxa_tool {

class ProgressLine {
public:
    ProgressLine(std::string label, bool shown) : label_(std::move(label)), shown_(shown) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { clear(); }

    // Percent of done in total.
    void update(uint64_t done, uint64_t total) {
        if (!shown_ || total == 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (drawn_ && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        drawn_ = true;
        std::fprintf(stderr, "\r\033[K%s: %3d%%", label_.c_str(), static_cast<int>(done * 100 / total));
    }

    // A count instead of a percentage.
    void count(uint64_t done, uint64_t total, const char* unit) {
        if (!shown_) return;
        drawn_ = true;
        std::fprintf(stderr, "\r\033[K%s: %llu of %llu %s", label_.c_str(), static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(total), unit);
    }

    // Takes the line away, so that ordinary output can follow.
    void clear() {
        if (drawn_) std::fprintf(stderr, "\r\033[K");
        drawn_ = false;
    }

private:
    std::string label_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace noxa_tool
