#include "entropy/range_bit_reader.h"

namespace noxa_ape {

RangeBitReader::RangeBitReader(ByteSource* source, int32_t version, int64_t data_end) : BitReader(data_end) {
    create(source, kBufferBytes, version);
    refill_threshold_ = buffer_bits_ - 512u;
}

RangeBitReader::~RangeBitReader() = default;

uint32_t RangeBitReader::decode_typed(int32_t type, int32_t) { return type == 0 ? take_bits(32) : 0u; }

int32_t RangeBitReader::decode_value(KState& state) { return decode_residual(state); }

void RangeBitReader::reset_state(KState& state) {
    state.k = 10;
    state.k_sum = 16384;
}

void RangeBitReader::start_frame() {
    align_to_byte();
    // The first byte only ever receives the coder's carries; its bits are
    // not part of the code value.
    take_bits(8);
    code_byte_ = take_bits(8);
    low_ = code_byte_ >> 1;
    range_ = 128;
    inverse_ = uint64_t{1} << 57;  // 2^64 / 128
}

void RangeBitReader::finish_frame() {
    // Account for the bytes the next normalisation would have taken: they
    // belong to this frame.
    while (range_ <= kBottom) {
        bit_index_ += 8;
        range_ <<= 8;
        inverse_ >>= 8;
    }
    // Encoders up to 3950 ended a frame two bytes short, so the next frame's
    // words overlap the last two bytes of this one.
    if (version_ <= 3950) bit_index_ = bit_index_ >= 16u ? bit_index_ - 16u : 0u;
}

void RangeBitReader::refill_for_value() {
    // Keep the last consumed word in the buffer: a frame of 3950 and below
    // may end by stepping back 16 bits, and those bits must still be there
    // when the refill happened just before the frame's last value.
    if (bit_index_ >= 32u) {
        bit_index_ -= 32u;
        refill();
        bit_index_ += 32u;
    } else {
        refill();
    }
    hold_inside_spare();
}

void RangeBitReader::decode_array(int32_t* values, int32_t count, int32_t) {
    KState state;
    reset_state(state);
    start_frame();
    for (int32_t i = 0; i < count; ++i) values[i] = decode_residual(state);
    finish_frame();
}

}  // namespace noxa_ape
