/*
 * Serves a range of blocks in order through one decoder and keeps the list of its damaged frames.
 * Each pass of read's loop either decodes or writes silence, depending on whether next_ lies
 * before silent_until_. A null frame_decoder_ marks the legacy case: there a failure becomes
 * silence up to the frame's end, while with a frame decoder the same failure sets error_ and ends
 * the loop. Damage arrives from the frame decoder's listener calls or from fail_frame, and both
 * end in the same list.
 */
#include "decode/sequential_block_reader.h"

#include <algorithm>
#include <cstring>

#include "container/info_key.h"
#include "container/result_code.h"
#include "decode/frame_decoder.h"

namespace noxa_ape {
namespace {

// Keeps the damaged frames that overlap the range: the frame decoder may
// check a frame beyond the range's end while filling ahead.
class DamageList final : public FrameListener {
public:
    // Both bounds are inclusive frame numbers, hence end - 1: with 73,728 blocks per frame, the
    // range [100000, 147456) covers frame 1 alone.
    DamageList(int64_t first, int64_t end, int64_t blocks_per_frame)
        : first_frame_(first / blocks_per_frame), last_frame_((end - 1) / blocks_per_frame) {}
    void frame_checked(int32_t frame, bool damaged) override {
        if (damaged) add(frame);
    }
    void add(int64_t frame) {
        if (frame < first_frame_ || frame > last_frame_) return;
        // Kept in order, each frame once: a seek can meet frames again, or
        // meet them out of order.
        const auto at = std::lower_bound(frames_.begin(), frames_.end(), frame);
        if (at == frames_.end() || *at != frame) frames_.insert(at, static_cast<int32_t>(frame));
    }
    bool contains(int32_t frame) const { return std::binary_search(frames_.begin(), frames_.end(), frame); }
    const std::vector<int32_t>& frames() const { return frames_; }

private:
    int64_t first_frame_;
    int64_t last_frame_;
    std::vector<int32_t> frames_;
};

class SequentialBlockReader final : public SeekableBlockReader {
public:
    // The initializers depend on the members' declaration order: decoder_ must be in place before
    // its values are asked for, and blocks_per_frame_ before damage_ divides by it. At least 1 is
    // kept there so that no division is by zero. Silence is 0x80 for 8-bit samples, which are
    // unsigned around 128.
    SequentialBlockReader(std::unique_ptr<ByteSource> source, std::unique_ptr<ApeDecoder> decoder, int64_t first,
                          int64_t end)
        : source_(std::move(source)),
          decoder_(std::move(decoder)),
          frame_decoder_(dynamic_cast<FrameDecoder*>(decoder_.get())),
          align_(decoder_->get_info(BlockAlign)),
          blocks_per_frame_(std::max<int64_t>(decoder_->get_info(BlocksPerFrame), 1)),
          silence_(static_cast<uint8_t>(decoder_->get_info(BitsPerSample) == 8 ? 0x80 : 0)),
          next_(first),
          end_(end),
          damage_(first, end, blocks_per_frame_) {
        if (frame_decoder_ != nullptr) frame_decoder_->set_frame_listener(&damage_);
        position_at(first);
    }
    ~SequentialBlockReader() override {
        // damage_ is destroyed before decoder_, so the decoder must let go of it first.
        if (frame_decoder_ != nullptr) frame_decoder_->set_frame_listener(nullptr);
    }

    // Returns fewer blocks than asked for only at the range's end or once error_ is set; blocks
    // delivered before the error are still counted.
    int64_t read(uint8_t* destination, int64_t blocks) override {
        int64_t done = 0;
        while (done < blocks && next_ < end_ && error_.empty()) {
            uint8_t* out = destination + done * align_;
            const int64_t wanted = std::min(blocks - done, end_ - next_);
            const int64_t got = silent_until_ > next_ ? silence(out, wanted) : decode(out, wanted);
            done += got;
            next_ += got;
        }
        return done;
    }

