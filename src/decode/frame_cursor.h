#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "container/byte_source.h"
#include "decode/ape_decoder.h"
#include "decode/frame_plan.h"
#include "decode/watched_source.h"
#include "predict/kernels/filter_kernels.h"

namespace noxa_ape {

// Opens a new ByteSource over the same file at every call (null when it
// cannot); may be called from several threads at once.
using SourceOpener = std::function<std::unique_ptr<ByteSource>()>;

// What decoding one frame gave.
struct FrameResult {
    int64_t frame = -1;
    // Blocks written; fewer than the plan's blocks of the frame when the
    // file's frames end there.
    int32_t blocks = 0;
    bool damaged = false;  // checked and failed: its blocks are silence
    // Where the frame began and where the next one would begin when
    // decoded right after it, as FrameListener::frame_span tells them.
    int64_t start_bit = -1;
    int64_t next_bit = -1;
    // Nonzero when the decoder stopped with this code instead of deciding
    // the frame's check (a reader or buffer it could not have, a frame it
    // could not be positioned at).
    int32_t error = 0;
    // The source failed a read inside the file while this frame was decoded.
    bool read_fault = false;

    bool ended(int32_t planned_blocks) const { return blocks < planned_blocks; }
};

// One source and one decoder of a whole file that decode whole frames into
// a caller's buffer, either from the frame's seek-table position or right
// after the frame decoded before. Damaged frames come out as silence with
// both decoder generations (the legacy decoder itself refuses their blocks).
// Used by one thread at a time.
class FrameCursor final : private FrameListener {
public:
    // Null, with *error_out set, when the source cannot be opened (-1) or
    // the decoder factory refuses the file (its code).
    static std::unique_ptr<FrameCursor> open(const SourceOpener& opener, std::optional<KernelTier> tier,
                                             int32_t* error_out);
    ~FrameCursor() override;

    // Decodes the blocks of frame `frame` that plan covers into destination,
    // which holds plan.frame_blocks(frame) blocks. from_table positions the
    // decoder at the frame's first block through the seek table; otherwise
    // the frame must follow the one this cursor decoded last. Never throws.
    FrameResult decode(const FramePlan& plan, int64_t frame, bool from_table, uint8_t* destination);

    ApeDecoder& decoder() { return *decoder_; }
    int32_t block_align() const { return block_align_; }
    int64_t blocks_per_frame() const { return blocks_per_frame_; }
    // The frame decoded last (-1 before the first and after a failure).
    int64_t last_frame() const { return last_frame_; }
    // Makes the next decode position through the table: what the decoder
    // last did no longer counts as the frame before.
    void forget_position() { last_frame_ = -1; }

private:
    FrameCursor() = default;
    void frame_span(int32_t frame, int64_t start_bit, int64_t next_bit) override;
    void frame_checked(int32_t frame, bool damaged) override;
    FrameResult decode_blocks(const FramePlan& plan, int64_t frame, bool from_table, uint8_t* destination);
    void write_silence(uint8_t* destination, int32_t blocks) const;

    // The decoder reads the source: declared after it, destroyed first.
    std::unique_ptr<WatchedSource> source_;
    std::unique_ptr<ApeDecoder> decoder_;
    bool legacy_ = false;
    uint8_t silence_byte_ = 0;
    int32_t block_align_ = 0;
    int64_t blocks_per_frame_ = 0;
    int64_t last_frame_ = -1;
    FrameResult* report_ = nullptr;  // the result being filled by the listener
};

}  // namespace noxa_ape
