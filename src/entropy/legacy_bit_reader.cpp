#include "entropy/legacy_bit_reader.h"

#include <algorithm>

#include "container/info_key.h"
#include "entropy/signed_code.h"

namespace noxa_ape {
namespace {

// Thresholds that move k, indexed by the current k. A zero upper entry
// means the table has no upper bound there: k does not climb past it, so k
// always stays inside the tables on damaged data.
struct Thresholds {
    uint32_t low[32];
    uint32_t high[32];
};

constexpr Thresholds make_thresholds(int low_shift, int last_low, int high_shift, int last_high) {
    Thresholds t{};
    for (int j = 0; j < 32; ++j) {
        t.low[j] = (j >= 1 && j <= last_low) ? (1u << (j + low_shift)) : 0u;
        t.high[j] = (j <= last_high) ? (1u << (j + high_shift)) : 0u;
    }
    return t;
}

// First generation: thresholds on the sum of the last 64 codes.
constexpr Thresholds kWindow = make_thresholds(6, 25, 7, 24);
// Second generation: thresholds on the decaying sum.
constexpr Thresholds kSum = make_thresholds(4, 27, 5, 26);

constexpr uint32_t kMaxRawBits = 31;

uint32_t bit_length(uint32_t m) { return m == 0 ? 0u : 32u - static_cast<uint32_t>(__builtin_clz(m)); }

// The first generation reads the code as a signed number (signed_code_value),
// the second as an unsigned one; they differ only for codes of 2^31 and above.
int32_t unsigned_code_value(uint32_t code) {
    const uint32_t half = code >> 1;
    return static_cast<int32_t>((code & 1u) ? half + 1u : 0u - half);
}

void map_signed(int32_t* values, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) values[i] = signed_code_value(static_cast<uint32_t>(values[i]));
}

}  // namespace

LegacyBitReader::LegacyBitReader(InfoSource& decoder, int32_t version, int64_t data_end) : BitReader(data_end) {
    ByteSource* source = parameter_address<ByteSource>(decoder.get_info(Source));
    const int32_t size = buffer_size_for(version, decoder.get_info(BlocksPerFrame));
    create(source, size, version);
    refill_threshold_ = buffer_bits_ - (version <= 3880 ? 131072u : 512u);
}

LegacyBitReader::~LegacyBitReader() = default;

int32_t LegacyBitReader::buffer_size_for(int32_t version, int64_t blocks_per_frame) {
    if (version >= 3891) return 262144;
    if (version >= 3881) return 65536;
    // Old frames are read whole, so the buffer follows the frame length. A
    // damaged header cannot make it larger than 16 MB (a frame length far
    // beyond any file of these versions).
    constexpr int64_t kLargest = int64_t{1} << 24;
    const int64_t bpf = std::clamp<int64_t>(blocks_per_frame, 0, kLargest);
    const int64_t target = bpf * 50 / 8;
    int64_t n = 65536;
    while (n < target && n < kLargest) n *= 2;
    return static_cast<int32_t>(std::max<int64_t>(n, 262144));
}

bool LegacyBitReader::scan_zeros(uint32_t& zeros) {
    const uint32_t start = bit_index_;
    if (start >= buffer_bits_) return false;
    const uint32_t* words = buffer_.get();
    // Behind the source's bytes the data area holds only zero fill, so a
    // scan that gets there fails just as one over the whole area would.
    const uint32_t end = std::min(data_bits_, buffer_bits_);
    uint32_t pos = start;
    while (pos < end) {
        const uint32_t bits = words[pos >> 5] << (pos & 31u);
        if (bits != 0) {
            pos += static_cast<uint32_t>(__builtin_clz(bits));
            bit_index_ = pos + 1;
            zeros = pos - start;
            return true;
        }
        pos = (pos | 31u) + 1u;
    }
    bit_index_ = buffer_bits_;
    return false;
}

uint32_t LegacyBitReader::read_unary(uint32_t k) {
    uint32_t zeros = 0;
    if (!scan_zeros(zeros)) return 0;
    if (k == 0) return zeros;
    k = std::min(k, kMaxRawBits);
    return (zeros << k) | take_bits(k);
}

uint32_t LegacyBitReader::decode_typed(int32_t type, int32_t parameter) {
    switch (type) {
        case 0: return take_bits(32);
        case 1: return read_unary(parameter < 0 ? kMaxRawBits : static_cast<uint32_t>(parameter));
        case 2: return take_bits(static_cast<uint32_t>(parameter));
        default: return 0;
    }
}

