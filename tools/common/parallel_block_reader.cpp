/*
 * Adapts a ParallelDecoder to the BlockReader interface. make_parallel_reader opens the decoder
 * for the range, and read then pulls blocks from it in order until the request is met, the range
 * ends or an error is set. Damaged frames arrive separately, through the FrameListener callback,
 * and do not stop the reading.
 */
#include "parallel_block_reader.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "container/info_key.h"
#include "container/result_code.h"
#include "decode/parallel_decoder.h"

namespace noxa_tool {
namespace {

// The first version that the frame decoder reads (the legacy decoder's
// failed frames are damaged frames, not failures to position).
constexpr int64_t kFrameDecoderVersion = 3930;

class ParallelBlockReader final : public noxa_ape::BlockReader, private noxa_ape::FrameListener {
public:
    ParallelBlockReader(std::unique_ptr<noxa_ape::ParallelDecoder> decoder, int64_t first, int64_t end)
        : decoder_(std::move(decoder)),
          align_(decoder_->get_info(noxa_ape::BlockAlign)),
          legacy_(decoder_->get_info(noxa_ape::FileVersion) < kFrameDecoderVersion),
          first_(first),
          next_(first),
          end_(end) {
        decoder_->set_frame_listener(this);
    }
    // Detached first because damaged_, which the callback fills, is destroyed before decoder_.
    ~ParallelBlockReader() override { decoder_->set_frame_listener(nullptr); }

    int64_t read(uint8_t* destination, int64_t blocks) override {
        int64_t done = 0;
        while (done < blocks && next_ < end_ && error_.empty()) {
            // The smallest of three limits: with 1000 blocks asked for, 600 done and 250 left in
            // the range, 250 are wanted. INT32_MAX keeps the count within the decoder's 32-bit
            // argument.
            const auto wanted = static_cast<int32_t>(std::min<int64_t>({blocks - done, end_ - next_, INT32_MAX}));
            int32_t got = 0;
            const int32_t result = decoder_->get_data(destination + done * align_, wanted, &got);
            // A negative count is taken as 0, so neither the write position nor next_ can move
            // back.
            done += std::max(got, 0);
            next_ += std::max(got, 0);
            if (result != noxa_ape::kSuccess && result != noxa_ape::kDamagedFrame) {
                // next_ has already moved past the blocks delivered with this result, and fail
                // relies on that to tell whether the range was ever entered.
                fail(result);
            } else if (got <= 0) {
                // Without an error here, a decoder that delivers nothing would keep this loop
                // running forever.
                error_ = "the stream ended early";
            }
        }
        return done;
    }

    const std::vector<int32_t>& damaged_frames() const override { return damaged_; }
    const std::string& error() const override { return error_; }

private:
    void frame_checked(int32_t frame, bool damaged) override {
        // Keeps the list strictly ascending: reports of frames 5, 5 and 7 leave 5 and 7.
        if (damaged && (damaged_.empty() || damaged_.back() < frame)) damaged_.push_back(frame);
    }

    // As the sequential reader words it: the frame decoder that cannot be
    // placed at the range's first block has not reached it.
    void fail(int32_t code) {
        // Block 0 needs no positioning, so a failure there is reported as a decoding error with
        // its code.
        if (!legacy_ && next_ == first_ && first_ != 0) {
            error_ = "cannot reach block " + std::to_string(first_);
        } else {
            error_ = "decoding stopped (code " + std::to_string(code) + ")";
        }
    }

    // Must stay declared ahead of align_ and legacy_, whose initializers query it.
    std::unique_ptr<noxa_ape::ParallelDecoder> decoder_;
    int64_t align_;
    bool legacy_;
    int64_t first_;
    int64_t next_;
    int64_t end_;
    std::vector<int32_t> damaged_;
    // Once set it is not cleared, and later calls to read return 0.
    std::string error_;
};

}  // namespace

std::unique_ptr<noxa_ape::BlockReader> make_parallel_reader(const std::shared_ptr<const noxa_ape::SharedFile>& file,
                                                            int64_t first, int64_t end, int32_t workers,
                                                            std::string* error) {
    noxa_ape::ParallelDecoder::Options options;
    options.workers = workers;
    options.start_block = static_cast<int32_t>(std::clamp<int64_t>(first, 0, INT32_MAX));
    options.finish_block = static_cast<int32_t>(std::clamp<int64_t>(end, 0, INT32_MAX));
    int32_t code = 0;
    // The lambda holds its own shared_ptr to the file, and each call makes a separate source over
    // it.
    auto decoder = noxa_ape::ParallelDecoder::open(
        [file] { return std::unique_ptr<noxa_ape::ByteSource>(std::make_unique<noxa_ape::DescriptorSource>(file)); },
        options, &code);
    if (!decoder) {
        *error = "no decoder for this file (code " + std::to_string(code) + ")";
        return nullptr;
    }
    return std::make_unique<ParallelBlockReader>(std::move(decoder), first, end);
}

}  // namespace noxa_tool
