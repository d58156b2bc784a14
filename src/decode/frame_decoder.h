#pragma once
#include <cstdint>
#include <memory>

#include "container/file_info.h"
#include "container/wave_format.h"
#include "decode/ape_decoder.h"
#include "decode/block_range.h"
#include "decode/output_ring.h"
#include "entropy/bit_reader.h"
#include "predict/kernels/filter_kernels.h"
#include "predict/predictor.h"

namespace noxa_ape {

class RangeBitReader;

// Decoder of files of version 3930 and later. Frames are decoded lazily,
// block by block, straight into the output ring; a frame's blocks become
// deliverable only once its CRC matched, and a damaged frame is replaced by
// silence of the same length, so decoding never stops on a bad frame.
class FrameDecoder final : public ApeDecoder {
public:
    // Takes ownership of info at once. error_out receives 0, or -1 for a
    // version below 3930 (the object must then be destroyed). start_block and
    // finish_block select a block range; -1 means the file's first and end.
    FrameDecoder(int32_t& error_out, std::unique_ptr<FileInfo> info, int32_t start_block, int32_t finish_block);
    ~FrameDecoder() override;

    int32_t get_data(void* destination, int32_t blocks, int32_t* blocks_out) override;
    int32_t seek(int32_t block) override;
    int64_t get_info(int32_t key, int64_t parameter1 = 0, int64_t parameter2 = 0) override;

    // Builds the filters with the kernels of this tier (or of the best tier
    // below it that the processor has) instead of the best one, for tools
    // and benchmarks that compare tiers. Only takes effect before the first
    // get_data or seek, when the predictors are built.
    void set_kernel_tier(KernelTier tier) {
        if (!initialised_) kernel_tier_ = tier;
    }

    // Ring capacities beyond this are refused at initialisation: real files
    // need at most a few megabytes, and a damaged header must not make the
    // decoder allocate gigabytes.
    static constexpr int64_t kMaxRingBytes = int64_t{64} << 20;

private:
    // From this version on, stereo frames are coded jointly (Y first,
    // predicted from the previous X) and the predictors are Predictor3950.
    static constexpr int32_t kJointStereoVersion = 3950;
    // From this version on, residuals are coded against a divisor taken from
    // the running sum (RangeBitReader::decode_residual_as<true>).
    static constexpr int32_t kDivisorCodedVersion = 3990;

    int32_t initialise();
    int32_t build_parts();
    int32_t deliver(uint8_t* destination, int32_t blocks, int32_t* blocks_out);
    int32_t fill_ring(int64_t wanted);
    void write_silence(int64_t blocks);
    int64_t frame_blocks(int64_t frame);
    void begin_frame();
    void decode_blocks(int32_t count);
    template <class P, bool DivisorCoded>
    void decode_blocks_with(int32_t count);
    template <class P, bool DivisorCoded, class Writer>
    int32_t run_blocks(int32_t count, Writer writer);
    void end_frame();
    int32_t position_at_frame(int64_t frame);
    void notify(int64_t frame, bool damaged);
    // The frame's check value as far as its samples were written; the
    // stored one must match it.
    uint32_t computed_check() const { return (~crc_) >> 1; }

    // Declared in the reverse of their release order: ring first, then the
    // predictors, the reader, and the file information last.
    std::unique_ptr<FileInfo> info_;
    std::unique_ptr<BitReader> reader_;
    std::unique_ptr<Predictor> predictor_x_;
    std::unique_ptr<Predictor> predictor_y_;
    OutputRing ring_;

    RangeBitReader* range_reader_ = nullptr;  // reader_, as its concrete type

    WaveFormat format_;
    BlockRange range_;
    int32_t version_ = 0;
    int32_t block_align_ = 0;
    int64_t blocks_per_frame_ = 0;
    int64_t total_frames_ = 0;
    uint8_t silence_byte_ = 0;

    KernelTier kernel_tier_;
    bool initialised_ = false;
    int32_t init_error_ = 0;

    // Block counters are absolute block numbers; 64 bits so that no damaged
    // header can make them overflow.
    int64_t current_block_ = 0;
    int64_t current_frame_ = 0;
    int64_t decoded_blocks_ = 0;
    int64_t available_blocks_ = 0;
    int64_t pending_silence_ = 0;
    bool frame_error_ = false;
    int64_t frame_start_bit_ = -1;  // where the frame being decoded began

    uint32_t crc_ = 0;
    uint32_t stored_crc_ = 0;
    uint32_t frame_flags_ = 0;
    KState state_x_;
    KState state_y_;
    int32_t last_x_ = 0;
};

}  // namespace noxa_ape
