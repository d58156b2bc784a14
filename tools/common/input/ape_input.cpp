/*
 * Decodes a file of this format back to PCM and gathers what must be carried into the new file.
 * open_ape_input refuses unsuitable shapes, cut-off files and empty ones, fills the layout with
 * the stored header and the tags, and only then starts the block reader. The caller then drains
 * read() and calls read_terminating(), where the stored digest is checked. During reading, -1 or
 * false means that error_ holds the reason.
 */
#include "input/ape_input.h"

#include <algorithm>

#include "container/file_info.h"
#include "container/positioned_read.h"
#include "opened_file.h"
#include "tags/ape_tag_reader.h"
#include "tags/id3v1_tag.h"
#include "verify/stored_digest.h"

namespace noxa_tool {
namespace {

// The tags behind the audio are carried whole: an APE tag at its largest,
// its header, and an ID3v1 tag.
constexpr int64_t kMaxTagBytes = int64_t{noxa_ape::kMaxApeTagBytes} + 32 + noxa_ape::kId3v1Bytes;

// Items are carried as they are; a kind that no reader knows (reserved)
// goes on as binary data.
noxa_ape::ApeItemKind item_kind(noxa_ape::ApeItemKind kind) {
    return kind == noxa_ape::ApeItemKind::text || kind == noxa_ape::ApeItemKind::locator
               ? kind
               : noxa_ape::ApeItemKind::binary;
}

// The opened file is declared before the reader made from it, so the reader is destroyed first.
class ApeInput final : public PcmInput {
public:
    ApeInput(std::unique_ptr<OpenedFile> file, std::unique_ptr<noxa_ape::BlockReader> reader)
        : file_(std::move(file)), reader_(std::move(reader)) {}

    // Damage is looked for before the count is considered: once a damaged frame is listed, the
    // call fails even if it filled the whole request.
    int64_t read(uint8_t* destination, int64_t blocks) override {
        const int64_t got = reader_->read(destination, blocks);
        if (!reader_->damaged_frames().empty()) {
            error_ = "frame " + std::to_string(reader_->damaged_frames().front()) +
                     " is damaged (it fails its check); a damaged file is not encoded again";
            return -1;
        }
        // A short count alone is not a failure; it becomes one only when the reader also reports
        // an error.
        if (got < blocks && !reader_->error().empty()) {
            error_ = reader_->error();
            return -1;
        }
        return got;
    }

    // Call this after read() has delivered all the audio: the frame checks happen while decoding,
    // and the digest check below adds to them.
    bool read_terminating(std::vector<uint8_t>* bytes) override {
        const TrailingData& trailing = file_->trailing();
        noxa_ape::DescriptorSource source(file_->file());
        bytes->assign(static_cast<size_t>(trailing.present), 0);
        if (!bytes->empty() &&
            !noxa_ape::read_at(&source, trailing.offset, bytes->data(), static_cast<uint32_t>(bytes->size()))) {
            error_ = read_failure(&source, "the bytes behind its audio", trailing.offset);
            return false;
        }
        // Every frame passed its check; the digest covers the rest (the
        // stored header, the bytes behind the audio).
        int32_t code = 0;
        // The digest is compared only when the file's information could be read, and only a
        // mismatch refuses the input; the other states pass.
        const noxa_ape::FileInfo info(code, &source);
        if (code == 0 &&
            noxa_ape::check_stored_digest(&source, info.record()).state == noxa_ape::DigestState::kMismatch) {
            error_ = "its stored MD5 does not match its bytes: it is damaged, and a damaged file is not encoded again";
            return false;
        }
        return true;
    }

