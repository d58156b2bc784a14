#pragma once
#include <cstdint>
#include <memory>

namespace noxa_ape {

// Byte ring between frame decoding and delivery. Blocks are written whole at
// write_pointer() and then committed; the reserve behind the wrap mark lets a
// block that starts just before the mark be written in one piece, and `end`
// remembers where the valid bytes stop when the writer wraps. Bytes can also
// be taken back from the write end, which is how a damaged frame is dropped.
class OutputRing final {
public:
    OutputRing() = default;
    OutputRing(const OutputRing&) = delete;
    OutputRing& operator=(const OutputRing&) = delete;

    // Allocates size + reserve + 1 bytes (contents undefined) and empties the
    // ring. Returns false, leaving the ring without storage, when the sizes
    // are negative, do not fit an int32, or the allocation fails.
    bool create(int32_t size, int32_t reserve);

    int32_t free_space() const {
        const int32_t size = total_ - reserve_ - 1;
        return tail_ < head_ ? head_ - tail_ - 1 : size - (tail_ - head_);
    }
    int32_t fill_level() const { return tail_ >= head_ ? tail_ - head_ : tail_ - head_ + end_; }

    uint8_t* write_pointer() { return data_.get() + tail_; }

    void commit(int32_t n) {
        tail_ += n;
        if (tail_ >= total_ - reserve_) {
            end_ = tail_;
            tail_ = 0;
        }
    }

    // Bytes that can be written at write_pointer() before the wrap mark.
    int32_t bytes_before_wrap() const { return total_ - reserve_ - tail_; }

    // Copies n bytes out from the read end and returns n, or 0 without doing
    // anything when destination is absent or n <= 0. A request beyond
    // fill_level() is cut to it.
    int32_t get(void* destination, int32_t n);
    void remove_head(int32_t n);
    void remove_tail(int32_t n);
    void reset() {
        head_ = tail_ = 0;
        end_ = total_;
    }

    int32_t total() const { return total_; }
    int32_t reserve() const { return reserve_; }
    int32_t end() const { return end_; }
    int32_t head() const { return head_; }
    int32_t tail() const { return tail_; }

private:
    int32_t total_ = 0;
    int32_t reserve_ = 0;
    int32_t end_ = 0;
    int32_t head_ = 0;
    int32_t tail_ = 0;
    std::unique_ptr<uint8_t[]> data_;
};

}  // namespace noxa_ape
