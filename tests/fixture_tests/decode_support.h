#pragma once
// Decodes fixture files through the decoder factory, the way the stream
// layer does, and compares the result with the PCM the file was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/info_key.h"
#include "container/memory_source.h"
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"

namespace fixture_test {

struct Decoded {
    int32_t open_error = 0;
    std::vector<uint8_t> pcm;
    std::vector<int32_t> codes;  // every nonzero get_data result, in order
};

struct OpenFile {
    std::unique_ptr<noxa_ape::MemorySource> source;
    std::unique_ptr<noxa_ape::ApeDecoder> decoder;
    int32_t error = 0;
    int32_t block_align = 0;
};

inline OpenFile open_file(const std::vector<uint8_t>& bytes) {
    OpenFile f;
    f.source = std::make_unique<noxa_ape::MemorySource>(bytes);
    f.decoder = noxa_ape::open_decoder(f.source.get(), &f.error);
    if (f.decoder) f.block_align = int32_t(f.decoder->get_info(noxa_ape::BlockAlign));
    return f;
}

// Pulls blocks in chunks of `chunk` until a call delivers nothing or fails
// with -1 (which ends the stream, as the stream layer takes it). A bound on
// the calls keeps a decoder that never ends from hanging the test.
inline void pull(noxa_ape::ApeDecoder& decoder, int32_t block_align, int32_t chunk, Decoded& out,
                 int64_t max_blocks = INT64_MAX) {
    std::vector<uint8_t> buffer(size_t(chunk) * size_t(block_align));
    int64_t taken = 0;
    for (int calls = 0; calls < 1000000; ++calls) {
        if (taken >= max_blocks) return;
        int32_t got = -1;
        const int32_t want = int32_t(std::min<int64_t>(chunk, max_blocks - taken));
        const int32_t code = decoder.get_data(buffer.data(), want, &got);
        if (code != 0) out.codes.push_back(code);
        if (code == -1 || got <= 0) return;
        out.pcm.insert(out.pcm.end(), buffer.begin(), buffer.begin() + long(got) * block_align);
        taken += got;
    }
    ADD_FAILURE() << "the decoder kept delivering";
}

inline Decoded decode_all(const std::vector<uint8_t>& bytes, int32_t chunk = 4093) {
    Decoded out;
    OpenFile f = open_file(bytes);
    out.open_error = f.error;
    if (!f.decoder) return out;
    pull(*f.decoder, f.block_align, chunk, out);
    return out;
}

// Index of the first differing byte, or -1 when equal (lengths included).
inline int64_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return int64_t(i);
    return a.size() == b.size() ? -1 : int64_t(n);
}

}  // namespace fixture_test
