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

// Blocks per chunk of write_chunked: long enough that a filter stage's fixed
// cost of a call is spread thin, short enough that the residuals stay in L1.
constexpr int32_t kChunkBlocks = 256;

// write_blocks over the finished blocks of a chunk, x[i] and y[i] for block
// i, in the same runs to the ring's wrap mark, each run written at once.
template <class Writer>
int32_t write_arrays(OutputRing& ring, int32_t block_align, int32_t count, uint32_t& crc, const Writer& writer,
                     const int32_t* x, const int32_t* y) {
    int32_t done = 0;
    while (done < count) {
        const int32_t to_mark = (ring.bytes_before_wrap() + block_align - 1) / block_align;
        const int32_t run = std::min(count - done, to_mark);
        const int32_t written = writer.write_run(x + done, y + done, run, ring.write_pointer(), crc);
        ring.commit(written * block_align);
        done += written;
        if (written < run) break;
    }
    return done;
}

// write_blocks in chunks, for predictors whose filter chains run over a
// chunk at once: read(n) decodes the residuals of the chunk's n blocks into
// x (and y) in stream order, so the reader sees its values in the same order
// as block by block, and predict(n) turns them into the finished blocks in
// place: the filter chains over the whole chunk, then the rest of the
// predictors. A filter's outputs depend only on its inputs and its own
// state, so this gives the blocks that a whole step per block would. When
// the writer refuses a block, the blocks decoded past it are lost with the
// frame.
template <class Writer, class Read, class Predict>
int32_t write_chunked(OutputRing& ring, int32_t block_align, int32_t count, uint32_t& crc, const Writer& writer,
                      const int32_t* x, const int32_t* y, Read&& read, Predict&& predict) {
    int32_t done = 0;
    while (done < count) {
        const int32_t n = std::min(count - done, kChunkBlocks);
        read(n);
        predict(n);
        const int32_t written = write_arrays(ring, block_align, n, crc, writer, x, y);
        done += written;
        if (written < n) break;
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

// The residuals of n blocks in stream order: one value per block from first,
// or, with second, a value from first then one from second per block, with
// the coder held in registers for the whole run. Apart from the loops over
// blocks, so that its one copy per coding serves every writer.
template <bool DivisorCoded>
void read_residuals(RangeBitReader& reader, int32_t n, KState& first_state, int32_t* first, KState* second_state,
                    int32_t* second) {
    reader.decode_residuals_as<DivisorCoded>(n, first_state, first, second_state, second);
}

// One channel's filter chain then the rest of its predictor over a run of
// residuals, in place, each value predicted with no companion value.
template <class P>
void filter_and_predict_run(P& predictor, int32_t* values, int32_t n) {
    predictor.filter_run(values, n);
    if constexpr (std::is_same_v<P, Predictor3950>) {
        predictor.decompress_filtered_run(values, n);
    } else {
        for (int32_t i = 0; i < n; ++i) values[i] = predictor.decompress_filtered(values[i], 0);
    }
}

}  // namespace

template <class P, bool DivisorCoded, class Writer>
int32_t FrameDecoder::run_blocks(int32_t count, Writer writer) {
    P& px = static_cast<P&>(*predictor_x_);
    P& py = static_cast<P&>(*predictor_y_);
    KState& sx = state_x_;
    KState& sy = state_y_;
    const uint32_t flags = frame_flags_;
    // The loop shape follows the stored channel count; a writer without a
    // sample layout on a two-channel file still decodes both channels.
    const bool stereo = format_.channels == 2;
    // A chunk's residuals, then its filtered values, then its finished
    // blocks, per channel. Y stays zero where only X is coded.
    int32_t chunk_x[kChunkBlocks];
    int32_t chunk_y[kChunkBlocks];

    if (stereo) {
        if ((flags & kFlagSilentPair) == kFlagSilentPair) {
            return write_blocks(ring_, block_align_, count, crc_, writer, [](int32_t& x, int32_t& y) { x = y = 0; });
        }
        if (flags & kFlagPseudoStereo) {
            std::fill(chunk_y, chunk_y + kChunkBlocks, 0);
            return write_chunked(
                ring_, block_align_, count, crc_, writer, chunk_x, chunk_y,
                [&](int32_t n) { read_residuals<DivisorCoded>(*range_reader_, n, sx, chunk_x, nullptr, nullptr); },
                [&](int32_t n) { filter_and_predict_run(px, chunk_x, n); });
        }
        if constexpr (std::is_same_v<P, Predictor3950>) {
            int32_t last_x = last_x_;
            const int32_t done = write_chunked(
                ring_, block_align_, count, crc_, writer, chunk_x, chunk_y,
                [&](int32_t n) { read_residuals<DivisorCoded>(*range_reader_, n, sy, chunk_y, &sx, chunk_x); },
                [&](int32_t n) {
                    py.filter_run_pair(px, chunk_y, chunk_x, n);
                    Predictor3950::decompress_stereo_run(py, px, chunk_y, chunk_x, n, last_x);
                });
            last_x_ = last_x;
            return done;
        } else {
            return write_chunked(
                ring_, block_align_, count, crc_, writer, chunk_x, chunk_y,
                [&](int32_t n) { read_residuals<DivisorCoded>(*range_reader_, n, sx, chunk_x, &sy, chunk_y); },
                [&](int32_t n) {
                    px.filter_run_pair(py, chunk_x, chunk_y, n);
                    for (int32_t i = 0; i < n; ++i) {
                        chunk_x[i] = px.decompress_filtered(chunk_x[i], 0);
                        chunk_y[i] = py.decompress_filtered(chunk_y[i], 0);
                    }
                });
        }
    }
    if (flags & kFlagSilentMono) {
        return write_blocks(ring_, block_align_, count, crc_, writer, [](int32_t& x, int32_t& y) { x = y = 0; });
    }
    // Mono writers never read y.
    return write_chunked(
        ring_, block_align_, count, crc_, writer, chunk_x, chunk_x,
        [&](int32_t n) { read_residuals<DivisorCoded>(*range_reader_, n, sx, chunk_x, nullptr, nullptr); },
        [&](int32_t n) { filter_and_predict_run(px, chunk_x, n); });
}

}  // namespace noxa_ape
