/*
 * Encodes PCM into one file whose front is written twice: first as a placeholder that reserves its
 * space, then over itself once the seek table, counts and digest are known. write gathers blocks
 * into whole frames for the pipeline, and finished frames are taken back oldest first, entered in
 * the seek table and appended to the stream. create checks the settings and writes the
 * placeholder; finish submits the short last frame, drains the pipeline and completes the front.
 * The first failure stays in status_ and is returned by every later write or finish.
 */
#include "file_encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "encode/file_front.h"
#include "encode/frame_pipeline.h"
#include "encode/frame_stream.h"
#include "predict/kernels/filter_kernels.h"

namespace noxa_ape {
namespace {

constexpr int32_t kVersion = 3990;
// Blocks a file can hold: decoders count blocks in 32 bits.
constexpr int64_t kMaxBlocks = std::numeric_limits<int32_t>::max();
// The PCM that real files written from a pipe reserve their seek table for.
constexpr uint64_t kUnknownLengthPcmBytes = uint64_t{1} << 31;
// Seek table entries are 32-bit offsets from the magic.
constexpr uint64_t kMaxFileOffset = 0xFFFFFFFFu;

// Rounds up, so 73,729 blocks at 73,728 per frame need 2 frames and 0 blocks need none. The sum is
// formed in 64 bits and cannot overflow for an int32 block count.
uint32_t frames_for(int64_t blocks, int32_t blocks_per_frame) {
    return static_cast<uint32_t>((blocks + blocks_per_frame - 1) / blocks_per_frame);
}

class CurrentFileEncoder final : public FileEncoder {
public:
    CurrentFileEncoder(const EncodeSettings& settings, EncodedSink& sink)
        : settings_(settings),
          sink_(sink),
          blocks_per_frame_(blocks_per_frame_of_level(settings.level)),
          block_align_(static_cast<size_t>(settings.format.block_align())),
          digest_(settings.threads > 1),
          pipeline_(settings.format, settings.level, kVersion,
                    settings.kernel_tier < 0 ? best_kernel_tier() : static_cast<KernelTier>(settings.kernel_tier),
                    settings.threads, blocks_per_frame_),
          stream_(sink, digest_) {
        // The table's size must be settled before the first frame is written, because the frames
        // lie behind it. For 16-bit stereo of unknown length, 2^31 bytes make 536,870,912 blocks,
        // which at 73,728 per frame reserve 7,282 entries.
        const int64_t planned = settings.total_blocks >= 0
                                    ? settings.total_blocks
                                    : static_cast<int64_t>(kUnknownLengthPcmBytes / block_align_);
        front_.level = settings.level;
        front_.format_flags = settings.wav_header.empty() ? kNoStoredHeader : 0;
        front_.channels = settings.format.channels;
        front_.bits_per_sample = settings.format.bits_per_sample;
        front_.sample_rate = settings.format.sample_rate;
        front_.blocks_per_frame = static_cast<uint32_t>(blocks_per_frame_);
        front_.stored_header_bytes = static_cast<uint32_t>(settings.wav_header.size());
        front_.seek_table.assign(frames_for(planned, blocks_per_frame_), 0);
        // File position of the first frame; take_oldest adds the stream's position to it for each
        // seek table entry.
        frames_offset_ = front_bytes(front_) + settings.wav_header.size();
    }

    // The placeholder is left out of the digest because its contents still change; complete_front
    // digests the final front last. The stored header is final already and goes in first.
    EncodeStatus start() {
        const std::vector<uint8_t> placeholder = lay_out_front(front_);
        if (!sink_.append(placeholder.data(), placeholder.size())) return fail(EncodeStatus::write_failed);
        const std::vector<uint8_t>& header = settings_.wav_header;
        if (!header.empty() && !sink_.append(header.data(), header.size())) return fail(EncodeStatus::write_failed);
        digest_.update(header.data(), header.size());
        return EncodeStatus::ok;
    }

