#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace noxa_ape {

// A sliding window over a sequence: `history` past entries stay reachable at
// fixed negative offsets from the cursor, and `window` new entries fit after
// them before the last `history` entries are copied back to the front. That
// keeps every tap contiguous in memory for the price of one copy per window,
// instead of a circular index per access.
template <typename T>
class HistoryWindow final {
    static_assert(std::is_trivially_copyable<T>::value, "entries are moved with memmove");

public:
    HistoryWindow() = default;
    HistoryWindow(const HistoryWindow&) = delete;
    HistoryWindow& operator=(const HistoryWindow&) = delete;
    HistoryWindow(HistoryWindow&&) noexcept = default;
    HistoryWindow& operator=(HistoryWindow&&) noexcept = default;

    // Releases any storage, allocates window + history entries, then flushes.
    // Throws the integer 1 for a window below 1 or a negative history, which
    // would leave no room for the cursor.
    void create(int32_t window, int32_t history) {
        if (window < 1 || history < 0) throw 1;
        data_.reset();
        data_.reset(new T[static_cast<size_t>(window) + static_cast<size_t>(history)]);
        window_ = window;
        history_ = history;
        flush();
    }

    // Zeroes the history and the entry at the cursor, which is put right
    // after the history. Later entries are always written before being read.
    void flush() {
        std::memset(data_.get(), 0, (static_cast<size_t>(history_) + 1) * sizeof(T));
        cursor_ = data_.get() + history_;
    }

    // Carries the `history` entries before the cursor to the front. The
    // ranges overlap when history exceeds window, so memmove.
    void roll() {
        std::memmove(data_.get(), cursor_ - history_, static_cast<size_t>(history_) * sizeof(T));
        cursor_ = data_.get() + history_;
    }

    // Moves the cursor on by one and rolls when it reaches the end.
    void advance_and_roll() {
        ++cursor_;
        if (cursor_ == data_.get() + window_ + history_) roll();
    }

    // Moves the cursor on by one; the caller rolls before the cursor passes
    // the end (after at most `window` advances).
    void advance() { ++cursor_; }

    T* cursor() { return cursor_; }
    const T* cursor() const { return cursor_; }
    // The entry k places from the cursor; negative k is the past.
    T& operator[](int32_t k) { return cursor_[k]; }
    const T& operator[](int32_t k) const { return cursor_[k]; }

    int32_t window() const { return window_; }
    int32_t history() const { return history_; }
    // Index of the cursor inside the storage (history … history + window).
    int32_t position() const { return static_cast<int32_t>(cursor_ - data_.get()); }

private:
    std::unique_ptr<T[]> data_;
    T* cursor_ = nullptr;
    int32_t window_ = 0;
    int32_t history_ = 0;
};

}  // namespace noxa_ape
