#pragma once
#include <cstdint>

#include "entropy/bit_reader.h"

namespace noxa_ape {

// Reader of the Rice-style residual codes of files before version 3900: a
// unary high part and k raw low bits, k following the recent magnitudes.
// Files up to 3859 take k from the mean of a sliding window of 64 codes,
// 3860 to 3890 step k by a decaying sum (from 3881 with an escape that
// raises k for long runs of zeros). 3891 to 3899 have no array coding.
class LegacyBitReader final : public BitReader {
public:
    LegacyBitReader(InfoSource& decoder, int32_t version, int64_t data_end);
    ~LegacyBitReader() override;

    void decode_array(int32_t* values, int32_t count, int32_t frame_bytes) override;
    uint32_t decode_typed(int32_t type, int32_t parameter) override;

    // One unary code with k (at most 31) raw low bits, without adaptation.
    uint32_t read_unary(uint32_t k);

    // The data-area size the reader gets for a version and frame length.
    static int32_t buffer_size_for(int32_t version, int64_t blocks_per_frame);

    uint32_t refill_threshold() const { return refill_threshold_; }

private:
    // Moves past the next 1 bit and returns the number of 0 bits before it;
    // false when the data area ends first (the position stays put there).
    bool scan_zeros(uint32_t& zeros);

    void decode_window_coded(int32_t* values, int32_t count, int32_t frame_bytes);
    void decode_sum_coded(int32_t* values, int32_t count);
    // Refills before a value; true when the data area is now all zeros.
    bool refill_after_scan_failed();

    uint32_t k_ = 10;
    uint32_t k_sum_ = 16384;
    uint32_t refill_threshold_ = 0;
};

}  // namespace noxa_ape
