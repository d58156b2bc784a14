#pragma once
// A progress line on standard error, redrawn in place a few times a second
// and cleared when done. Shown only when asked for (the callers ask when
// standard error is a terminal and --quiet was not given).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "console.h"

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
        const std::string percent = std::to_string(done * 100 / total);
        print_err("\r\033[K" + label_ + ": " + std::string(3 - std::min<size_t>(3, percent.size()), ' ') + percent +
                  "%");
    }

    // A count instead of a percentage.
    void count(uint64_t done, uint64_t total, const char* unit) {
        if (!shown_) return;
        drawn_ = true;
        print_err("\r\033[K" + label_ + ": " + std::to_string(done) + " of " + std::to_string(total) + " " + unit);
    }

    // Takes the line away, so that ordinary output can follow.
    void clear() {
        if (drawn_) print_err("\r\033[K");
        drawn_ = false;
    }

private:
    std::string label_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace noxa_tool
