#pragma once
#include <cstdint>
#include <memory>

#include "container/byte_source.h"
#include "container/info_source.h"

namespace noxa_ape {

// Adaptation state of one channel's residual stream (range coder).
struct KState {
    uint32_t k = 0;
    uint32_t k_sum = 0;
};

// Word-buffered reader of frame data. The stream is a sequence of 32-bit
// little-endian words, each read from bit 31 down to bit 0. The buffer is the
// data area followed by kSpareWords zero words that are never written, so a
// decoder may run past the data area between two refill checks.
class BitReader {
public:
    static constexpr int32_t kSpareWords = 64;

    virtual ~BitReader();
    virtual int32_t refill();
    // byte_offset is an absolute position in the source (64-bit: frames of
    // large files lie past 2 GiB), or -1 to refill from where it stands.
    virtual int32_t fill_at(int64_t byte_offset, int32_t bit_index);
    virtual void decode_array(int32_t* values, int32_t count, int32_t frame_bytes);
    virtual uint32_t decode_typed(int32_t type, int32_t parameter);
    virtual void align_to_byte();
    virtual int32_t decode_value(KState& state);
    virtual void reset_state(KState& state);
    virtual void start_frame();
    virtual void finish_frame();
    virtual int32_t create(ByteSource* source, int32_t size_bytes, int32_t version);
    virtual uint32_t read_bits(uint32_t n);

    // The non-virtual body of read_bits, for callers that know they hold a
    // reader and want the call inlined. n outside 1..32 reads nothing.
    uint32_t take_bits(uint32_t n) {
        if (n - 1u >= 32u) return 0;
        if (bit_index_ + n >= buffer_bits_) return take_bits_after_refill(n);
        return extract_bits(n);
    }

    uint32_t bit_index() const { return bit_index_; }
    uint32_t buffer_bits() const { return buffer_bits_; }
    int32_t buffer_bytes() const { return buffer_bytes_; }
    int32_t version() const { return version_; }
    int64_t data_end() const { return data_end_; }
    bool has_buffer() const { return buffer_ != nullptr; }
    // The read position as an absolute bit position in the source: where
    // the next bit would come from.
    int64_t bit_position() const { return 8 * origin_ + bit_index_; }

protected:
    explicit BitReader(int64_t data_end) : data_end_(data_end) {}

    // Reads n (1..32) bits at bit_index without any refill check. The caller
    // guarantees that bit_index lies inside the data area or the spare words.
    uint32_t extract_bits(uint32_t n) {
        const uint32_t* words = buffer_.get();
        const uint32_t w = bit_index_ >> 5;
        const uint32_t left = 32u - (bit_index_ & 31u);
        bit_index_ += n;
        const uint32_t head = words[w] & low_mask(left);
        if (left >= n) return head >> (left - n);
        const uint32_t m = n - left;
        return (head << m) | (words[w + 1] >> (32u - m));
    }

    static uint32_t low_mask(uint32_t bits) { return bits >= 32u ? 0xFFFFFFFFu : (1u << bits) - 1u; }

    // Where the read position is held once it has run so far past the data
    // area that no refill can recover it: deep enough into the zero spare
    // words that every later refill still fails (as it would have from the
    // real position) and every read between two checks stays in the array.
    uint32_t stranded_index() const { return buffer_bits_ + 32u * (kSpareWords / 2); }
    void hold_inside_spare() {
        if (bit_index_ > stranded_index()) bit_index_ = stranded_index();
    }

    ByteSource* source_ = nullptr;
    int32_t version_ = 0;
    int64_t data_end_ = 0;  // where the compressed data ends; 0 or less: unknown
    int32_t buffer_words_ = 0;
    int32_t buffer_bytes_ = 0;
    uint32_t buffer_bits_ = 0;
    // Bits at the front of the data area that came from the source; the rest
    // up to buffer_bits_ is zero fill. Scans for a 1 bit stop here instead of
    // crossing the fill again after every refill of a file that has ended.
    uint32_t data_bits_ = 0;
    uint32_t bit_index_ = 0;
    // The source offset that the buffer's first byte came from.
    int64_t origin_ = 0;
    std::unique_ptr<uint32_t[]> buffer_;

private:
    uint32_t take_bits_after_refill(uint32_t n);
};

// Chooses the reader for a file version: the legacy Rice-code reader for
// 3899 and below, the range decoder otherwise. decoder answers keys 1027
// (the source), 1012 (terminating bytes) and, for the legacy reader, 1008.
// Returns nothing when there is no source or the buffer cannot be had.
std::unique_ptr<BitReader> create_bit_reader(InfoSource& decoder, int32_t version);

}  // namespace noxa_ape
