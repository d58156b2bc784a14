/*
 * Opens an APE file, decodes it on demand and verifies it, using separate sources from one opener.
 * open_parts keeps one source for header, trailing data and tags and gives a second to the
 * decoder, so metadata reads never move the decoding position. Reads go through read_packed one
 * frame at a time, and read converts its packed output when another layout is asked for.
 * Verification opens further sources and leaves the playback position alone.
 */
#include "library/file_reader.h"

#include <algorithm>
#include <cstdlib>

#include "container/header_parser.h"
#include "container/info_key.h"
#include "container/positioned_read.h"
#include "container/result_code.h"
#include "container/stream_locator.h"
#include "container/wave_format.h"
#include "decode/decoder_factory.h"
#include "tags/ape_tag_reader.h"
#include "tags/id3v1_tag.h"
#include "verify/frame_check.h"
#include "verify/stored_digest.h"

using namespace noxa_ape;

namespace {

// Packed bytes decoded at a time for the layouts that convert them.
constexpr int64_t kScratchBytes = 1 << 16;

// A digest whose bytes are all zero counts as not stored, as does a file older than the descriptor
// layout.
bool stores_digest(const FileInfoRecord& record) {
    const Descriptor* d = record.descriptor.get();
    return record.version >= kDescriptorLayoutVersion && d != nullptr &&
           std::any_of(d->md5, d->md5 + sizeof d->md5, [](uint8_t byte) { return byte != 0; });
}

noxa_ape_info info_of(const FileInfoRecord& record, int64_t total_blocks, const TrailingData& trailing) {
    noxa_ape_info info{};
    info.version = record.version;
    info.compression_level = record.compression_level;
    info.sample_rate = record.sample_rate;
    info.channels = record.channels;
    info.bits_per_sample = record.bits_per_sample;
    info.block_bytes = record.block_align;
    info.total_blocks = total_blocks;
    info.total_frames = std::max(record.total_frames, 0);
    info.blocks_per_frame = record.blocks_per_frame;
    info.final_frame_blocks = record.last_frame_blocks;
    info.has_md5 = stores_digest(record) ? 1 : 0;
    // Whole milliseconds, rounded down: 44101 blocks at 44100 Hz give 1000. A rate of zero gives 0
    // instead of a division by zero.
    info.length_ms = record.sample_rate > 0 ? total_blocks * 1000 / record.sample_rate : 0;
    info.stream_offset = record.stream_offset;
    // A nonzero wav_header_bytes promises that the header data exists; open_parts relies on that
    // when it copies from the pointer.
    const bool stored = (record.format_flags & kFlagNoWavHeader) == 0 && record.wav_header_data;
    info.wav_header_bytes = stored ? static_cast<uint32_t>(std::max(record.wav_header_bytes, 0)) : 0;
    info.terminating_bytes = static_cast<uint32_t>(std::min<int64_t>(trailing.declared, UINT32_MAX));
    info.terminating_bytes_present = static_cast<uint32_t>(std::min<int64_t>(trailing.present, UINT32_MAX));
    return info;
}

// The first field with this name wins. Text that does not start with a number yields 0, not
// absent, because strtol reports no digits as 0.
int32_t field_number(const Id3v1Tag& tag, const char* name, int32_t absent) {
    for (const auto& [field, value] : tag.fields) {
        if (field == name) return static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
    }
    return absent;
}

}  // namespace

int noxa_ape_reader::open(SourceOpener opener, std::unique_ptr<noxa_ape_reader>* reader) {
    std::unique_ptr<noxa_ape_reader> opened(new noxa_ape_reader());
    opened->opener_ = std::move(opener);
    // The caller's pointer is assigned only on success; after a failure the half-opened reader is
    // destroyed here and *reader keeps its old value.
    const int code = opened->open_parts();
    if (code == NOXA_APE_OK) *reader = std::move(opened);
    return code;
}

