/*
 * Moves the read and write positions of the ring as bytes are delivered or taken back. Valid bytes
 * run from head_ to tail_, going round at end_ rather than at total_.
 */
#include "decode/output_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace noxa_ape {

bool OutputRing::create(int32_t size, int32_t reserve) {
    data_.reset();
    total_ = reserve_ = end_ = head_ = tail_ = 0;
    // Summed in 64 bits, so that two large sizes cannot overflow before the INT32_MAX check.
    const int64_t total = int64_t{size} + reserve + 1;
    if (size < 0 || reserve < 0 || total > INT32_MAX) return false;
    data_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(total)]);
    if (!data_) return false;
    reserve_ = reserve;
    total_ = static_cast<int32_t>(total);
    end_ = total_;
    return true;
}

int32_t OutputRing::get(void* destination, int32_t n) {
    if (destination == nullptr || n <= 0) return 0;
    // Never copy bytes that were not written, whatever the caller asks.
    n = std::min(n, fill_level());
    auto* out = static_cast<uint8_t*>(destination);
    // With end_ 10, head_ 8 and n 5, two bytes come from the end and three from the start, and
    // head_ becomes 3.
    const int32_t first = std::min(end_ - head_, n);
    std::memcpy(out, data_.get() + head_, static_cast<size_t>(first));
    if (n > first) std::memcpy(out + first, data_.get(), static_cast<size_t>(n - first));
    remove_head(n);
    return n;
}

void OutputRing::remove_head(int32_t n) {
    if (n <= 0) return;
    head_ += std::min(fill_level(), n);
    if (head_ >= end_) head_ -= end_;
}

void OutputRing::remove_tail(int32_t n) {
    if (n <= 0) return;
    tail_ -= std::min(fill_level(), n);
    if (tail_ < 0) tail_ += end_;
}

}  // namespace noxa_ape
