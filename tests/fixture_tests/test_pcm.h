#pragma once
// PCM and frame layouts shared by the round-trip tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fixture/file_writer.h"
#include "fixture/header_writer.h"
#include "fixture/signals.h"
#include "fixture_tests/decode_support.h"

namespace fixture_test {

struct TestLayout {
    int32_t blocks_per_frame = 0;
    int32_t frames = 0;
    int32_t last_frame_blocks = 0;
    int32_t total_blocks() const { return (frames - 1) * blocks_per_frame + last_frame_blocks; }
};

// Short frames where the layout lets us choose them; the old layouts' fixed
// lengths otherwise, with fewer frames the longer they are.
inline TestLayout layout_for(int32_t version, int32_t level) {
    const int32_t fixed = noxa_fixture::fixed_blocks_per_frame(version, level);
    if (fixed == 0) return {3000, 4, 1234};
    if (fixed <= 9216) return {fixed, 4, 1234};
    if (fixed <= 73728) return {fixed, 3, 1234};
    // 294,912-block frames: one short frame, except at level 1000, which
    // covers the sequence of frames for the band.
    if (level > 1000) return {fixed, 1, 20000};
    return {fixed, 2, 1234};
}

// Copies `count` blocks of `from` (starting at its block 0) into `to` at block `at`.
inline void paste(noxa_fixture::Pcm& to, const noxa_fixture::Pcm& from, int32_t at, int32_t count) {
    const size_t align = size_t(to.block_align());
    std::copy(from.bytes.begin(), from.bytes.begin() + long(size_t(count) * align),
              to.bytes.begin() + long(size_t(at) * align));
}

inline void paste_signal(noxa_fixture::Pcm& pcm, noxa_fixture::Signal signal, int32_t at, int32_t count,
                         uint32_t seed) {
    if (count <= 0) return;
    paste(pcm, noxa_fixture::generate_signal(signal, pcm.channels, pcm.bits_per_sample, pcm.sample_rate, count, seed),
          at, count);
}

// How loud content may follow quiet content within a frame. The Rice codes
// of files before 3900 adapt their parameter slowly: after a run of silence
// a full-scale 24-bit value needs a unary run of millions of bits, longer
// than the reader's buffer, so such frames cannot exist. loud_first puts the
// loud signals before the quiet ones (a stereo square wave counts as quiet:
// its X is almost constant); shift scales every sample down (the
// range coding of 3900 to 3909 cannot hold low parts of 24 bits or more).
struct PcmShape {
    bool loud_first = false;
    int32_t shift = 0;
};

// Frame 0 runs through every signal; frame 1 is silent (when there are three
// frames or more); frame 2 has two identical channels (Y = 0) or, in mono,
// music; the last frame is noise then a sine.
inline noxa_fixture::Pcm table_pcm(int32_t channels, int32_t bits, const TestLayout& layout, uint32_t seed = 1,
                                   PcmShape shape = {}) {
    using noxa_fixture::Signal;
    noxa_fixture::Pcm pcm = noxa_fixture::make_pcm(channels, bits, 44100, layout.total_blocks());
    const int32_t bpf = layout.frames == 1 ? layout.last_frame_blocks : layout.blocks_per_frame;
    const std::vector<Signal> mixed = shape.loud_first
                                          ? std::vector<Signal>{Signal::Noise,  Signal::Extremes, Signal::Sine,
                                                                Signal::Music,  Signal::Square,   Signal::Silence,
                                                                Signal::Silence}
                                          : std::vector<Signal>{Signal::Noise,    Signal::Sine,  Signal::Square,
                                                                Signal::Extremes, Signal::Music, Signal::Silence,
                                                                Signal::Noise};
    const int32_t part = bpf / 7;
    for (int32_t i = 0; i < 7; ++i)
        paste_signal(pcm, mixed[size_t(i)], i * part, i == 6 ? bpf - 6 * part : part, seed + uint32_t(i));
    for (int32_t f = 1; f + 1 < layout.frames; ++f) {
        if (f == 1) continue;  // stays silent
        const int32_t at = f * bpf;
        paste_signal(pcm, Signal::Music, at, bpf, seed + 10 + uint32_t(f));
        if (channels == 2)
            for (int32_t i = 0; i < bpf; ++i) pcm.set_sample(at + i, 1, pcm.sample(at + i, 0));
    }
    if (layout.frames > 1) {
        const int32_t at = (layout.frames - 1) * bpf;
        const int32_t half = layout.last_frame_blocks / 2;
        paste_signal(pcm, Signal::Noise, at, half, seed + 20);
        paste_signal(pcm, Signal::Sine, at + half, layout.last_frame_blocks - half, seed + 21);
    }
    if (shape.shift > 0)
        for (int32_t b = 0; b < pcm.blocks(); ++b)
            for (int32_t c = 0; c < channels; ++c) pcm.set_sample(b, c, pcm.sample(b, c) >> shape.shift);
    return pcm;
}

// Seeks one decoder to a spread of blocks, out of order, and compares what
// it delivers there with the bytes of a decode from the start.
inline void expect_seeks_match(const noxa_fixture::WrittenFile& file, const std::vector<uint8_t>& full) {
    const int32_t total = file.pcm.blocks();
    const int32_t bpf = file.blocks_per_frame;
    // Each seek decodes the target's frame up to the target, so the spread
    // is kept short: a middle, the start, both sides of a frame boundary and
    // the last block.
    std::vector<int32_t> targets = {total / 2, 0, bpf + 7, total - 1, bpf - 1};
    if (file.total_frames() > 2) targets.push_back(2 * bpf + 3);
    OpenFile f = open_file(file.bytes);
    ASSERT_NE(f.decoder, nullptr);
    const size_t align = size_t(f.block_align);
    for (int32_t target : targets) {
        if (target < 0 || target >= total) continue;
        ASSERT_EQ(f.decoder->seek(target), 0) << "seek to " << target;
        Decoded part;
        pull(*f.decoder, f.block_align, 256, part, 700);
        EXPECT_TRUE(part.codes.empty()) << "after a seek to " << target;
        const size_t want = std::min<size_t>(700, size_t(total - target)) * align;
        ASSERT_EQ(part.pcm.size(), want) << "after a seek to " << target;
        EXPECT_TRUE(std::equal(part.pcm.begin(), part.pcm.end(), full.begin() + long(size_t(target) * align)))
            << "bytes after a seek to " << target;
    }
}

}  // namespace fixture_test