    InputLayout& mutable_layout() { return layout_; }

private:
    std::unique_ptr<OpenedFile> file_;
    std::unique_ptr<noxa_ape::BlockReader> reader_;
};

// The tags behind the audio and the terminating data: as bytes, and as
// items where they can be read.
bool read_tags(const OpenedFile& file, InputLayout& layout, std::string* error) {
    noxa_ape::DescriptorSource source(file.file());
    // Tags start behind the declared terminating data, not directly behind the audio, so those
    // bytes are not mistaken for tags.
    const int64_t from = file.trailing().offset + file.trailing().declared;
    const int64_t size = source.size();
    // Tested before a buffer is sized from the file's length, which keeps a file with a huge tail
    // from claiming that much memory.
    if (size - from > kMaxTagBytes) {
        *error = "it holds " + std::to_string(size - from) + " bytes behind its audio, more than tags can take";
        return false;
    }
    if (size > from) {
        layout.tag_bytes.assign(static_cast<size_t>(size - from), 0);
        if (!noxa_ape::read_at(&source, from, layout.tag_bytes.data(),
                               static_cast<uint32_t>(layout.tag_bytes.size()))) {
            *error = read_failure(&source, "its tags", from);
            return false;
        }
    }
    const noxa_ape::ApeTag tag = noxa_ape::read_ape_tag(&source);
    // A tag that is broken or begins too early does not fail the opening. With the tags' area
    // starting at 1000, a tag at offset 990 would claim ten bytes that are not its own. The
    // problem is recorded, and the raw bytes stay in tag_bytes for build_trailer.
    if (tag.present && (!tag.error.empty() || tag.offset < from)) {
        layout.tag_problem = "its APE tag cannot be read (" +
                             (tag.error.empty() ? "it overlaps the audio" : tag.error) + ")";
    }
    for (const noxa_ape::ApeTagItem& item : tag.items) {
        // After a tag problem no item is taken, so layout.tags never holds part of an unreadable
        // tag.
        if (!layout.tag_problem.empty()) break;
        noxa_ape::ApeTagEntry entry{item.key, item_kind(item.kind), std::vector<uint8_t>(item.value_bytes)};
        if (!entry.value.empty() &&
            !noxa_ape::read_at(&source, item.value_offset, entry.value.data(), item.value_bytes)) {
            *error = read_failure(&source, "its tags", item.value_offset);
            return false;
        }
        layout.tags.push_back(std::move(entry));
    }
    // The size test keeps the subtraction within tag_bytes. With only 100 bytes behind the audio,
    // the last 128 bytes of the file would begin 28 bytes before the tags' area.
    if (noxa_ape::read_id3v1_tag(&source).present && size - from >= noxa_ape::kId3v1Bytes) {
        layout.id3v1_tag.assign(layout.tag_bytes.end() - noxa_ape::kId3v1Bytes, layout.tag_bytes.end());
    }
    return true;
}

}  // namespace

std::unique_ptr<PcmInput> open_ape_input(const std::shared_ptr<const noxa_ape::SharedFile>& file, int32_t workers,
                                         std::string* error) {
    std::unique_ptr<OpenedFile> opened = OpenedFile::open(file, error);
    if (!opened) return nullptr;
    const noxa_ape::WaveFormat& format = opened->format();
    *error = pcm_shape_problem(format.bits_per_sample, format.channels, format.sample_rate);
    // An empty *error means no problem so far, so the size check runs only for an accepted shape
    // and cannot overwrite an earlier reason.
    if (error->empty()) {
        *error = input_size_problem(opened->total_blocks(), opened->stored_header().size(),
                                    static_cast<uint64_t>(opened->trailing().declared));
    }
    if (!error->empty()) return nullptr;
    const TrailingData& trailing = opened->trailing();
    // Must precede read_tags, which counts from the declared end of these bytes; with some
    // missing, that point would lie past the end of the file.
    if (trailing.present < trailing.declared) {
        *error = "it was cut short: " + std::to_string(trailing.present) + " of the " +
                 std::to_string(trailing.declared) + " bytes behind its audio are there";
        return nullptr;
    }
    if (opened->total_blocks() == 0) {
        *error = "holds no audio";
        return nullptr;
    }
    InputLayout layout;
    layout.format.sample_rate = static_cast<int32_t>(format.sample_rate);
    layout.format.channels = format.channels;
    layout.format.bits_per_sample = format.bits_per_sample;
    layout.total_blocks = opened->total_blocks();
    layout.wav_header = opened->stored_header();
    // The layout is gathered while opened is still held here; the input takes ownership of it
    // below.
    if (!read_tags(*opened, layout, error)) return nullptr;
    std::unique_ptr<noxa_ape::BlockReader> reader = opened->read_blocks(0, opened->total_blocks(), error, workers);
    if (!reader) return nullptr;
    auto input = std::make_unique<ApeInput>(std::move(opened), std::move(reader));
    input->mutable_layout() = std::move(layout);
    return input;
}

}  // namespace noxa_tool
