// The per-block loops of the frame decoder. The loop is chosen once per call
// from the channel count, the frame flags, the version and the stored sample
// format; inside it the reader, the predictors and the writer are concrete
// types, so every per-value call is direct and inlinable.
#include <algorithm>
#include <type_traits>

#include "decode/block_writer.h"
#include "decode/frame_decoder.h"
#include "entropy/range_bit_reader.h"
#include "predict/predictor3930.h"
#include "predict/predictor3950.h"

namespace noxa_ape {
namespace {

constexpr uint32_t kFlagSilentPair = 3;    // stereo: both channels silent
constexpr uint32_t kFlagSilentMono = 1;    // mono: the channel is silent
constexpr uint32_t kFlagPseudoStereo = 4;  // stereo: Y is 0, only X is coded

// Writes up to count blocks produced by step(x, y) into the ring and commits
// them; stops early when the writer refuses a block. Blocks are committed in
// runs that end at the ring's wrap mark: a run whose last block crosses the
// mark wraps exactly as committing each block on its own would.
template <class Writer, class Step>
int32_t write_blocks(OutputRing& ring, int32_t block_align, int32_t count, uint32_t& crc, const Writer& writer,
                     Step&& step) {
    int32_t done = 0;
    while (done < count) {
        const int32_t to_mark = (ring.bytes_before_wrap() + block_align - 1) / block_align;
        const int32_t run = std::min(count - done, to_mark);
        uint8_t* out = ring.write_pointer();
        int32_t written = 0;
        for (; written < run; ++written) {
            int32_t x;
            int32_t y;
            step(x, y);
            if (!writer.write(x, y, out, crc)) break;
            out += block_align;
        }
        ring.commit(written * block_align);
        done += written;
        if (written < run) break;
    }
    return done;
}

// Calls f with the writer of the stored format; formats without a sample
// layout, or whose block size disagrees with the header's, get zero blocks.
template <class F>
void with_writer(const WaveFormat& format, int32_t block_align, F&& f) {
    const int channels = format.channels;
    const int bits = format.bits_per_sample;
    if ((channels == 1 || channels == 2) && channels * bits / 8 == block_align) {
        if (channels == 2) {
            if (bits == 16) return f(BlockWriter<2, 16>{});
            if (bits == 24) return f(BlockWriter<2, 24>{});
            if (bits == 8) return f(BlockWriter<2, 8>{});
        } else {
            if (bits == 16) return f(BlockWriter<1, 16>{});
            if (bits == 24) return f(BlockWriter<1, 24>{});
            if (bits == 8) return f(BlockWriter<1, 8>{});
        }
    }
    f(ZeroBlockWriter{block_align});
}

}  // namespace

void FrameDecoder::decode_blocks(int32_t count) {
    const int32_t before = ring_.fill_level();
    try {
        if (version_ >= kDivisorCodedVersion) {
            decode_blocks_with<Predictor3950, true>(count);
        } else if (version_ >= kJointStereoVersion) {
            decode_blocks_with<Predictor3950, false>(count);
        } else {
            decode_blocks_with<Predictor3930, false>(count);
        }
    } catch (...) {
        // A predictor or filter that raised an error ends the frame here.
        frame_error_ = true;
    }
    const int32_t produced = (ring_.fill_level() - before) / block_align_;
    if (produced != count) frame_error_ = true;
    decoded_blocks_ += produced;
}

template <class P, bool DivisorCoded>
void FrameDecoder::decode_blocks_with(int32_t count) {
    with_writer(format_, block_align_, [&](auto writer) { run_blocks<P, DivisorCoded>(count, writer); });
}

namespace {

// The loop's residual decoder: the version's coding fixed at compile time,
// and without the k of the state where the version never reads it.
template <bool DivisorCoded>
struct ResidualSource {
    RangeBitReader& reader;
    int32_t operator()(KState& state) const { return reader.decode_residual_as<DivisorCoded, false>(state); }
};

}  // namespace

template <class P, bool DivisorCoded, class Writer>
int32_t FrameDecoder::run_blocks(int32_t count, Writer writer) {
    const ResidualSource<DivisorCoded> residual{*range_reader_};
    P& px = static_cast<P&>(*predictor_x_);
    P& py = static_cast<P&>(*predictor_y_);
    KState& sx = state_x_;
    KState& sy = state_y_;
    const uint32_t flags = frame_flags_;
    // The loop shape follows the stored channel count; a writer without a
    // sample layout on a two-channel file still decodes both channels.
    const bool stereo = format_.channels == 2;

    if (stereo) {
        if ((flags & kFlagSilentPair) == kFlagSilentPair) {
            return write_blocks(ring_, block_align_, count, crc_, writer, [](int32_t& x, int32_t& y) { x = y = 0; });
        }
        if (flags & kFlagPseudoStereo) {
            return write_blocks(ring_, block_align_, count, crc_, writer, [&](int32_t& x, int32_t& y) {
                x = px.decompress_sample(residual(sx), 0);
                y = 0;
            });
        }
        if constexpr (std::is_same_v<P, Predictor3950>) {
            int32_t last_x = last_x_;
            const int32_t done = write_blocks(ring_, block_align_, count, crc_, writer, [&](int32_t& x, int32_t& y) {
                const int32_t ry = residual(sy);
                const int32_t rx = residual(sx);
                y = py.decompress_sample(ry, last_x);
                x = px.decompress_sample(rx, y);
                last_x = x;
            });
            last_x_ = last_x;
            return done;
        } else {
            return write_blocks(ring_, block_align_, count, crc_, writer, [&](int32_t& x, int32_t& y) {
                x = px.decompress_sample(residual(sx), 0);
                y = py.decompress_sample(residual(sy), 0);
            });
        }
    }
    if (flags & kFlagSilentMono) {
        return write_blocks(ring_, block_align_, count, crc_, writer, [](int32_t& x, int32_t& y) { x = y = 0; });
    }
    return write_blocks(ring_, block_align_, count, crc_, writer, [&](int32_t& x, int32_t& y) {
        x = px.decompress_sample(residual(sx), 0);
        y = 0;
    });
}

}  // namespace noxa_ape
