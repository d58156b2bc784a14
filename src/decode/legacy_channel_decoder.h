#pragma once
#include <cstdint>
#include <memory>

#include "container/info_source.h"
#include "entropy/bit_reader.h"
#include "predict/legacy/legacy_filter.h"

namespace noxa_ape {

// Decodes the channels of one legacy frame: for each channel the whole
// frame's residuals in one read, then one pass of the level's filter. Owns
// the bit reader, one filter object per channel and the channel arrays, all
// made once and sized by the blocks per frame.
class LegacyChannelDecoder final {
public:
    // Builds reader, filters and arrays for the file that info describes.
    // *error_out receives 0, kNoBitReader when no reader could be made, or
    // kNoBuffer when memory ran out; a failed decoder returns null.
    static std::unique_ptr<LegacyChannelDecoder> create(InfoSource& info, int32_t* error_out);

    // Fills the first count entries of x_values (and y_values for stereo).
    // frame_flags silences channels without reading their bits. count must
    // not exceed capacity().
    void decode_channels(int32_t count, uint32_t frame_flags, int32_t frame_index);
    void decode_channel(int32_t* values, int32_t count, int32_t frame_index, LegacyFilter* filter);

    BitReader& reader() { return *reader_; }
    const int32_t* x_values() const { return x_values_.get(); }
    const int32_t* y_values() const { return y_values_.get(); }
    int32_t capacity() const { return capacity_; }

private:
    explicit LegacyChannelDecoder(InfoSource& info);

    // Reads the lag pairs that level 4000 stores in front of each channel's
    // residuals before version 3800; returns n, the number of pairs minus one.
    int32_t read_lag_pairs(int32_t* a, int32_t* b);

    InfoSource& info_;
    int32_t version_ = 0;
    int32_t level_ = 0;
    int32_t channels_ = 0;
    int32_t capacity_ = 0;
    std::unique_ptr<BitReader> reader_;
    std::unique_ptr<LegacyFilter> filter_x_;
    std::unique_ptr<LegacyFilter> filter_y_;
    std::unique_ptr<int32_t[]> x_values_;
    std::unique_ptr<int32_t[]> y_values_;
    std::unique_ptr<int32_t[]> residuals_;
};

}  // namespace noxa_ape
