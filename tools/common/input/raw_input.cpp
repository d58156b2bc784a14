/*
 * Reads headerless PCM from a source of known size or from a descriptor of unknown length. Both
 * open functions check the user's shape first, then wrap their way of fetching bytes in a Pull and
 * hand it to one RawInput, which alone deals in blocks. The Pull may deliver less than asked;
 * RawInput repeats it until the request is full or the input ends, and treats an end inside a
 * block, or before the known total, as an error.
 */
#include "input/raw_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace noxa_tool {
namespace {

// Bytes per read, whatever the caller asks for.
constexpr int64_t kMaxReadBytes = 1 << 22;

// Bytes from the input in order: the count delivered, 0 at its end, -1 when
// reading failed (with *error set).
using Pull = std::function<int64_t(uint8_t* destination, size_t count, std::string* error)>;

class RawInput final : public PcmInput {
public:
    RawInput(Pull pull, const noxa_ape::EncodeFormat& format, int64_t total_blocks) : pull_(std::move(pull)) {
        layout_.format = format;
        layout_.total_blocks = total_blocks;
    }

    int64_t read(uint8_t* destination, int64_t blocks) override {
        const int64_t align = layout_.format.block_align();
        // Rounds the cap down to whole blocks: 24-bit stereo has 6-byte blocks, so one call
        // delivers at most 699050 of them, 4194300 bytes.
        int64_t count = std::min(blocks, kMaxReadBytes / align);
        // With a known total, this brings count to 0 after the last block, which is how read comes
        // to answer 0.
        if (layout_.total_blocks >= 0) count = std::min(count, layout_.total_blocks - done_);
        if (count <= 0 || ended_) return 0;
        const auto wanted = static_cast<size_t>(count * align);
        size_t got = 0;
        // A pipe often hands over less than asked, perhaps part of a block, so a short piece is no
        // sign of the end; only a piece of 0 is.
        while (got < wanted) {
            const int64_t piece = pull_(destination + got, wanted - got, &error_);
            if (piece < 0) return -1;
            if (piece == 0) break;
            got += static_cast<size_t>(piece);
        }
        // Remembered so that the next call answers 0 without pulling again from an input that has
        // ended.
        if (got < wanted) ended_ = true;
        // With 4-byte blocks, a pipe that ends after 10 bytes leaves 10 % 4 = 2 over: the call
        // fails, and its two whole blocks are not reported either.
        if (got % static_cast<size_t>(align) != 0) {
            error_ = "its length is not a whole number of blocks of " + std::to_string(align) +
                     " bytes: " + std::to_string(got % static_cast<size_t>(align)) + " bytes are left over at the end";
            return -1;
        }
        const auto delivered = static_cast<int64_t>(got) / align;
        // The total was already announced in the layout, so falling short of it is an error and
        // not an early end.
        if (layout_.total_blocks >= 0 && delivered < count) {
            error_ = "the input ended after " + std::to_string(done_ + delivered) + " of its " +
                     std::to_string(layout_.total_blocks) + " blocks";
            return -1;
        }
        done_ += delivered;
        return delivered;
    }

    bool read_terminating(std::vector<uint8_t>* bytes) override {
        bytes->clear();
        return true;
    }

private:
    Pull pull_;
    int64_t done_ = 0;
    bool ended_ = false;
};

bool shape_format(const RawShape& shape, noxa_ape::EncodeFormat* format, std::string* error) {
    *error = pcm_shape_problem(shape.bits_per_sample, shape.channels, shape.sample_rate);
    // The casts below rely on this check, which has bounded all three values.
    if (!error->empty()) return false;
    format->sample_rate = static_cast<int32_t>(shape.sample_rate);
    format->channels = static_cast<int32_t>(shape.channels);
    format->bits_per_sample = static_cast<int32_t>(shape.bits_per_sample);
    return true;
}

}  // namespace

std::unique_ptr<PcmInput> open_raw_input(std::unique_ptr<noxa_ape::ByteSource> source, const RawShape& shape,
                                         std::string* error) {
    noxa_ape::EncodeFormat format;
    if (!shape_format(shape, &format, error)) return nullptr;
    const int64_t size = source->size();
    const int64_t align = format.block_align();
    if (size <= 0) {
        *error = "is empty";
        return nullptr;
    }
    if (size % align != 0) {
        *error = "its " + std::to_string(size) + " bytes are not a whole number of blocks of " + std::to_string(align) +
                 " bytes";
        return nullptr;
    }
    *error = input_size_problem(size / align, 0, 0);
    if (!error->empty()) return nullptr;
    // Pull is a std::function, whose target must be copyable; a lambda that owned a unique_ptr
    // would not be, so the source is shared with it.
    std::shared_ptr<noxa_ape::ByteSource> shared(std::move(source));
    if (shared->seek(0, 0) != 0) {
        *error = read_failure(shared.get(), "its audio", 0);
        return nullptr;
    }
    Pull pull = [shared](uint8_t* destination, size_t count, std::string* why) -> int64_t {
        // Taken before the read, so that a failure names the byte where it began. Reads follow on
        // from the seek to 0 above.
        const int64_t at = shared->position();
        uint32_t got = 0;
        shared->read(destination, static_cast<uint32_t>(count), &got);
        // No bytes in front of the known end is a failure; no bytes at the end is the ordinary 0.
        // A shorter read than asked is passed on, and the caller asks again.
        if (got == 0 && at < shared->size()) {
            *why = read_failure(shared.get(), "its audio", at);
            return -1;
        }
        return got;
    };
    return std::make_unique<RawInput>(std::move(pull), format, size / align);
}

std::unique_ptr<PcmInput> open_raw_stream(int descriptor, const RawShape& shape, std::string* error) {
    noxa_ape::EncodeFormat format;
    if (!shape_format(shape, &format, error)) return nullptr;
    Pull pull = [descriptor](uint8_t* destination, size_t count, std::string* why) -> int64_t {
        for (;;) {
            const ssize_t got = ::read(descriptor, destination, count);
            if (got >= 0) return got;
            // A signal interrupted the call before any byte arrived, so nothing is lost by asking
            // again.
            if (errno == EINTR) continue;
            *why = std::string("cannot read the input: ") + std::strerror(errno);
            return -1;
        }
    };
    // A total of -1 turns off the checks against a known length, so the descriptor's end decides
    // where the audio ends.
    return std::make_unique<RawInput>(std::move(pull), format, -1);
}

}  // namespace noxa_tool
