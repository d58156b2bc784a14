/*
 * Carries a writer from its settings to a finished file. Settings are gathered and an output is
 * attached by open(); the first write that passes its checks, or complete() when there was none,
 * hands both to a FileEncoder. PCM then flows through encode_packed() into that encoder, and
 * complete() ends the encoder before committing the output. The state shared by these steps is
 * spent_: once it is set, by a successful finish or by a failure, the setters, open, write and
 * finish answer SPENT.
 */
#include "library/file_writer.h"

#include <algorithm>

#include "library/api_guard.h"

using namespace noxa_ape;

namespace {

// More workers than this gain nothing on the machines we know, and each
// holds a frame of PCM.
constexpr int32_t kMaxThreads = 64;
// Blocks of the int32 and float layouts packed at a time.
constexpr size_t kPieceBlocks = 8192;
// Inclusive: 2147483647 blocks can be announced, 2147483648 is TOO_LONG.
constexpr int64_t kMaxAnnouncedBlocks = INT32_MAX;

int result_code(EncodeStatus status) {
    switch (status) {
        case EncodeStatus::ok: return NOXA_APE_OK;
        case EncodeStatus::bad_format: return NOXA_APE_ERROR_FORMAT;
        case EncodeStatus::bad_level: return NOXA_APE_ERROR_LEVEL;
        case EncodeStatus::bad_argument: return NOXA_APE_ERROR_ARGUMENT;
        case EncodeStatus::too_long: return NOXA_APE_ERROR_TOO_LONG;
        case EncodeStatus::length_mismatch: return NOXA_APE_ERROR_LENGTH;
        case EncodeStatus::write_failed: return NOXA_APE_ERROR_WRITE;
        case EncodeStatus::out_of_memory: return NOXA_APE_ERROR_NO_MEMORY;
        case EncodeStatus::spent: return NOXA_APE_ERROR_SPENT;
    }
    // Reached only by a value outside the cases above; without a default label the compiler can
    // warn about an enumerator that has no case.
    return NOXA_APE_ERROR_INTERNAL;
}

}  // namespace

int noxa_ape_writer::create(const EncodeFormat& format, int32_t level, int32_t threads,
                            std::unique_ptr<noxa_ape_writer>* writer) {
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<noxa_ape_writer> created(new noxa_ape_writer());
    EncodeSettings& settings = created->settings_;
    settings.format = format;
    settings.level = level;
    // Out-of-range thread counts are adjusted, not refused: 0 becomes 1 and 200 becomes 64.
    settings.threads = std::clamp(threads, 1, kMaxThreads);
    settings.total_blocks = -1;
    const int code = result_code(check_encode_settings(settings));
    // On failure the caller's pointer is left as it was and the half-made writer is destroyed
    // here.
    if (code == NOXA_APE_OK) *writer = std::move(created);
    return code;
}

int noxa_ape_writer::set_wav_header(const uint8_t* bytes, uint32_t size) {
    if (spent_) return NOXA_APE_ERROR_SPENT;
    if (size > kMaxStoredBytes) return NOXA_APE_ERROR_ARGUMENT;
    // The encoder receives the settings when it is created, so a header set later would not reach
    // it.
    if (started()) return NOXA_APE_ERROR_ORDER;
    settings_.wav_header.assign(bytes, bytes + size);
    return NOXA_APE_OK;
}

int noxa_ape_writer::set_terminating_bytes(const uint8_t* bytes, uint32_t size) {
    if (spent_) return NOXA_APE_ERROR_SPENT;
    if (size > kMaxStoredBytes) return NOXA_APE_ERROR_ARGUMENT;
    // No check of started() here or in set_tags(): these bytes and the tag are read only by
    // complete(), so they may change until then.
    terminating_.assign(bytes, bytes + size);
    return NOXA_APE_OK;
}

int noxa_ape_writer::set_total_blocks(int64_t blocks) {
    if (spent_) return NOXA_APE_ERROR_SPENT;
    // -1 is accepted and puts back the value create() set, which withdraws an earlier count.
    if (blocks < -1) return NOXA_APE_ERROR_ARGUMENT;
    if (blocks > kMaxAnnouncedBlocks) return NOXA_APE_ERROR_TOO_LONG;
    if (started()) return NOXA_APE_ERROR_ORDER;
    settings_.total_blocks = blocks;
    return NOXA_APE_OK;
}

int noxa_ape_writer::set_tags(const noxa_ape_tags* tags) {
    if (spent_) return NOXA_APE_ERROR_SPENT;
    std::vector<uint8_t> tag;
    if (tags != nullptr) {
        const int code = tags->set.lay_out(&tag);
        if (code != NOXA_APE_OK) return code;
    }
    // Swapped in only after a successful layout, so a refused set leaves the earlier tag in place.
    // Null tags swap in an empty one. The bytes are laid out now, so later changes to the caller's
    // set do not reach the file.
    tag_.swap(tag);
    return NOXA_APE_OK;
}

int noxa_ape_writer::can_open() const {
    if (spent_) return NOXA_APE_ERROR_SPENT;
    return output_ ? NOXA_APE_ERROR_ORDER : NOXA_APE_OK;
}

