/*
 * Checks that a file can be decoded and collects what writing out its audio needs. open goes from
 * finding the stream to parsing its headers to building a decoder, and each step has its own
 * message on failure. That decoder supplies the block count and is dropped when open returns.
 * read_blocks builds a new decoder for each reader, so readers do not share a decoding position.
 */
#include "opened_file.h"

#include <algorithm>

#include "container/file_info.h"
#include "container/header_parser.h"
#include "container/info_key.h"
#include "container/stream_locator.h"
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"
#include "decode/sequential_block_reader.h"
#include "parallel_block_reader.h"
#include "tags/trailing_data.h"

namespace noxa_tool {
namespace {

// Block sizes beyond this are refused: no real file comes near, and the
// writers hold a buffer of whole blocks.
constexpr int64_t kMaxBlockAlign = 1 << 20;

}  // namespace

std::unique_ptr<OpenedFile> OpenedFile::open(std::shared_ptr<const noxa_ape::SharedFile> file, std::string* error) {
    noxa_ape::DescriptorSource source(file);
    // Telling a file without magic from one whose headers are damaged gives
    // the user a better reason than a bare parse failure.
    if (noxa_ape::locate_stream(&source, false) < 0) {
        *error = "not a Monkey's Audio file (no stream found)";
        return nullptr;
    }
    int32_t code = 0;
    auto info = std::make_unique<noxa_ape::FileInfo>(code, &source);
    if (code != 0) {
        *error = info->too_large() ? kBeyondSeekTableMessage : "its header does not parse";
        return nullptr;
    }
    // Taken while info still owns the object, since the pointer is moved into create_decoder on
    // the next line. The record is read through this reference until open returns.
    const noxa_ape::FileInfo& parsed = *info;
    std::unique_ptr<noxa_ape::ApeDecoder> decoder = noxa_ape::create_decoder(std::move(info), -1, -1, &code);
    if (!decoder) {
        *error = "no decoder accepts this file's version or format";
        return nullptr;
    }
    const noxa_ape::FileInfoRecord& record = parsed.record();
    std::unique_ptr<OpenedFile> opened(new OpenedFile());
    opened->file_ = std::move(file);
    noxa_ape::fill_wave_format(&opened->format_, record.sample_rate, record.bits_per_sample, record.channels);
    const int64_t align = opened->format_.block_align;
    // The block size worked out from the sample format must equal the one in the record. For
    // 16-bit stereo that is 4 bytes, so a record that says 6 is refused.
    if (align <= 0 || align > kMaxBlockAlign || align != int64_t{record.block_align}) {
        *error = "unsupported block size " + std::to_string(record.block_align);
        return nullptr;
    }
    // A negative count becomes 0, which keeps pcm_bytes() from going negative.
    opened->total_blocks_ = std::max<int64_t>(decoder->get_info(noxa_ape::DecoderTotalBlocks), 0);
    // At least 1, so that dividing by it is always defined.
    opened->blocks_per_frame_ = std::max<int32_t>(record.blocks_per_frame, 1);
    // Both conditions count: without the flag the header pointer may still be null, and
    // stored_header_ then stays empty. A negative length is taken as 0 to keep the copied range
    // valid.
    if ((record.format_flags & noxa_ape::kFlagNoWavHeader) == 0 && record.wav_header_data) {
        const uint8_t* stored = record.wav_header_data.get();
        opened->stored_header_.assign(stored, stored + std::max(record.wav_header_bytes, 0));
    }
    opened->trailing_ = noxa_ape::locate_trailing_data(&source, record);
    return opened;
}

std::unique_ptr<noxa_ape::BlockReader> OpenedFile::read_blocks(int64_t first, int64_t end, std::string* error,
                                                               int32_t workers) const {
    if (workers > 1) return make_parallel_reader(file_, first, end, workers, error);
    auto source = std::make_unique<noxa_ape::DescriptorSource>(file_);
    int32_t code = 0;
    std::unique_ptr<noxa_ape::ApeDecoder> decoder = noxa_ape::open_decoder(source.get(), &code);
    if (!decoder) {
        *error = "no decoder for this file (code " + std::to_string(code) + ")";
        return nullptr;
    }
    // The decoder was opened on a raw pointer to source, so the reader takes both and the source
    // stays alive along with it.
    return noxa_ape::make_sequential_reader(std::move(source), std::move(decoder), first, end);
}

}  // namespace noxa_tool