int noxa_ape_reader::open_parts() {
    meta_source_ = opener_();
    if (!meta_source_) return NOXA_APE_ERROR_OPEN;
    if (locate_stream(meta_source_.get(), false) < 0) return NOXA_APE_ERROR_NOT_APE;
    int32_t code = 0;
    meta_ = std::make_unique<FileInfo>(code, meta_source_.get());
    if (code != 0) return meta_->too_large() ? NOXA_APE_ERROR_UNSUPPORTED : NOXA_APE_ERROR_BAD_HEADER;
    const FileInfoRecord& record = meta_->record();
    WaveFormat format;
    fill_wave_format(&format, record.sample_rate, record.bits_per_sample, record.channels);
    // Only these formats have a sample layout in the decoders; anything else
    // a header claims would decode to nothing but damaged frames.
    if (format.block_align != record.block_align || (record.channels != 1 && record.channels != 2) ||
        (record.bits_per_sample != 8 && record.bits_per_sample != 16 && record.bits_per_sample != 24)) {
        return NOXA_APE_ERROR_UNSUPPORTED;
    }
    std::unique_ptr<ByteSource> source = opener_();
    // The same opener has already worked once for meta_source_, so a failure now is reported as an
    // I/O error and not as a failed open.
    if (!source) return NOXA_APE_ERROR_IO;
    std::unique_ptr<ApeDecoder> decoder = open_decoder(source.get(), &code);
    if (!decoder) return code == kUnparsableFile ? NOXA_APE_ERROR_BAD_HEADER : NOXA_APE_ERROR_UNSUPPORTED;
    const int64_t total = std::max<int64_t>(decoder->get_info(DecoderTotalBlocks), 0);
    // The decoder was opened on the bare source pointer. Moving the unique_ptr does not change
    // that address, and handing over both together lets one owner keep them.
    blocks_ = make_sequential_reader(std::move(source), std::move(decoder), 0, total);

    // Must come before info_of, which publishes the declared and present byte counts found here.
    trailing_ = locate_trailing_data(meta_source_.get(), record);
    info_ = info_of(record, total, trailing_);
    if (info_.wav_header_bytes > 0) {
        wav_header_.assign(record.wav_header_data.get(), record.wav_header_data.get() + info_.wav_header_bytes);
    }
    read_tags();
    return NOXA_APE_OK;
}

// Fills the tag members without a result code, so a damaged tag never makes the open fail; it
// shows only in tag_state_. For a readable tag that state is the tag's version number.
void noxa_ape_reader::read_tags() {
    const ApeTag ape = read_ape_tag(meta_source_.get());
    tag_state_ = !ape.present ? NOXA_APE_TAG_NONE : !ape.error.empty() ? NOXA_APE_TAG_DAMAGED : int(ape.version);
    for (const ApeTagItem& item : ape.items) {
        TagSetItem read{item.key, item.kind, std::string(item.value_bytes, '\0')};
        // The tag as a whole is bounded, so every value fits in memory.
        if (!read_at(meta_source_.get(), item.value_offset, read.value.data(), item.value_bytes)) {
            // One unreadable value discards the items already added, so callers never take part of
            // a tag for the whole.
            tags_.set = TagSet();
            tag_state_ = NOXA_APE_TAG_DAMAGED;
            break;
        }
        tags_.set.add_read(std::move(read));
    }

    const Id3v1Tag id3v1 = read_id3v1_tag(meta_source_.get());
    has_id3v1_ = id3v1.present;
    static const char* const kTextFields[] = {"title", "artist", "album", "year", "comment"};
    for (const char* name : kTextFields) {
        std::string value;
        for (const auto& [field, text] : id3v1.fields) {
            if (field == name) value = text;
        }
        id3v1_fields_.push_back(value);
    }
    // These pointers borrow from id3v1_fields_ and are taken only after the last push_back, since
    // growing the vector can move the strings. The vector must not change afterwards.
    id3v1_.title = id3v1_fields_[0].c_str();
    id3v1_.artist = id3v1_fields_[1].c_str();
    id3v1_.album = id3v1_fields_[2].c_str();
    id3v1_.year = id3v1_fields_[3].c_str();
    id3v1_.comment = id3v1_fields_[4].c_str();
    id3v1_.track = field_number(id3v1, "track", 0);
    // Absent is -1 here because 0 is a genre number of its own.
    id3v1_.genre = field_number(id3v1, "genre", -1);
}

int noxa_ape_reader::terminating_bytes(uint64_t offset, void* buffer, uint32_t count, uint32_t* copied) {
    *copied = 0;
    const auto present = static_cast<uint64_t>(trailing_.present);
    if (offset > present) return NOXA_APE_ERROR_RANGE;
    // The range check above keeps the subtraction from wrapping. With 100 bytes present, offset 90
    // and count 50 copy 10; offset 100 copies none and still succeeds.
    const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(count, present - offset));
    if (wanted > 0 && !read_at(meta_source_.get(), trailing_.offset + static_cast<int64_t>(offset), buffer, wanted)) {
        return NOXA_APE_ERROR_IO;
    }
    *copied = wanted;
    return NOXA_APE_OK;
}

uint32_t noxa_ape_reader::block_bytes(PcmLayout layout) const {
    const int32_t sample_bytes = info_.block_bytes / std::max(info_.channels, 1);
    return static_cast<uint32_t>(info_.channels) * pcm_sample_bytes(layout, sample_bytes);
}