int noxa_ape_writer::open(std::unique_ptr<WriterOutput> output) {
    const int code = can_open();
    // When the open is refused, output still owns its object and destroys it on return.
    if (code == NOXA_APE_OK) output_ = std::move(output);
    return code;
}

uint32_t noxa_ape_writer::block_bytes(PcmLayout layout) const {
    const int32_t sample_bytes = settings_.format.bits_per_sample / 8;
    // For 24-bit stereo this gives 3 * 2 = 6 bytes packed and 4 * 2 = 8 in the int32 and float
    // layouts.
    return pcm_sample_bytes(layout, sample_bytes) * static_cast<uint32_t>(settings_.format.channels);
}

int noxa_ape_writer::start() {
    EncodeStatus status = EncodeStatus::ok;
    // Needs output_ to be set, which both callers check first. The encoder is given the output by
    // reference, so it has to be released before the output goes.
    encoder_ = FileEncoder::create(settings_, *output_, &status);
    return encoder_ ? NOXA_APE_OK : spend(result_code(status));
}

int noxa_ape_writer::encode_packed(const uint8_t* pcm, size_t blocks) {
    const EncodeStatus status = encoder_->write(pcm, blocks);
    return status == EncodeStatus::ok ? NOXA_APE_OK : spend(result_code(status));
}

template <class Body>
int noxa_ape_writer::spent_unless_done(Body body) {
    // An exception leaves the encoder or the output midway: the file cannot
    // be trusted to go on.
    const int code = guarded(body);
    // Codes such as ARGUMENT, ORDER or SAMPLE pass through and leave the writer usable. A failure
    // that already went through spend() may be spent again here, so abandon() can be called twice.
    if (code == NOXA_APE_ERROR_NO_MEMORY || code == NOXA_APE_ERROR_INTERNAL) return spend(code);
    return code;
}

int noxa_ape_writer::write(const void* pcm, uint32_t blocks, PcmLayout layout) {
    return spent_unless_done([&] { return write_blocks(pcm, blocks, layout); });
}

int noxa_ape_writer::finish() {
    return spent_unless_done([&] { return complete(); });
}

int noxa_ape_writer::write_blocks(const void* pcm, uint32_t blocks, PcmLayout layout) {
    if (spent_) return NOXA_APE_ERROR_SPENT;
    if (!output_) return NOXA_APE_ERROR_ORDER;
    const auto channels = static_cast<size_t>(settings_.format.channels);
    const int32_t sample_bytes = settings_.format.bits_per_sample / 8;
    // The caller's buffer cannot be larger than memory: a count that says
    // otherwise is refused before any address is formed from it.
    if (blocks > SIZE_MAX / block_bytes(layout)) return NOXA_APE_ERROR_ARGUMENT;
    // The whole call is checked before the encoder starts or takes a block, so a refused sample
    // leaves nothing of this call written and the settings still open to change.
    if (!packable(pcm, blocks * channels, sample_bytes, layout)) return NOXA_APE_ERROR_SAMPLE;
    if (!started()) {
        const int code = start();
        if (code != NOXA_APE_OK) return code;
    }
    if (layout == PcmLayout::packed) return encode_packed(static_cast<const uint8_t*>(pcm), blocks);

    const size_t in_block = block_bytes(layout);
    // Sized for a full piece whatever the call's length: 16-bit stereo takes 8192 * 4 = 32768
    // bytes, and later calls reuse them.
    scratch_.resize(kPieceBlocks * block_bytes(PcmLayout::packed));
    const auto* in = static_cast<const uint8_t*>(pcm);
    for (size_t done = 0; done < blocks;) {
        // 20000 blocks go in as pieces of 8192, 8192 and 3616.
        const size_t piece = std::min<size_t>(kPieceBlocks, blocks - done);
        pack_samples(in + done * in_block, piece * channels, sample_bytes, layout, scratch_.data());
        const int code = encode_packed(scratch_.data(), piece);
        if (code != NOXA_APE_OK) return code;
        done += piece;
    }
    return NOXA_APE_OK;
}

int noxa_ape_writer::complete() {
    if (spent_) return NOXA_APE_ERROR_SPENT;
    if (!output_) return NOXA_APE_ERROR_ORDER;
    if (!started()) {
        const int code = start();
        if (code != NOXA_APE_OK) return code;
    }
    const EncodeStatus status = encoder_->finish(terminating_.data(), terminating_.size(), tag_.data(), tag_.size());
    if (status != EncodeStatus::ok) return spend(result_code(status));
    // The encoder's workers end here, before the file is flushed and named.
    release_encoder();
    const int code = output_->commit();
    // Set whether or not the commit succeeded, so a second finish cannot commit again.
    spent_ = true;
    if (code != NOXA_APE_OK) output_->abandon();
    return code;
}

void noxa_ape_writer::release_encoder() {
    if (!encoder_) return;
    // The count must be read before the reset; the early return above keeps it from being
    // overwritten when spend() runs a second time.
    written_ = encoder_->blocks_written();
    encoder_.reset();
}

int noxa_ape_writer::spend(int code) {
    spent_ = true;
    // The encoder goes before the output is abandoned, so none of its workers is still using the
    // output.
    release_encoder();
    if (output_) output_->abandon();
    return code;
}
