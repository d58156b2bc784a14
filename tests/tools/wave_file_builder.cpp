/*
 * Builds a WAV or RF64 file in memory around a generated signal, and cuts a finished WAV back into
 * the pieces a FLAC encoder keeps as foreign metadata. The helpers append little-endian fields to
 * a byte vector. Chunks in front of the audio and behind it are collected in vectors of their own
 * first, because the RIFF size near the start has to count them. The cutting side walks by the
 * sizes stored in the bytes, so it needs a file whose sizes are real.
 */
#include "wave_file_builder.h"

#include <cstring>

#include "fixture/signals.h"

namespace noxa_tool_test {
namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void put64(std::vector<uint8_t>& out, uint64_t value) {
    put32(out, static_cast<uint32_t>(value));
    put32(out, static_cast<uint32_t>(value >> 32));
}

// The id must have at least four characters, as the range ends at begin() + 4 whatever its length;
// a longer one is cut.
void put_id(std::vector<uint8_t>& out, const std::string& id) { out.insert(out.end(), id.begin(), id.begin() + 4); }

void put_chunks(std::vector<uint8_t>& out, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
    for (const auto& [id, body] : chunks) {
        put_id(out, id);
        put32(out, static_cast<uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        // The pad byte is left out of the size field: a body of 3 bytes stores size 3 and takes 8
        // + 3 + 1 = 12 bytes.
        if (body.size() % 2 != 0) out.push_back(0);
    }
}

std::vector<uint8_t> format_chunk(const WaveFile& w) {
    std::vector<uint8_t> body;
    const uint32_t align = static_cast<uint32_t>(w.channels * (w.bits / 8));
    put16(body, w.extensible ? 0xFFFE : w.format_tag);
    put16(body, static_cast<uint32_t>(w.channels));
    put32(body, static_cast<uint32_t>(w.rate));
    put32(body, static_cast<uint32_t>(w.rate) * align);
    put16(body, align);
    put16(body, static_cast<uint32_t>(w.bits));
    if (w.extensible) {
        static const uint8_t kTail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        // The size of what follows: 2 + 4 + 2 bytes of fields and the 14 of kTail.
        put16(body, 22);
        put16(body, static_cast<uint32_t>(w.bits));
        put32(body, w.channels == 2 ? 3u : 4u);
        put16(body, w.format_tag);
        body.insert(body.end(), kTail, kTail + sizeof kTail);
    }
    return body;
}

}  // namespace

std::vector<uint8_t> WaveFile::build(noxa_fixture::Pcm* pcm) const {
    // Shapes the fixture has no signal for (and the encoder refuses) get a
    // pattern, which no reader looks at once the format is refused.
    const bool signal_shape = (channels == 1 || channels == 2) && (bits == 8 || bits == 16 || bits == 24);
    noxa_fixture::Pcm signal;
    if (signal_shape) {
        signal = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, channels, bits, rate, blocks);
    } else {
        signal.bytes.assign(size_t(blocks) * size_t(channels) * size_t((bits + 7) / 8), 0x11);
    }
    // A copy, so that the odd bytes reach the file but not the Pcm handed back.
    std::vector<uint8_t> data = signal.bytes;
    for (uint32_t i = 0; i < odd_bytes; ++i) data.push_back(static_cast<uint8_t>(0xA0 + i));

    std::vector<uint8_t> chunks;
    put_chunks(chunks, before);
    put_chunks(chunks, {{"fmt ", format_chunk(*this)}});
    put_chunks(chunks, between);
    // The data chunk's pad byte opens the tail: the RIFF size counts it, the data size does not.
    std::vector<uint8_t> tail;
    // A stream of unknown length pads nothing: it does not know its end.
    if (data.size() % 2 != 0 && !unknown_sizes) tail.push_back(0);
    put_chunks(tail, behind);

    // 4 is for "WAVE", 36 for the ds64 chunk (8 of head, 28 of body) and 8 for the data head. The
    // defaults give 4 + 24 + 8 + 4000 = 4036. The appended bytes stay out of the sum.
    const uint64_t riff_size = 4 + (rf64 ? 36 : 0) + chunks.size() + 8 + data.size() + tail.size();
    std::vector<uint8_t> out;
    put_id(out, rf64 ? "RF64" : "RIFF");
    put32(out, rf64 || unknown_sizes ? 0xFFFFFFFFu : static_cast<uint32_t>(riff_size));
    put_id(out, "WAVE");
    if (rf64) {
        put_id(out, "ds64");
        put32(out, 28);
        put64(out, unknown_sizes ? ~uint64_t{0} : riff_size);
        put64(out, unknown_sizes ? ~uint64_t{0} : data.size());
        put64(out, unknown_sizes ? ~uint64_t{0} : uint64_t(blocks));
        put32(out, 0);
    }
    out.insert(out.end(), chunks.begin(), chunks.end());
    put_id(out, "data");
    put32(out, rf64 || unknown_sizes ? 0xFFFFFFFFu : static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), tail.begin(), tail.end());
    out.insert(out.end(), appended.begin(), appended.end());
    if (pcm != nullptr) *pcm = signal;
    return out;
}

std::vector<std::vector<uint8_t>> flac_kept_chunks(const std::vector<uint8_t>& wav) {
    auto load = [&](size_t at) {
        return uint32_t(wav[at]) | uint32_t(wav[at + 1]) << 8 | uint32_t(wav[at + 2]) << 16 |
               uint32_t(wav[at + 3]) << 24;
    };
    std::vector<std::vector<uint8_t>> blocks{std::vector<uint8_t>(wav.begin(), wav.begin() + 12)};
    // The stored size counts from byte 8, so bytes appended behind the RIFF chunk are never
    // visited.
    const size_t riff_end = size_t{8} + load(4);
    for (size_t at = 12; at < riff_end;) {
        const uint32_t size = load(at + 4);
        const size_t padded = 8 + size_t{size} + (size & 1u);
        const bool data = std::memcmp(&wav[at], "data", 4) == 0;
        // The data chunk gives only its 8-byte head, yet the walk below still steps over its whole
        // body and pad.
        blocks.emplace_back(wav.begin() + std::ptrdiff_t(at), wav.begin() + std::ptrdiff_t(at + (data ? 8 : padded)));
        at += padded;
    }
    return blocks;
}

}  // namespace noxa_tool_test
