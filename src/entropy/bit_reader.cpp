#include "entropy/bit_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "container/result_code.h"

namespace noxa_ape {

BitReader::~BitReader() = default;

int32_t BitReader::create(ByteSource* source, int32_t size_bytes, int32_t version) {
    if (source == nullptr || size_bytes <= 0) return kAbsentArgument;
    buffer_words_ = size_bytes / 4;
    buffer_bytes_ = 4 * buffer_words_;
    buffer_bits_ = 32u * static_cast<uint32_t>(buffer_words_);
    version_ = version;
    source_ = source;
    bit_index_ = 0;
    data_bits_ = 0;
    const size_t words = static_cast<size_t>(buffer_words_) + kSpareWords;
    buffer_.reset(new (std::nothrow) uint32_t[words]());
    if (!buffer_) {
        buffer_words_ = buffer_bytes_ = 0;
        buffer_bits_ = 0;
        return kNoBuffer;
    }
    return kSuccess;
}

int32_t BitReader::refill() {
    if (!buffer_) return kShortRead;
    const uint32_t consumed_words = bit_index_ / 32u;
    const uint32_t consumed = 4u * consumed_words;
    if (consumed > static_cast<uint32_t>(buffer_bytes_)) return kShortRead;

    uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer_.get());
    const uint32_t kept = static_cast<uint32_t>(buffer_bytes_) - consumed;
    std::memmove(bytes, bytes + consumed, kept);
    origin_ += consumed;

    // Never read at or past the end of the compressed data; a position
    // already beyond it (a damaged seek table) reads nothing at all.
    int64_t wanted = consumed;
    if (data_end_ > 0) wanted = std::min<int64_t>(wanted, data_end_ - source_->position());
    if (wanted < 0) wanted = 0;

    uint32_t got = 0;
    int32_t status = kSuccess;
    if (wanted > 0) {
        status = source_->read(bytes + kept, static_cast<uint32_t>(wanted), &got);
        got = std::min(got, static_cast<uint32_t>(wanted));
    }
    const uint32_t valid = kept + got;
    if (valid < static_cast<uint32_t>(buffer_bytes_)) {
        std::memset(bytes + valid, 0, static_cast<uint32_t>(buffer_bytes_) - valid);
    }
    data_bits_ = 8u * std::min(valid, static_cast<uint32_t>(buffer_bytes_));
    bit_index_ %= 32u;
    return status != kSuccess ? kShortRead : kSuccess;
}

int32_t BitReader::fill_at(int64_t byte_offset, int32_t bit_index) {
    if (!buffer_) return kShortRead;
    if (byte_offset != -1 && source_->seek(byte_offset, 0) != 0) return kShortRead;
    // The refill drops the whole buffer and reads from the source's
    // position, which the buffer's first byte then comes from.
    origin_ = source_->position() - buffer_bytes_;
    bit_index_ = buffer_bits_;
    const int32_t result = refill();
    // A bit index beyond the data area (a damaged bit table) reads as the
    // zeros that lie there, without ever leaving the buffer.
    bit_index_ = std::min(static_cast<uint32_t>(bit_index), stranded_index());
    return result;
}

void BitReader::align_to_byte() {
    const uint32_t partial = bit_index_ % 8u;
    if (partial != 0) bit_index_ += 8u - partial;
}

uint32_t BitReader::read_bits(uint32_t n) { return take_bits(n); }

uint32_t BitReader::take_bits_after_refill(uint32_t n) {
    if (!buffer_) return 0;
    refill();
    // A failed refill leaves the position past the data area, where every
    // bit is zero; hold it inside the spare words so the read stays there.
    hold_inside_spare();
    return extract_bits(n);
}

void BitReader::decode_array(int32_t*, int32_t, int32_t) {}
uint32_t BitReader::decode_typed(int32_t, int32_t) { return 0; }
int32_t BitReader::decode_value(KState&) { return 0; }
void BitReader::reset_state(KState&) {}
void BitReader::start_frame() {}
void BitReader::finish_frame() {}

}  // namespace noxa_ape