void LegacyBitReader::decode_array(int32_t* values, int32_t count, int32_t frame_bytes) {
    if (version_ <= 3859) {
        decode_window_coded(values, count, frame_bytes);
    } else if (version_ <= 3890) {
        decode_sum_coded(values, count);
    }
}

void LegacyBitReader::decode_window_coded(int32_t* values, int32_t count, int32_t frame_bytes) {
    // One room check for the whole frame; the scans stop at the end of the
    // data area and the raw reads behind them stay in the spare words.
    const uint32_t need = frame_bytes > 0 ? 8u * static_cast<uint32_t>(frame_bytes) + 32u
                                          : 50u * static_cast<uint32_t>(count);
    if (buffer_bits_ - bit_index_ < need) refill();
    if (count <= 0) return;

    const int32_t head = std::min(count, 5);
    for (int32_t i = 0; i < head; ++i) values[i] = static_cast<int32_t>(read_unary(10));
    if (count <= 5) return map_signed(values, 0, count);

    uint32_t sum = 0;
    for (int32_t i = 0; i < 5; ++i) sum += static_cast<uint32_t>(values[i]);
    uint32_t k = bit_length(sum / 10);
    const int32_t warm = std::min(count, 64);
    for (int32_t i = 6; i <= warm; ++i) {
        const uint32_t code = read_unary(k);
        values[i - 1] = static_cast<int32_t>(code);
        sum += code;
        k = bit_length((sum / static_cast<uint32_t>(i)) >> 1);
    }
    if (count <= 64) return map_signed(values, 0, count);

    uint32_t big_k = bit_length(sum >> 7);
    uint32_t low = kWindow.low[big_k];
    uint32_t high = kWindow.high[big_k];
    for (int32_t p = 0; p <= count - 65; ++p) {
        uint32_t zeros = 0;
        if (!scan_zeros(zeros)) return;
        const uint32_t code = big_k > 0 ? (zeros << big_k) | extract_bits(big_k) : zeros;
        values[p + 64] = static_cast<int32_t>(code);
        const uint32_t leaving = static_cast<uint32_t>(values[p]);
        sum = sum + code - leaving;
        values[p] = signed_code_value(leaving);

        if (sum < low) {
            do --big_k;
            while (sum < kWindow.low[big_k]);
        } else if (high != 0 && sum >= high) {
            do ++big_k;
            while (kWindow.high[big_k] != 0 && sum >= kWindow.high[big_k]);
        } else {
            continue;
        }
        low = kWindow.low[big_k];
        high = kWindow.high[big_k];
    }
    map_signed(values, count - 64, count);
}

bool LegacyBitReader::refill_after_scan_failed() {
    // A scan that found no code leaves the position exactly at the end of
    // the data area, so the refill keeps nothing; if the source then
    // delivers nothing either, the whole data area is zero.
    const bool nothing_kept = bit_index_ == buffer_bits_;
    const int64_t before = source_->position();
    refill();
    hold_inside_spare();
    return nothing_kept && source_->position() == before;
}

void LegacyBitReader::decode_sum_coded(int32_t* values, int32_t count) {
    k_ = 10;
    k_sum_ = 16384;
    const bool escapes = version_ >= 3881;
    for (int32_t i = 0; i < count; ++i) {
        bool emptied = false;
        if (bit_index_ > refill_threshold_) emptied = refill_after_scan_failed();
        uint32_t zeros = 0;
        if (!scan_zeros(zeros)) {
            values[i] = 0;
            // Nothing is left to read: every later position would refill
            // nothing, scan the same zeros and yield 0 in the same way.
            if (emptied) {
                std::fill(values + i, values + count, 0);
                return;
            }
            continue;
        }
        if (escapes && zeros >= 16) {
            k_ = std::min(kMaxRawBits, k_ + 4u * (zeros / 16u));
            zeros %= 16u;
        }
        const uint32_t code = k_ > 0 ? (zeros << k_) | extract_bits(k_) : zeros;
        k_sum_ = k_sum_ + code - ((k_sum_ + 8u) >> 4);
        if (k_sum_ < kSum.low[k_]) {
            --k_;
        } else if (kSum.high[k_] != 0 && k_sum_ >= kSum.high[k_]) {
            ++k_;
        }
        values[i] = unsigned_code_value(code);
    }
}

}  // namespace noxa_ape