    EncodeStatus write(const uint8_t* pcm, size_t blocks) override {
        if (status_ != EncodeStatus::ok) return status_;
        if (pcm == nullptr && blocks > 0) return fail(EncodeStatus::bad_argument);
        // Checked before anything is copied, so a call that is too long adds none of its blocks,
        // though it ends the encoder. blocks_written_ never exceeds limit(), so the difference is
        // not negative and the cast keeps its value.
        if (blocks > static_cast<uint64_t>(limit() - blocks_written_)) return fail(EncodeStatus::too_long);
        while (blocks > 0) {
            // With no buffer free, the oldest frame has to be written out first to make room, so
            // this is where write waits on encoding and on the sink.
            if (!pipeline_.can_fill() && !take_oldest()) return status_;
            const size_t room = static_cast<size_t>(blocks_per_frame_ - filled_);
            const size_t n = std::min(room, blocks);
            std::memcpy(pipeline_.fill_buffer() + static_cast<size_t>(filled_) * block_align_, pcm, n * block_align_);
            pcm += n * block_align_;
            blocks -= n;
            filled_ += static_cast<int32_t>(n);
            blocks_written_ += static_cast<int64_t>(n);
            // A partial frame stays in the buffer for the next call: of 100,000 blocks at 73,728
            // per frame, one frame is submitted and 26,272 blocks remain in filled_.
            if (filled_ == blocks_per_frame_) submit();
        }
        return status_;
    }

    EncodeStatus finish(const uint8_t* terminating, size_t terminating_bytes, const uint8_t* trailer,
                        size_t trailer_bytes) override {
        // The front is laid out anew here, the one allocation after create.
        try {
            return complete(terminating, terminating_bytes, trailer, trailer_bytes);
        } catch (const std::bad_alloc&) {
            return fail(EncodeStatus::out_of_memory);
        }
    }

    int64_t blocks_written() const override { return blocks_written_; }

private:
    // The order of steps is the order of the file: remaining frames, terminating bytes, trailer,
    // then the front over the placeholder.
    EncodeStatus complete(const uint8_t* terminating, size_t terminating_bytes, const uint8_t* trailer,
                          size_t trailer_bytes) {
        if (status_ != EncodeStatus::ok) return status_;
        if ((terminating == nullptr && terminating_bytes > 0) || (trailer == nullptr && trailer_bytes > 0) ||
            terminating_bytes > kMaxStoredBytes) {
            return fail(EncodeStatus::bad_argument);
        }
        // A declared length fixed the seek table's size in the constructor, so a shorter file is
        // refused here; write already refused a longer one.
        if (settings_.total_blocks >= 0 && blocks_written_ != settings_.total_blocks) {
            return fail(EncodeStatus::length_mismatch);
        }
        if (filled_ > 0) {
            if (!pipeline_.can_fill() && !take_oldest()) return status_;
            submit();
        }
        while (pipeline_.has_pending()) {
            if (!take_oldest()) return status_;
        }
        // The terminating bytes go straight to the sink, so the stream has to be finished before
        // them.
        if (!stream_.finish()) return fail(EncodeStatus::write_failed);
        if (terminating_bytes > 0 && !sink_.append(terminating, terminating_bytes)) {
            return fail(EncodeStatus::write_failed);
        }
        digest_.update(terminating, terminating_bytes);
        // Unlike the terminating bytes, the trailer is written without entering the digest.
        if (trailer_bytes > 0 && !sink_.append(trailer, trailer_bytes)) return fail(EncodeStatus::write_failed);
        complete_front(static_cast<uint32_t>(terminating_bytes));
        const std::vector<uint8_t> front = lay_out_front(front_);
        // The new front must be exactly as long as the placeholder, or it would run into the
        // stored header or the frames behind it.
        if (!sink_.overwrite(0, front.data(), front.size())) return fail(EncodeStatus::write_failed);
        // This call still reports ok; spent is what any later write or finish gets.
        status_ = EncodeStatus::spent;
        return EncodeStatus::ok;
    }

    // Blocks this file may take: as announced, or what its seek table can
    // index.
    int64_t limit() const {
        if (settings_.total_blocks >= 0) return settings_.total_blocks;
        // The table reserved for 16-bit stereo at 73,728 blocks per frame allows 7,282 × 73,728 =
        // 536,887,296 blocks. For 8-bit mono the table would reach past kMaxBlocks, which then is
        // the limit.
        return std::min<int64_t>(kMaxBlocks, int64_t{blocks_per_frame_} * int64_t(front_.seek_table.size()));
    }

    EncodeStatus fail(EncodeStatus status) {
        status_ = status;
        return status;
    }

    void submit() {
        pipeline_.submit(filled_);
        // Overwritten with each submission, so after the final one it holds the last frame's count
        // for the front.
        last_frame_blocks_ = filled_;
        filled_ = 0;
    }

