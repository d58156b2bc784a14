/*
 * Opens a WAV file by walking its chunks, checking the format and settling how much of the file is
 * PCM before any audio is handed out. The file is split into three runs: the header up to the
 * first sample, the whole blocks, and everything behind them. WavInput then reads the last two by
 * absolute offset, from the positions and the layout that open_wav_input gave it. Sizes that a
 * streaming writer left open are replaced by what the file holds, and the stored header is patched
 * to match.
 */
#include "input/wav_input.h"

#include <algorithm>
#include <cstring>

#include "container/little_endian.h"
#include "container/positioned_read.h"
#include "riff_layout.h"
#include "wav_header.h"

namespace noxa_tool {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kPlainFormatBytes = 16;
constexpr uint32_t kExtensibleFormatBytes = 40;
// The GUID of an extensible format's sub-format, behind its 16-bit code.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Bytes of PCM per read, whatever the caller asks for.
constexpr int64_t kMaxReadBytes = 1 << 22;

// Writes the low half first, which makes the eight bytes little-endian as ds64 needs them.
void store_u64(uint8_t* bytes, uint64_t value) {
    noxa_ape::store_u32(bytes, static_cast<uint32_t>(value));
    noxa_ape::store_u32(bytes + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace

std::string read_wave_format(noxa_ape::ByteSource* source, const RiffLayout& layout, noxa_ape::EncodeFormat* format) {
    // Offset 0 holds the file's RIFF or RF64 id, so it can stand for a chunk that was not found.
    if (layout.format_at == 0) return "no format chunk in front of its data";
    if (layout.format_bytes < kPlainFormatBytes) {
        return "its format chunk is too short (" + std::to_string(layout.format_bytes) + " bytes)";
    }
    uint8_t chunk[kExtensibleFormatBytes] = {};
    // A plain 16-byte chunk leaves the rest of the buffer zero; of one longer than 40 bytes, only
    // the first 40 are read.
    const uint32_t count = std::min(layout.format_bytes, kExtensibleFormatBytes);
    if (!noxa_ape::read_at(source, static_cast<int64_t>(layout.format_at), chunk, count)) {
        return read_failure(source, "its format chunk", static_cast<int64_t>(layout.format_at));
    }
    uint16_t tag = noxa_ape::load_u16(chunk);
    const uint16_t channels = noxa_ape::load_u16(chunk + 2);
    const uint32_t rate = noxa_ape::load_u32(chunk + 4);
    const uint16_t align = noxa_ape::load_u16(chunk + 12);
    const uint16_t bits = noxa_ape::load_u16(chunk + 14);
    // An extensible chunk keeps its real format code in the first two bytes of the sub-format
    // GUID, at 24; the other 14, from 26, must be the common tail for that code to mean anything.
    // From here on tag is the inner code.
    if (tag == kFormatExtensible) {
        if (layout.format_bytes < kExtensibleFormatBytes) return "its extensible format chunk is too short";
        if (std::memcmp(chunk + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) {
            return "its extensible format chunk names a sub-format that is not PCM";
        }
        tag = noxa_ape::load_u16(chunk + 24);
    }
    if (tag != kFormatPcm && tag != kFormatFloat) {
        static const char kHex[] = "0123456789ABCDEF";
        // One digit for each four bits of the 16-bit code, leading zeros kept: 0x0055 reads as
        // "0x0055".
        const std::string code = {'0',           'x', kHex[tag >> 12], kHex[(tag >> 8) & 15], kHex[(tag >> 4) & 15],
                                  kHex[tag & 15]};
        return "its audio is not PCM (format " + code + "); the format holds 8, 16 or 24-bit integer PCM";
    }
    std::string problem = pcm_shape_problem(bits, channels, rate, tag == kFormatFloat);
    if (!problem.empty()) return problem;
    // The check above has left only 8, 16 or 24 bits, so the division is exact. 24-bit stereo must
    // have an align of 6; samples padded to 4 bytes each would give 8 and are refused, as read
    // steps through the file by whole packed blocks.
    if (align != channels * (bits / 8)) {
        return "its block align of " + std::to_string(align) + " bytes does not fit " + std::to_string(channels) +
               " channels of " + std::to_string(bits) + " bits";
    }
    format->sample_rate = static_cast<int32_t>(rate);
    format->channels = channels;
    format->bits_per_sample = bits;
    return {};
}

namespace {

// Whether the writer left the sizes unknown, as one writing into a pipe does.
bool sizes_unknown(const RiffLayout& layout) {
    // An RF64 file has its true sizes in 64 bits, so the mark for unknown is 64 bits wide here. A
    // data size of 0 counts as unknown only if the RIFF size is open too; beside a real RIFF size
    // it is an empty data chunk.
    if (layout.rf64) {
        const bool open_riff = layout.riff_size == 0 || layout.riff_size == UINT64_MAX;
        return layout.data_size == UINT64_MAX || (layout.data_size == 0 && open_riff);
    }
    // The same rule on the raw 32-bit fields of a plain RIFF header.
    const bool open_riff = layout.riff_size_field == 0 || layout.riff_size_field == kRiffSizeInDs64;
    return layout.data_size_field == kRiffSizeInDs64 || (layout.data_size_field == 0 && open_riff);
}

// The header with the sizes of a stream of file_bytes bytes whose PCM runs
// to its end; empty when a RIFF header's 32-bit sizes cannot hold them.
std::vector<uint8_t> fill_in_sizes(std::vector<uint8_t> header, const RiffLayout& layout, uint64_t file_bytes,
                                   uint64_t data_bytes, uint64_t blocks) {
    // The data chunk's size field is the last four bytes before the first sample: bytes 40 to 43
    // of a 44-byte header.
    uint8_t* data_size = header.data() + layout.data_at - 4;
    if (layout.rf64) {
        // The ds64 body begins with the RIFF size, the data size and the sample count, eight bytes
        // each. The two 32-bit fields are then set to the value that sends a reader to these.
        uint8_t* ds64 = header.data() + layout.ds64_at;
        store_u64(ds64, file_bytes - 8);
        store_u64(ds64 + 8, data_bytes);
        store_u64(ds64 + 16, blocks);
        noxa_ape::store_u32(header.data() + 4, kRiffSizeInDs64);
        noxa_ape::store_u32(data_size, kRiffSizeInDs64);
        return header;
    }
    // 0xFFFFFFFF itself would read as unknown again.
    if (file_bytes - 8 >= kRiffSizeInDs64) return {};
    // A RIFF size leaves out the 8 bytes of its own id and size: a file of 1044 bytes with a
    // 44-byte header gets 1036 here and 1000 as its data size. The data size is the smaller one,
    // so the check above covers both.
    noxa_ape::store_u32(header.data() + 4, static_cast<uint32_t>(file_bytes - 8));
    noxa_ape::store_u32(data_size, static_cast<uint32_t>(data_bytes));
    return header;
}

// Reads the PCM and the bytes behind it from a source it owns. The constructor sets only the
// positions; open_wav_input must fill in the layout before the first read, since the block size
// and total come from there.
class WavInput final : public PcmInput {
public:
    WavInput(std::unique_ptr<noxa_ape::ByteSource> source, uint64_t data_at, uint64_t file_bytes)
        : source_(std::move(source)), data_at_(data_at), file_bytes_(file_bytes) {}

    int64_t read(uint8_t* destination, int64_t blocks) override {
        const int64_t align = layout_.format.block_align();
        const int64_t count = std::min({blocks, layout_.total_blocks - done_, kMaxReadBytes / align});
        if (count <= 0) return 0;
        // Each call works out its own offset and seeks there, so it does not depend on where an
        // earlier read left the source.
        const int64_t at = static_cast<int64_t>(data_at_) + done_ * align;
        const auto wanted = static_cast<uint32_t>(count * align);
        uint32_t got = 0;
        if (source_->seek(at, 0) == 0) source_->read(destination, wanted, &got);
        // The count was kept within the blocks the file was found to hold, so a short read is a
        // failure and never the end. A failed seek leaves got at 0 and ends up here as well.
        if (got != wanted) {
            error_ = read_failure(source_.get(), "its audio", at + got);
            return -1;
        }
        done_ += count;
        return count;
    }

    bool read_terminating(std::vector<uint8_t>* bytes) override {
        // Starts behind the last whole block and not behind the data chunk, so the odd bytes of a
        // partial block come first.
        const uint64_t at = data_at_ + static_cast<uint64_t>(layout_.total_blocks * layout_.format.block_align());
        bytes->assign(static_cast<size_t>(file_bytes_ - at), 0);
        if (!bytes->empty() && !noxa_ape::read_at(source_.get(), static_cast<int64_t>(at), bytes->data(),
                                                  static_cast<uint32_t>(bytes->size()))) {
            error_ = read_failure(source_.get(), "the bytes behind its audio", static_cast<int64_t>(at));
            return false;
        }
        return true;
    }

    InputLayout& mutable_layout() { return layout_; }
    noxa_ape::ByteSource* source() { return source_.get(); }

private:
    std::unique_ptr<noxa_ape::ByteSource> source_;
    uint64_t data_at_;
    uint64_t file_bytes_;
    int64_t done_ = 0;
};

}  // namespace

std::unique_ptr<PcmInput> open_wav_input(std::unique_ptr<noxa_ape::ByteSource> source, std::string* error) {
    const int64_t size = source->size();
    if (size <= 0) {
        *error = "is empty";
        return nullptr;
    }
    const auto file_bytes = static_cast<uint64_t>(size);
    RiffLayout riff;
    // The walk may look no further than a stored header can reach, even in a larger file.
    if (!walk_riff(source.get(), std::min<uint64_t>(file_bytes, noxa_ape::kMaxStoredBytes), &riff, error)) {
        return nullptr;
    }
    noxa_ape::EncodeFormat format;
    *error = read_wave_format(source.get(), riff, &format);
    if (!error->empty()) return nullptr;
    const bool unknown = sizes_unknown(riff);
    const uint64_t present = file_bytes - riff.data_at;
    // A file cut short is refused here, before any of it is encoded. Unknown sizes claim nothing
    // that could be compared.
    if (!unknown && riff.data_size > present) {
        *error = "its data chunk claims " + std::to_string(riff.data_size) + " bytes, but the file holds " +
                 std::to_string(present) + " behind its header";
        return nullptr;
    }
    // With unknown sizes the PCM runs to the end of the file, which leaves less than one block to
    // store behind it.
    const uint64_t data_bytes = unknown ? present : riff.data_size;
    const auto align = static_cast<uint64_t>(format.block_align());
    const uint64_t blocks = data_bytes / align;
    // With 4-byte blocks, a data size of 10 at offset 44 in a 60-byte file gives 2 blocks, and 60
    // - 44 - 8 = 8 terminating bytes: the 2 odd ones and the 6 behind the chunk.
    const uint64_t terminating = file_bytes - riff.data_at - blocks * align;
    *error = input_size_problem(static_cast<int64_t>(std::min<uint64_t>(blocks, INT64_MAX)), riff.data_at, terminating);
    if (!error->empty()) return nullptr;
    if (blocks == 0) {
        *error = "holds no audio (its data chunk has no whole block)";
        return nullptr;
    }

    // The source moves into the input here, so the header below has to be read through
    // input->source().
    auto input = std::make_unique<WavInput>(std::move(source), riff.data_at, file_bytes);
    InputLayout& layout = input->mutable_layout();
    layout.format = format;
    layout.total_blocks = static_cast<int64_t>(blocks);
    std::vector<uint8_t> header(static_cast<size_t>(riff.data_at));
    if (!noxa_ape::read_at(input->source(), 0, header.data(), static_cast<uint32_t>(header.size()))) {
        *error = read_failure(input->source(), "its header", 0);
        return nullptr;
    }
    if (unknown) {
        // Comes back empty when the sizes do not fit a RIFF header; the layout then carries no
        // header, and the notice says so.
        header = fill_in_sizes(std::move(header), riff, file_bytes, data_bytes, blocks);
        layout.notice = header.empty() ? "its sizes were left unknown and are too long for a RIFF header: stored "
                                         "without its header (decoding writes an RF64 one)"
                                       : "its sizes were left unknown: stored its header with the sizes it has";
    } else if (!stored_header_describes(header, blocks * align, terminating, static_cast<uint32_t>(align))) {
        // Only the wording depends on this: a RIFF size of 2000 in a file of 1044 bytes claims
        // 2008 and gets the first text. In both cases the header is stored as it was read.
        layout.notice = riff.riff_size + 8 > file_bytes
                            ? "its RIFF size claims more bytes than the file holds: decoding will give it back "
                              "with a new WAV header"
                            : "its sizes do not describe its audio: decoding will give it back with a new WAV header";
    }
    layout.wav_header = std::move(header);
    return input;
}

}  // namespace noxa_tool
