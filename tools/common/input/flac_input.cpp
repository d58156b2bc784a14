/*
 * Decodes a FLAC stream through libFLAC into interleaved, low-byte-first PCM as a WAV file holds
 * it. open() reads all metadata first and settles the format, the length, the tags and any kept
 * WAV chunks. read() then decodes one frame at a time into pending_ and copies blocks out of it,
 * and read_terminating() makes the final checks. libFLAC calls back into the object during these
 * steps, and the callbacks report failure through error_, which the calling methods test after
 * each step.
 */
#include "input/flac_input.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "input/flac_metadata.h"

namespace noxa_tool {
namespace {

// What libFLAC's error statuses mean, for the user.
const char* damage_of(FLAC__StreamDecoderErrorStatus status) {
    // Statuses without a case, including ones that a newer libFLAC may add, share the general text
    // at the end.
    switch (status) {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "it lost the frames' sync";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "a frame header is damaged";
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "a frame fails its CRC";
        default: break;
    }
    return "its data cannot be parsed";
}

struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

// libFLAC is given this object's address in open(), so the object must not move afterwards;
// open_flac_input keeps it on the heap. The decoder is declared after the source it reads through
// and is therefore destroyed first.
class FlacInput final : public PcmInput {
public:
    // FLAC__stream_decoder_new gives null when memory runs out; open() tests for that before using
    // the decoder.
    explicit FlacInput(std::unique_ptr<noxa_ape::ByteSource> source)
        : source_(std::move(source)), decoder_(FLAC__stream_decoder_new()) {}

    // Reads the metadata; false with *error set.
    bool open(std::string* error);

    // Serves from pending_ and decodes only when less than one block is left. With 16-bit stereo,
    // a frame of 4096 blocks makes 16384 bytes; a request for 1000 blocks takes 4000 of them, and
    // the next call goes on from there. A count below the request is normal, since frames are not
    // joined to fill it.
    int64_t read(uint8_t* destination, int64_t blocks) override {
        const auto align = static_cast<size_t>(layout_.format.block_align());
        // A loop, because one decoding step may produce no audio, for instance at the end of the
        // stream.
        while (pending_.size() - taken_ < align && !ended_) {
            if (!decode_frame()) return -1;
        }
        // A negative request counts as 0 here; cast directly to size_t it would become a huge
        // number.
        const size_t count = std::min(static_cast<size_t>(std::max<int64_t>(blocks, 0)),
                                      (pending_.size() - taken_) / align);
        if (count == 0) return 0;  // the stream ended: nothing is pending, maybe not even a buffer
        std::memcpy(destination, pending_.data() + taken_, count * align);
        taken_ += count * align;
        return static_cast<int64_t>(count);
    }

    // Call this only once read() has reached the end: finish compares the MD5 of the audio decoded
    // so far, so a stream left half-read would look damaged.
    bool read_terminating(std::vector<uint8_t>* bytes) override {
        // finish answers false when the audio does not match the stream's MD5.
        if (!FLAC__stream_decoder_finish(decoder_.get())) {
            error_ = "its audio does not match the MD5 its stream info stores: it is damaged";
            return false;
        }
        // take_frame already refuses too many blocks, so this catches too few: 1000 declared and
        // 900 decoded fails here. A length of -1 is unknown, and there is nothing to compare.
        if (layout_.total_blocks >= 0 && delivered_ != layout_.total_blocks) {
            error_ = "its frames hold " + std::to_string(delivered_) + " blocks, its stream info declares " +
                     std::to_string(layout_.total_blocks);
            return false;
        }
        *bytes = terminating_;
        return true;
    }

private:
    // Runs one libFLAC step, which may append a frame to pending_ through write_callback. True
    // means that the step succeeded, not that audio arrived.
    bool decode_frame() {
        if (taken_ > 0) {
            // Bytes already handed out are dropped before the next frame is added; otherwise
            // pending_ would grow to the size of the whole decoded stream.
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken_));
            taken_ = 0;
        }
        const bool going = FLAC__stream_decoder_process_single(decoder_.get()) != 0;
        // Tested before the step's own result, because libFLAC can report damage through
        // error_callback, skip ahead and still answer true. It also keeps the callback's precise
        // reason ahead of the general one below.
        if (!error_.empty()) return false;
        if (FLAC__stream_decoder_get_state(decoder_.get()) == FLAC__STREAM_DECODER_END_OF_STREAM) {
            ended_ = true;
        } else if (!going) {
            error_ = "libFLAC stopped decoding it";
            return false;
        }
        return true;
    }

