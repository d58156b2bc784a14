#include "range_encoder.h"

namespace noxa_ape {
namespace {

constexpr uint32_t kBottom = 1u << 23;
// The most bytes one value can add: the divisor coding takes at most five
// steps (the symbol, an escape's two raw parts, two parts of a large
// divisor's base), each leaving the range at 2^7 or more, so that the next
// normalisation shifts out at most three bytes; the k coding takes at most
// five steps of four.
constexpr size_t kMaxValueBytes = 24;
// Values coded between two checks of the output's room.
constexpr int32_t kValuesPerChunk = 4096;
// Divisors below this code a value's base with one division.
constexpr uint32_t kSmallDivisors = 65536;

}  // namespace

// The coder's registers, copied into locals for a run of values: as members
// they would be stored and reloaded around every byte written, which may
// alias them.
//
// The bottom of the interval lives in a 64-bit register: its low 32 bits are
// the tail, its high 32 bits the four bytes shifted out of the tail last.
// Those can still take a carry, which an addition then passes on within the
// register, without a branch on it; a byte is written for good when it
// leaves the register at the top. Only a carry out of all 64 bits, which
// needs 32 one bits in a row, reaches bytes already written.
struct RangeEncoder::Coder {
    uint64_t bottom;
    uint32_t range;
    uint8_t* out;  // where the register's top byte goes when it leaves
    uint8_t* frame_start;
    bool all_coded;

    // The register's eight bytes at out, the top one first.
    NOXA_APE_ENCODE_INLINE void store_register() const {
        for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bottom >> (56 - 8 * i));
    }

    // Shifts out the bytes that the range has fallen below: with the range
    // at 2^7 or more (as every step of the divisor coding leaves it), at
    // most three. Without branches, since how many follows the audio: the
    // register is written whole and as many bytes kept as left it; the next
    // write lands on the rest.
    NOXA_APE_ENCODE_INLINE void normalise() {
        const uint32_t bytes = static_cast<uint32_t>(range <= kBottom) +
                               static_cast<uint32_t>(range <= (kBottom >> 8)) +
                               static_cast<uint32_t>(range <= (kBottom >> 16));
        store_register();
        out += bytes;
        // A shift by 64 is not defined; bytes is at most 3 here.
        bottom <<= 8 * bytes;
        range <<= 8 * bytes;
        // A range below 2^7 (a raw part of the k coding) takes more.
        if (__builtin_expect(range <= kBottom, 0)) normalise_slowly();
    }

    void normalise_slowly() {
        while (range <= kBottom) {
            store_register();
            ++out;
            bottom <<= 8;
            range <<= 8;
        }
    }

    NOXA_APE_ENCODE_INLINE void add(uint64_t amount) {
        const uint64_t before = bottom;
        bottom += 2 * amount;
        if (__builtin_expect(bottom < before, 0)) carry();
    }

    // The carry ripples into the bytes written; the interval never reaches
    // above the frame's start, so it stops there.
    void carry() const {
        for (uint8_t* p = out; p > frame_start + 1;) {
            if (++*--p != 0) return;
        }
    }

    NOXA_APE_ENCODE_INLINE void symbol(const RangeModel& model, uint32_t s) {
        normalise();
        const uint32_t unit = range >> 16;
        add(uint64_t{unit} * model.cum[s]);
        range = unit * model.freq[s];
    }

    NOXA_APE_ENCODE_INLINE void shifted(uint32_t shift, uint32_t value) {
        normalise();
        const uint32_t unit = range >> shift;
        all_coded = all_coded && unit != 0 && (value >> shift) == 0;
        add(uint64_t{unit} * value);
        // An empty range (a value the coding cannot hold) would never
        // normalise again; the frame is lost anyway, its end must still come.
        range = unit != 0 ? unit : 1u;
    }

    NOXA_APE_ENCODE_INLINE void divided(uint32_t unit, uint32_t value) {
        add(uint64_t{unit} * value);
        range = unit;
    }

    // A value of the divisor coding of 3990 and later: the quotient by the
    // running sum's divisor as a symbol (63 escapes to 32 raw bits), then
    // the remainder.
    NOXA_APE_ENCODE_INLINE void divisor_coded(uint32_t v, uint32_t k_sum) {
        const uint32_t divisor = k_sum >= 64 ? k_sum >> 5 : 1u;
        if (__builtin_expect(divisor < kSmallDivisors, 1)) {
            const uint32_t overflow = v / divisor;
            const uint32_t base = v - overflow * divisor;
            if (__builtin_expect(overflow < 63, 1)) {
                symbol(kModelA, overflow);
            } else {
                escape(overflow);
            }
            normalise();
            divided(range / divisor, base);
            return;
        }
        const uint32_t overflow = v / divisor;
        const uint32_t base = v - overflow * divisor;
        if (overflow < 63) {
            symbol(kModelA, overflow);
        } else {
            escape(overflow);
        }
        uint32_t bits = 0;
        while ((divisor >> bits) != 0) ++bits;
        const uint32_t shift = bits - 16;
        normalise();
        divided(range / ((divisor >> shift) + 1), base >> shift);
        shifted(shift, base & ((1u << shift) - 1u));
    }

    void escape(uint32_t overflow) {
        symbol(kModelA, 63);
        shifted(16, overflow >> 16);
        shifted(16, overflow & 0xFFFFu);
    }

