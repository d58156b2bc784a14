// Fuzz target: the encoder's input readers over arbitrary bytes. The first
// byte picks the reader (WAV, FLAC, raw PCM of a shape the second byte
// gives); the rest is the file. An input that opens must hand out no more
// blocks than it declares, and a WAV or raw input read to its end must give
// back its file's every byte as stored header, PCM and terminating data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "container/memory_source.h"
#include "input/flac_input.h"
#include "input/raw_input.h"
#include "input/wav_input.h"
#include "wav_header.h"

namespace {

enum Reader { kWav, kFlac, kRaw, kReaders };

std::unique_ptr<noxa_tool::PcmInput> open_reader(Reader reader, uint8_t shape, const uint8_t* data, size_t size,
                                                 std::string* error) {
    auto source = std::make_unique<noxa_ape::MemorySource>(data, size);
    switch (reader) {
        case kWav: return noxa_tool::open_wav_input(std::move(source), error);
        case kFlac: return noxa_tool::open_flac_input(std::move(source), error);
        default: break;
    }
    static const int64_t kBits[] = {8, 16, 24, 32};
    noxa_tool::RawShape raw;
    raw.sample_rate = 44100;
    raw.channels = 1 + (shape & 3);
    raw.bits_per_sample = kBits[(shape >> 2) & 3];
    return noxa_tool::open_raw_input(std::move(source), raw, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const auto reader = static_cast<Reader>(data[0] % kReaders);
    std::string error;
    const std::unique_ptr<noxa_tool::PcmInput> input = open_reader(reader, data[1], data + 2, size - 2, &error);
    if (!input) return 0;
    const noxa_tool::InputLayout& layout = input->layout();
    const int64_t align = layout.format.block_align();
    if (align <= 0 || align > 6) std::abort();
    std::vector<uint8_t> buffer(static_cast<size_t>(align) * 4096);
    int64_t blocks = 0;
    for (int64_t got; (got = input->read(buffer.data(), 4096)) != 0;) {
        if (got < 0) return 0;
        blocks += got;
        if (layout.total_blocks >= 0 && blocks > layout.total_blocks) std::abort();
    }
    std::vector<uint8_t> terminating;
    if (!input->read_terminating(&terminating) || reader == kFlac) return 0;
    const uint64_t pcm_bytes = static_cast<uint64_t>(blocks * align);
    if (layout.wav_header.size() + pcm_bytes + terminating.size() != size - 2) {
        // A stream too long for a RIFF header is stored without it.
        if (!layout.wav_header.empty() || layout.notice.empty()) std::abort();
    }
    // What decoding does with the header: restored as it is, unless a
    // notice said otherwise.
    if (reader == kWav && layout.notice.empty() &&
        !noxa_tool::stored_header_describes(layout.wav_header, pcm_bytes, terminating.size(),
                                            static_cast<uint32_t>(align))) {
        std::abort();
    }
    return 0;
}