    // libFLAC's callbacks; none lets an exception out.
    static FLAC__StreamDecoderReadStatus read_callback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                       void* client);
    static FLAC__StreamDecoderSeekStatus seek_callback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client);
    static FLAC__StreamDecoderTellStatus tell_callback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client);
    static FLAC__StreamDecoderLengthStatus length_callback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                           void* client);
    static FLAC__bool eof_callback(const FLAC__StreamDecoder*, void* client);
    static FLAC__StreamDecoderWriteStatus write_callback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const channels[], void* client);
    static void metadata_callback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client);
    static void error_callback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client);

    bool take_frame(const FLAC__Frame& frame, const FLAC__int32* const channels[]);
    void take_metadata(const FLAC__StreamMetadata& metadata);

    std::unique_ptr<noxa_ape::ByteSource> source_;
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder_;
    // Set by read_callback so that eof_callback reports the end after a failed read.
    bool read_failed_ = false;
    bool have_stream_info_ = false;
    FLAC__StreamMetadata_StreamInfo stream_info_{};
    FlacTagCollector tags_;
    // Bodies of the application blocks holding WAV chunks, in stream order; needed only until
    // open() has put them together.
    std::vector<std::vector<uint8_t>> foreign_;
    // Counts dropped bodies too, so once the limit is passed every later body that holds any bytes
    // is dropped as well.
    uint64_t foreign_bytes_ = 0;
    // Made in open() but handed out only by read_terminating(), after the audio has passed its
    // checks.
    std::vector<uint8_t> terminating_;
    // Decoded PCM in whole blocks; the first taken_ bytes have already been given to the caller.
    std::vector<uint8_t> pending_;
    size_t taken_ = 0;
    // Blocks decoded into pending_ so far, which may be more than read() has handed out.
    int64_t delivered_ = 0;
    bool ended_ = false;
};