    void low_part(int32_t version, uint32_t bits, uint32_t value) {
        if (bits <= 16 || version <= 3909) {
            shifted(bits, value);
        } else {
            shifted(16, value & 0xFFFFu);
            shifted(bits - 16, value >> 16);
        }
    }

    // A value of the k coding of 3900 to 3989: the high part as a symbol
    // (63 escapes to the value whole, with its bit count), then k − 1 low
    // bits.
    void k_coded(int32_t version, uint32_t v, uint32_t k) {
        const uint32_t kk = k > 0 ? k - 1 : 0;
        const uint32_t high = v >> kk;
        if (high < 63) {
            symbol(kModelB, high);
            low_part(version, kk, v & ((1u << kk) - 1u));
            return;
        }
        uint32_t bits = 0;
        while ((v >> bits) != 0 && bits < 32) ++bits;
        symbol(kModelB, 63);
        shifted(5, bits);
        low_part(version, bits, v);
    }
};

RangeEncoder::RangeEncoder(int32_t version) : version_(version) {}

void RangeEncoder::begin_frame(ByteBuffer* out) {
    out_ = out;
    // The register starts with the three bytes in front of the frame's
    // coded data, written again unchanged when they leave it (no carry
    // reaches them), then the coded data's first byte, which carries
    // nothing: so every byte that leaves it is one of the stream.
    // A buffer with fewer gets zeros in front.
    while (out->size() < 3) out->push_back(0);
    frame_start_ = out->size();
    uint64_t held = 0;
    for (size_t i = 3; i > 0; --i) held = (held << 8) | (*out)[frame_start_ - i];
    write_at_ = frame_start_ - 3;
    // The decoder primes itself with range 128 over the first 7 bits and
    // has normalised three times before it decodes anything, so the coder
    // starts as if those steps were done: a 31-bit window over four bytes.
    bottom_ = held << 40;
    range_ = 1u << 31;
    all_coded_ = true;
}

template <bool DivisorCoded, bool TrackK>
void RangeEncoder::encode_run_as(const int32_t* first, RangeState& first_state, const int32_t* second,
                                 RangeState* second_state, int32_t n) {
    const int32_t streams = second != nullptr ? 2 : 1;
    RangeState a = first_state;
    RangeState b = second_state != nullptr ? *second_state : RangeState{};
    for (int32_t done = 0; done < n;) {
        const int32_t count = n - done < kValuesPerChunk ? n - done : kValuesPerChunk;
        out_->reserve(write_at_ + static_cast<size_t>(count * streams) * kMaxValueBytes + 8);
        Coder c{bottom_, range_, out_->data() + write_at_, out_->data() + frame_start_, all_coded_};
        for (int32_t i = done; i < done + count; ++i) {
            const uint32_t v = fold_residual(first[i]);
            if constexpr (DivisorCoded) {
                c.divisor_coded(v, a.k_sum);
            } else {
                c.k_coded(version_, v, a.k);
            }
            adapt_range_state(a, v, TrackK);
            if (second == nullptr) continue;
            const uint32_t w = fold_residual(second[i]);
            if constexpr (DivisorCoded) {
                c.divisor_coded(w, b.k_sum);
            } else {
                c.k_coded(version_, w, b.k);
            }
            adapt_range_state(b, w, TrackK);
        }
        // What lies before the write position is written for good (but for
        // carries); the bytes the register holds are written again.
        write_at_ = static_cast<size_t>(c.out - out_->data());
        out_->set_end(c.out);
        bottom_ = c.bottom;
        range_ = c.range;
        all_coded_ = c.all_coded;
        done += count;
    }
    first_state = a;
    if (second_state != nullptr) *second_state = b;
}

void RangeEncoder::encode_run(const int32_t* first, RangeState& first_state, const int32_t* second,
                              RangeState* second_state, int32_t n) {
    if (version_ >= 3990) {
        encode_run_as<true, false>(first, first_state, second, second_state, n);
    } else {
        encode_run_as<false, true>(first, first_state, second, second_state, n);
    }
}

void RangeEncoder::encode_value(int32_t residual, RangeState& state) {
    if (version_ >= 3990) {
        encode_run_as<true, true>(&residual, state, nullptr, nullptr, 1);
    } else {
        encode_run_as<false, true>(&residual, state, nullptr, nullptr, 1);
    }
}

void RangeEncoder::finish_frame() {
    out_->reserve(write_at_ + kMaxValueBytes + 8);
    Coder c{bottom_, range_, out_->data() + write_at_, out_->data() + frame_start_, all_coded_};
    // The decoder ends a frame with one more normalisation, without reading.
    c.normalise();
    const uint32_t tail = static_cast<uint32_t>(c.bottom);
    size_t kept = 4;
    if (version_ <= 3950) {
        // The next frame's raw words overlap the last two bytes: round the
        // bottom up so that any 16 bits there still decode inside the
        // interval (range is above 2^23, far wider than the rounding).
        c.add(((0x10000u - (tail & 0xFFFFu)) & 0xFFFFu) / 2);
        kept = 2;
    } else {
        // Real files end every frame on the next multiple of 2^24 above the
        // bottom: its top byte one more, the three bytes after it zero. The
        // interval is wider than 2^24 in these units, so that point lies in
        // it, and the decoder skips the three zero bytes without reading.
        c.add((0x1000000u - (tail & 0xFFFFFFu)) / 2);
    }
    // The four bytes still held above the tail, then the tail's.
    c.store_register();
    out_->set_end(c.out + 4 + kept);
    all_coded_ = c.all_coded;
    out_ = nullptr;
}

}  // namespace noxa_ape