int noxa_ape_reader::read_packed(uint8_t* out, uint32_t blocks, uint32_t* got) {
    *got = 0;
    // At least 1, so the division below cannot be by zero.
    const int64_t per_frame = std::max<int64_t>(info_.blocks_per_frame, 1);
    const int64_t align = info_.block_bytes;
    while (*got < blocks && position_ < info_.total_blocks) {
        // One frame at a time, so that a damaged one is named alone.
        const int64_t frame = position_ / per_frame;
        // With 100 blocks per frame, 250 in total and position 180, a request for 100 takes 20
        // from frame 1, then 50 from frame 2, and returns OK with 70.
        const int64_t frame_end = std::min((frame + 1) * per_frame, info_.total_blocks);
        const int64_t wanted = std::min<int64_t>(blocks - *got, frame_end - position_);
        const int64_t read = blocks_->read(out + int64_t{*got} * align, wanted);
        *got += static_cast<uint32_t>(read);
        // Position and count advance before the damage check, so the blocks delivered for a
        // damaged frame are counted and the next call continues after them.
        position_ += read;
        if (blocks_->damaged(static_cast<int32_t>(frame))) {
            damaged_frame_ = static_cast<int32_t>(frame);
            return NOXA_APE_DAMAGED;
        }
        if (read < wanted) return NOXA_APE_ERROR_IO;
    }
    return NOXA_APE_OK;
}

int noxa_ape_reader::read(void* buffer, uint32_t blocks, PcmLayout layout, uint32_t* blocks_read) {
    damaged_frame_ = -1;
    *blocks_read = 0;
    if (layout == PcmLayout::packed) return read_packed(static_cast<uint8_t*>(buffer), blocks, blocks_read);
    const int64_t align = info_.block_bytes;
    // Whole blocks only: at 6 bytes per block, 65536 bytes hold 10922. The minimum of 1 guarantees
    // progress for any block size.
    const auto chunk = static_cast<uint32_t>(std::max<int64_t>(kScratchBytes / align, 1));
    scratch_.resize(static_cast<size_t>(chunk * align));
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t out_align = block_bytes(layout);
    const int32_t sample_bytes = info_.block_bytes / info_.channels;
    int status = NOXA_APE_OK;
    while (status == NOXA_APE_OK && *blocks_read < blocks) {
        uint32_t got = 0;
        status = read_packed(scratch_.data(), std::min(chunk, blocks - *blocks_read), &got);
        // Converts before looking at status, because a damaged or failed read may still have
        // delivered blocks that *blocks_read will include.
        convert_packed(scratch_.data(), size_t{got} * static_cast<size_t>(info_.channels), sample_bytes, layout,
                       out + size_t{*blocks_read} * out_align);
        *blocks_read += got;
        // At the end of the audio read_packed returns OK with no blocks; without this break the
        // loop would never finish.
        if (got == 0) break;
    }
    return status;
}

int noxa_ape_reader::seek(int64_t block) {
    // The position just past the last block is valid; a read from there returns OK with no blocks.
    if (block < 0 || block > info_.total_blocks) return NOXA_APE_ERROR_RANGE;
    damaged_frame_ = -1;
    position_ = block;
    return blocks_->seek(block) ? NOXA_APE_OK : NOXA_APE_ERROR_IO;
}

int noxa_ape_reader::verify(int32_t threads, noxa_ape_verify_result* result) {
    *result = noxa_ape_verify_result{};
    FrameCheckOptions options;
    options.workers = std::max(threads, 1);
    FrameCheck check = check_frames(opener_, options);
    verified_damage_ = std::move(check.damaged_frames);
    result->blocks_checked = check.blocks;
    result->damaged_frame_count = static_cast<uint32_t>(verified_damage_.size());
    // The list is borrowed from verified_damage_, so it lasts until the next verify or the end of
    // the reader.
    result->damaged_frames = verified_damage_.empty() ? nullptr : verified_damage_.data();
    std::unique_ptr<ByteSource> source = opener_();
    if (!source) return NOXA_APE_ERROR_IO;
    const DigestCheck digest = check_stored_digest(source.get(), meta_->record());
    result->md5 = digest.state == DigestState::kMatch      ? NOXA_APE_MD5_MATCH
                  : digest.state == DigestState::kMismatch ? NOXA_APE_MD5_MISMATCH
                                                           : NOXA_APE_MD5_ABSENT;
    // Checked only after the result is filled in, so the caller still gets the counts and the
    // digest state along with the error.
    if (!check.opened || check.stop_code != 0) return NOXA_APE_ERROR_IO;
    // Missing blocks count as damage even when no frame is listed, as when 990 of 1000 were
    // checked. An absent digest does not spoil the result; only a mismatch does.
    const bool whole = check.blocks == check.total_blocks && verified_damage_.empty();
    return whole && digest.state != DigestState::kMismatch ? NOXA_APE_OK : NOXA_APE_DAMAGED;
}