    // Writes the oldest frame in flight; false (with status_ set) when it
    // failed or would not fit.
    bool take_oldest() {
        EncodeStatus status = EncodeStatus::ok;
        const ByteBuffer* coded = pipeline_.oldest(&status);
        if (coded == nullptr) {
            fail(status);
            return false;
        }
        const uint64_t at = frames_offset_ + stream_.position();
        // The frame's end, not just its start, must stay within 32 bits, and the second test keeps
        // the index below inside the table.
        if (at + coded->size() > kMaxFileOffset || frames_ >= front_.seek_table.size()) {
            fail(EncodeStatus::too_long);
            return false;
        }
        // Entered before the append, which moves the stream's position on.
        front_.seek_table[frames_++] = static_cast<uint32_t>(at);
        if (!stream_.append(coded->data(), coded->size())) {
            fail(EncodeStatus::write_failed);
            return false;
        }
        // Released only now, because coded had to stay valid through the append.
        pipeline_.release_oldest();
        return true;
    }

    void complete_front(uint32_t terminating_bytes) {
        front_.total_frames = frames_;
        front_.last_frame_blocks = frames_ > 0 ? static_cast<uint32_t>(last_frame_blocks_) : 0;
        front_.frame_data_bytes = stream_.stored_bytes();
        front_.terminating_bytes = terminating_bytes;
        // A table reserved for an unknown length keeps its size; what it
        // holds beyond the frames stays zero.
        if (settings_.total_blocks >= 0) front_.seek_table.resize(frames_);
        // This first layout exists to be digested. The result goes into front_ afterwards, so
        // complete must lay the front out once more to write it.
        const std::vector<uint8_t> laid_out = lay_out_front(front_);
        front_.md5 = digest_.finish(digested_front(laid_out), digested_front_bytes(laid_out));
    }

    EncodeSettings settings_;
    // Held by reference: the sink must outlive the encoder.
    EncodedSink& sink_;
    int32_t blocks_per_frame_;
    size_t block_align_;
    // Must stay declared ahead of stream_, whose constructor receives it.
    RunningDigest digest_;
    FramePipeline pipeline_;
    FrameStream stream_;
    FileFront front_;
    uint64_t frames_offset_ = 0;
    uint32_t frames_ = 0;
    // Blocks waiting in the current fill buffer; below blocks_per_frame_ between calls, since a
    // full frame is submitted at once.
    int32_t filled_ = 0;
    int32_t last_frame_blocks_ = 0;
    int64_t blocks_written_ = 0;
    EncodeStatus status_ = EncodeStatus::ok;
};

}  // namespace

// 0 marks an unsupported level. The constructor divides by this value, so check_encode_settings
// has to refuse such a level first.
int32_t blocks_per_frame_of_level(int32_t level) {
    switch (level) {
        case 1000:
        case 2000:
        case 3000: return 73728;
        case 4000: return 73728 * 4;
        case 5000: return 73728 * 16;
        default: return 0;
    }
}

// Reports the first rule broken, in the order tested. A negative total_blocks passes and means the
// length is unknown; a kernel_tier of -1 leaves the choice to best_kernel_tier.
EncodeStatus check_encode_settings(const EncodeSettings& settings) {
    const EncodeFormat& f = settings.format;
    if ((f.channels != 1 && f.channels != 2) ||
        (f.bits_per_sample != 8 && f.bits_per_sample != 16 && f.bits_per_sample != 24) || f.sample_rate <= 0) {
        return EncodeStatus::bad_format;
    }
    if (blocks_per_frame_of_level(settings.level) == 0) return EncodeStatus::bad_level;
    if (settings.threads < 1 || settings.wav_header.size() > kMaxStoredBytes) return EncodeStatus::bad_argument;
    if (settings.kernel_tier < -1 || settings.kernel_tier >= kKernelTierCount) return EncodeStatus::bad_argument;
    if (settings.total_blocks > kMaxBlocks) return EncodeStatus::too_long;
    return EncodeStatus::ok;
}

std::unique_ptr<FileEncoder> FileEncoder::create(const EncodeSettings& settings, EncodedSink& sink,
                                                 EncodeStatus* status) {
    EncodeStatus ignored;
    EncodeStatus& result = status != nullptr ? *status : ignored;
    result = check_encode_settings(settings);
    if (result != EncodeStatus::ok) return nullptr;
    try {
        auto encoder = std::make_unique<CurrentFileEncoder>(settings, sink);
        result = encoder->start();
        // The sink may already have taken part of the front by now, and nothing here takes it
        // back.
        if (result != EncodeStatus::ok) return nullptr;
        return encoder;
    } catch (const std::bad_alloc&) {
        result = EncodeStatus::out_of_memory;
    } catch (...) {
        result = EncodeStatus::bad_argument;
    }
    return nullptr;
}

}  // namespace noxa_ape
