#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace noxa_ape {

// A growable run of bytes that hands out room before it is written, without
// clearing it first as a vector would: the coder writes a frame's bytes
// through a pointer, with room for the longest values reserved ahead.
class ByteBuffer {
public:
    const uint8_t* data() const { return data_.get(); }
    uint8_t* data() { return data_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

    // Room for count more bytes at the end; std::bad_alloc when memory is
    // exhausted. The pointer is valid until the next call that grows.
    uint8_t* room(size_t count) {
        if (count > capacity_ - size_) grow(count);
        return data_.get() + size_;
    }
    // Room for total bytes in all, written through data() ahead of size().
    void reserve(size_t total) {
        if (total > capacity_) grow(total - size_);
    }
    // Counts count bytes written into room() as part of the buffer.
    void commit(size_t count) { size_ += count; }
    // The end after writing through a pointer from room().
    void set_end(const uint8_t* end) { size_ = static_cast<size_t>(end - data_.get()); }

    void push_back(uint8_t byte) {
        *room(1) = byte;
        ++size_;
    }
    void append(const uint8_t* bytes, size_t count) {
        if (count == 0) return;
        std::memcpy(room(count), bytes, count);
        size_ += count;
    }
    uint8_t& operator[](size_t i) { return data_[i]; }
    uint8_t operator[](size_t i) const { return data_[i]; }

private:
    void grow(size_t count) {
        if (count > static_cast<size_t>(-1) / 2 - size_) throw std::bad_alloc();
        size_t capacity = capacity_ > 0 ? capacity_ : 4096;
        while (capacity - size_ < count) capacity *= 2;
        std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
        if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace noxa_ape