FLAC__StreamDecoderReadStatus FlacInput::read_callback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                       void* client) {
    auto* self = static_cast<FlacInput*>(client);
    const int64_t at = self->source_->position();
    uint32_t got = 0;
    // The source takes a 32-bit count, so a larger request is cut to 1 GiB; libFLAC accepts fewer
    // bytes than it asked for.
    self->source_->read(buffer, static_cast<uint32_t>(std::min<size_t>(*bytes, 1u << 30)), &got);
    *bytes = got;
    if (got > 0) return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    // No bytes before the end of the source is a read failure, not the end of the stream: stopping
    // at 5000 of 8000 bytes must not look like a complete file.
    if (at < self->source_->size()) {
        self->read_failed_ = true;
        if (self->error_.empty()) self->error_ = read_failure(self->source_.get(), "it", at);
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus FlacInput::seek_callback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
    auto* self = static_cast<FlacInput*>(client);
    // An offset above INT64_MAX would turn negative in the cast, so it is refused first.
    const bool done = offset <= INT64_MAX && self->source_->seek(static_cast<int64_t>(offset), 0) == 0;
    return done ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus FlacInput::tell_callback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<FLAC__uint64>(static_cast<FlacInput*>(client)->source_->position());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacInput::length_callback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                           void* client) {
    *length = static_cast<FLAC__uint64>(std::max<int64_t>(static_cast<FlacInput*>(client)->source_->size(), 0));
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacInput::eof_callback(const FLAC__StreamDecoder*, void* client) {
    auto* self = static_cast<FlacInput*>(client);
    return self->read_failed_ || self->source_->position() >= self->source_->size();
}

// The exception is caught here because it must not unwind through libFLAC's C code. Aborting makes
// the decoding step fail, and decode_frame then finds the reason in error_.
FLAC__StreamDecoderWriteStatus FlacInput::write_callback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const channels[], void* client) {
    auto* self = static_cast<FlacInput*>(client);
    try {
        if (self->take_frame(*frame, channels)) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    } catch (const std::bad_alloc&) {
        self->error_ = "out of memory";
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

// This callback has no way to return a failure, so running out of memory shows only in error_,
// which open() tests when the metadata is done.
void FlacInput::metadata_callback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    auto* self = static_cast<FlacInput*>(client);
    try {
        self->take_metadata(*metadata);
    } catch (const std::bad_alloc&) {
        if (self->error_.empty()) self->error_ = "out of memory reading its metadata";
    }
}

void FlacInput::error_callback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
    auto* self = static_cast<FlacInput*>(client);
    // The first report is kept: libFLAC may go on searching for the next frame and report
    // follow-on errors that would hide the cause.
    if (!self->error_.empty()) return;
    self->error_ = std::string("it is damaged: ") + damage_of(status) + " after block " +
                   std::to_string(self->delivered_);
}

// Relies on the format and length that open() stored; open() stops at the end of the metadata, so
// no frame arrives before they are set.
bool FlacInput::take_frame(const FLAC__Frame& frame, const FLAC__int32* const channels[]) {
    const noxa_ape::EncodeFormat& format = layout_.format;
    // The layout promises one format for the whole input, so a frame that differs cannot be
    // written into the same PCM.
    if (static_cast<int32_t>(frame.header.channels) != format.channels ||
        static_cast<int32_t>(frame.header.bits_per_sample) != format.bits_per_sample) {
        error_ = "a frame after block " + std::to_string(delivered_) + " changes the channels or the sample size";
        return false;
    }
    const uint32_t blocks = frame.header.blocksize;
    // Tested before pending_ grows. With 10000 blocks declared and 8192 decoded, a frame of 4096
    // would reach 12288 and is refused.
    if (layout_.total_blocks >= 0 && delivered_ + blocks > layout_.total_blocks) {
        error_ = "its frames hold more than the " + std::to_string(layout_.total_blocks) +
                 " blocks its stream info declares";
        return false;
    }
    const size_t width = static_cast<size_t>(format.bits_per_sample / 8);
    const size_t at = pending_.size();
    pending_.resize(at + size_t{blocks} * static_cast<size_t>(format.block_align()));
    uint8_t* out = pending_.data() + at;
    // libFLAC gives one array per channel; the inner loop takes one sample from each in turn,
    // which interleaves them.
    for (uint32_t i = 0; i < blocks; ++i) {
        for (int32_t c = 0; c < format.channels; ++c) {
            // WAV's 8-bit samples are unsigned, FLAC's signed.
            const auto value = static_cast<uint32_t>(channels[c][i]) + (width == 1 ? 0x80u : 0u);
            // The low byte goes first. At 16 bits, -2 is 0xFFFFFFFE and writes FE FF; at 8 bits,
            // -128 becomes 00 and 127 becomes FF.
            for (size_t b = 0; b < width; ++b) *out++ = static_cast<uint8_t>(value >> (8 * b));
        }
    }
    delivered_ += blocks;
    return true;
}

// The metadata belongs to libFLAC and lasts only for the callback, so whatever is needed later is
// copied.
void FlacInput::take_metadata(const FLAC__StreamMetadata& metadata) {
    switch (metadata.type) {
        case FLAC__METADATA_TYPE_STREAMINFO:
            stream_info_ = metadata.data.stream_info;
            have_stream_info_ = true;
            break;
        case FLAC__METADATA_TYPE_VORBIS_COMMENT:
            for (uint32_t i = 0; i < metadata.data.vorbis_comment.num_comments; ++i) {
                const FLAC__StreamMetadata_VorbisComment_Entry& entry = metadata.data.vorbis_comment.comments[i];
                // Built from the stored length, so a comment is not cut at a zero byte inside it.
                tags_.add_comment(std::string(reinterpret_cast<const char*>(entry.entry), entry.length));
            }
            break;
        case FLAC__METADATA_TYPE_PICTURE: {
            const FLAC__StreamMetadata_Picture& picture = metadata.data.picture;
            tags_.add_picture(static_cast<uint32_t>(picture.type),
                              picture.mime_type != nullptr ? picture.mime_type : "",
                              std::vector<uint8_t>(picture.data, picture.data + picture.data_length));
            break;
        }
        case FLAC__METADATA_TYPE_APPLICATION: {
            // The body behind the 4-byte id; what passes the limit is dropped
            // and found missing when the chunks are put together.
            const uint32_t bytes = metadata.length >= 4 ? metadata.length - 4 : 0;
            foreign_bytes_ += bytes;
            if (foreign_bytes_ <= 2 * uint64_t{noxa_ape::kMaxStoredBytes} &&
                metadata.data.application.data != nullptr) {
                foreign_.emplace_back(metadata.data.application.data, metadata.data.application.data + bytes);
            }
            break;
        }
        default: break;
    }
}

bool FlacInput::open(std::string* error) {
    static const FLAC__byte kRiffId[4] = {'r', 'i', 'f', 'f'};
    FLAC__StreamDecoder* decoder = decoder_.get();
    // input_kind has already moved the source while testing it, and decoding must begin at the
    // start.
    if (source_->seek(0, 0) != 0) {
        *error = read_failure(source_.get(), "it", 0);
        return false;
    }
    // The settings must come before the stream is initialised, as libFLAC refuses them afterwards.
    // By default it reports only the stream info, so comments, pictures and these application
    // blocks are asked for by type. MD5 checking has to be on for finish to detect a mismatch in
    // read_terminating.
    if (decoder == nullptr || !FLAC__stream_decoder_set_md5_checking(decoder, true) ||
        !FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT) ||
        !FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_PICTURE) ||
        !FLAC__stream_decoder_set_metadata_respond_application(decoder, kRiffId) ||
        FLAC__stream_decoder_init_stream(decoder, read_callback, seek_callback, tell_callback, length_callback,
                                         eof_callback, write_callback, metadata_callback, error_callback,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        *error = "libFLAC cannot start decoding";
        return false;
    }
    const bool read = FLAC__stream_decoder_process_until_end_of_metadata(decoder) != 0;
    // The stream info is required: without it there is no shape to check and no format for the
    // frames.
    if (!error_.empty() || !read || !have_stream_info_) {
        *error = error_.empty() ? "is not a FLAC stream that can be read" : error_;
        return false;
    }
    const FLAC__StreamMetadata_StreamInfo& info = stream_info_;
    *error = pcm_shape_problem(info.bits_per_sample, info.channels, info.sample_rate);
    // FLAC stores 0 for an unknown number of samples, which becomes -1 here, the value that the
    // later length checks skip.
    const int64_t total = info.total_samples > 0
                              ? static_cast<int64_t>(std::min<FLAC__uint64>(info.total_samples, INT64_MAX))
                              : -1;
    if (error->empty()) *error = input_size_problem(total, 0, 0);
    if (!error->empty()) return false;
    layout_.format.sample_rate = static_cast<int32_t>(info.sample_rate);
    layout_.format.channels = static_cast<int32_t>(info.channels);
    layout_.format.bits_per_sample = static_cast<int32_t>(info.bits_per_sample);
    layout_.total_blocks = total;
    layout_.tags = tags_.entries();
    layout_.notice = tags_.skipped();
    // Checking the chunks needs the size of the audio data, which an unknown length cannot give,
    // so they are left out with a notice and the audio is still encoded.
    if (!foreign_.empty() && total < 0) {
        layout_.notice += (layout_.notice.empty() ? "" : "; ") +
                          std::string(
                              "its kept WAV chunks cannot be checked against a stream of unknown length: "
                              "not stored");
    } else if (!foreign_.empty()) {
        // The size passed is that of the decoded PCM: 44100 blocks of 16-bit stereo make 176400
        // bytes.
        ForeignWave wave = assemble_foreign_wave(foreign_, layout_.format,
                                                 static_cast<uint64_t>(total * layout_.format.block_align()));
        // Chunks that do not fit together do not fail the input; wav_header and terminating_ stay
        // empty and the notice says why.
        if (wave.problem.empty()) {
            layout_.wav_header = std::move(wave.header);
            terminating_ = std::move(wave.terminating);
        } else {
            layout_.notice += (layout_.notice.empty() ? "" : "; ") + wave.problem + ": not stored";
        }
    }
    foreign_.clear();
    return true;
}

}  // namespace

bool flac_input_built() { return true; }

// Takes over the source, which is destroyed with the input when opening fails. The catch covers
// allocations made outside the callbacks, such as creating the input and assembling the chunks.
std::unique_ptr<PcmInput> open_flac_input(std::unique_ptr<noxa_ape::ByteSource> source, std::string* error) {
    try {
        auto input = std::make_unique<FlacInput>(std::move(source));
        if (!input->open(error)) return nullptr;
        return input;
    } catch (const std::bad_alloc&) {
        *error = "out of memory reading its metadata";
    }
    return nullptr;
}

}  // namespace noxa_tool