    const std::vector<int32_t>& damaged_frames() const override { return damage_.frames(); }
    const std::string& error() const override { return error_; }

    bool seek(int64_t block) override {
        error_.clear();
        next_ = block;
        // A silent stretch left from the old position would otherwise blank good blocks at the new
        // one.
        silent_until_ = 0;
        position_at(block, true);
        return error_.empty();
    }
    bool damaged(int32_t frame) const override { return damage_.contains(frame); }

private:
    int64_t frame_end(int64_t block) const { return (block / blocks_per_frame_ + 1) * blocks_per_frame_; }

    // Positions the decoder at block; a legacy frame that fails there is
    // silence up to the next frame, where positioning is tried again.
    // A fresh decoder is already at block 0.
    void position_at(int64_t block, bool moved = false) {
        if (block >= end_ || (block == 0 && !moved)) return;
        // At end_ there is nothing left to decode, so the decoder is moved only for blocks inside
        // the range.
        if (decoder_->seek(static_cast<int32_t>(block)) != kSuccess) fail_frame(block);
    }

    // For a legacy file with 9,216 blocks per frame, a failure at block 10,000 marks frame 1 and
    // silences up to block 18,432, or to end_ if that comes first.
    void fail_frame(int64_t block) {
        if (frame_decoder_ != nullptr) {
            error_ = "cannot reach block " + std::to_string(block);
            return;
        }
        damage_.add(block / blocks_per_frame_);
        silent_until_ = std::min(frame_end(block), end_);
    }

    int64_t silence(uint8_t* out, int64_t wanted) {
        const int64_t blocks = std::min(wanted, silent_until_ - next_);
        std::memset(out, silence_, static_cast<size_t>(blocks * align_));
        // If the next frame cannot be reached either, this call extends silent_until_ by that
        // frame and read goes on writing silence.
        if (next_ + blocks == silent_until_) position_at(silent_until_);
        return blocks;
    }

    int64_t decode(uint8_t* out, int64_t wanted) {
        // The legacy decoder loses what a call delivered before a frame that
        // fails, so its calls never reach past a frame's end.
        if (frame_decoder_ == nullptr) wanted = std::min(wanted, frame_end(next_) - next_);
        int32_t got = 0;
        const int32_t result = decoder_->get_data(out, static_cast<int32_t>(wanted), &got);
        // Whatever got says is dropped here: returning 0 leaves next_ in place, and read's next
        // pass fills the same blocks with silence.
        if (result == kFailure && frame_decoder_ == nullptr) {
            fail_frame(next_);
            return 0;
        }
        // A damaged frame is no reason to stop, since its blocks were delivered and the listener
        // has noted it.
        if (result != kSuccess && result != kDamagedFrame) {
            error_ = "decoding stopped (code " + std::to_string(result) + ")";
        } else if (got <= 0) {
            // Without an error here, a decoder that succeeds with no blocks would keep read
            // looping forever.
            error_ = "the stream ended early";
        }
        return std::max(got, 0);
    }

    // Declared ahead of decoder_ so that it is destroyed after the decoder that reads from it.
    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<ApeDecoder> decoder_;
    FrameDecoder* frame_decoder_;
    int64_t align_;
    int64_t blocks_per_frame_;
    uint8_t silence_;
    int64_t next_;
    int64_t end_;
    int64_t silent_until_ = 0;
    DamageList damage_;
    std::string error_;
};

}  // namespace

// The decoder must not be null, as the constructor queries it at once. A frame decoder that cannot
// be placed at first still yields a reader, with error() already set.
std::unique_ptr<SeekableBlockReader> make_sequential_reader(std::unique_ptr<ByteSource> source,
                                                            std::unique_ptr<ApeDecoder> decoder, int64_t first,
                                                            int64_t end) {
    return std::make_unique<SequentialBlockReader>(std::move(source), std::move(decoder), first, end);
}

}  // namespace noxa_ape
