// noxa-ape decode FILE -o OUT.wav: the stored PCM of a file as RIFF/WAVE,
// read straight through the decoder.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "container/decoder_factory.h"
#include "container/file_source.h"
#include "container/info_key.h"
#include "container/result_code.h"
#include "decode/ape_decoder.h"
#include "wav_writer.h"

namespace noxa_tool {
namespace {

constexpr const char* kUsage = "decode FILE -o OUT.wav";
// Bytes per get_data call, whatever the block size a header claims.
constexpr int64_t kChunkBytes = 1 << 20;

int usage_error() {
    std::fprintf(stderr, "usage: noxa-ape %s\n", kUsage);
    return 2;
}

int run_decode(const std::vector<std::string>& arguments) {
    std::string input;
    std::string output;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "-o" && i + 1 < arguments.size()) {
            output = arguments[++i];
        } else if (input.empty()) {
            input = arguments[i];
        } else {
            return usage_error();
        }
    }
    if (input.empty() || output.empty()) return usage_error();

    auto source = noxa_ape::FileSource::open(input);
    if (!source) {
        std::fprintf(stderr, "noxa-ape: %s: cannot open\n", input.c_str());
        return 1;
    }
    int32_t code = 0;
    std::unique_ptr<noxa_ape::ApeDecoder> decoder = noxa_ape::open_decoder(source.get(), &code);
    if (!decoder) {
        std::fprintf(stderr, "noxa-ape: %s: not a decodable file (code %d)\n", input.c_str(), code);
        return 1;
    }

    noxa_ape::WaveFormat format;
    decoder->get_info(noxa_ape::PcmFormat, noxa_ape::address_parameter(&format));
    const int64_t align = decoder->get_info(noxa_ape::BlockAlign);
    const int64_t total = decoder->get_info(noxa_ape::DecoderTotalBlocks);
    if (align <= 0 || align > kChunkBytes) {
        std::fprintf(stderr, "noxa-ape: %s: unsupported block size %lld\n", input.c_str(), static_cast<long long>(align));
        return 1;
    }
    WavWriter wav;
    if (!wav.open(output, format)) {
        std::fprintf(stderr, "noxa-ape: %s: cannot write\n", output.c_str());
        return 1;
    }

    const auto chunk = static_cast<int32_t>(kChunkBytes / align);
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk * align));
    int64_t delivered = 0;
    bool damaged = false;
    int32_t failure = 0;
    while (delivered < total) {
        int32_t got = 0;
        const int32_t result = decoder->get_data(buffer.data(), chunk, &got);
        if (got > 0 && !wav.write(buffer.data(), static_cast<size_t>(got * align))) {
            std::fprintf(stderr, "noxa-ape: %s: write failed\n", output.c_str());
            return 1;
        }
        delivered += got;
        if (result == noxa_ape::kDamagedFrame) damaged = true;
        if (result != 0 && result != noxa_ape::kDamagedFrame) failure = result;
        if (got <= 0 || failure != 0) break;
    }
    if (!wav.finish()) {
        std::fprintf(stderr, "noxa-ape: %s: write failed\n", output.c_str());
        return 1;
    }
    if (damaged) std::fprintf(stderr, "noxa-ape: %s: damaged frames were replaced by silence\n", input.c_str());
    if (delivered < total) {
        std::fprintf(stderr, "noxa-ape: %s: only %lld of %lld blocks decoded (code %d)\n", input.c_str(),
                     static_cast<long long>(delivered), static_cast<long long>(total), failure);
    }
    return damaged || delivered < total ? 1 : 0;
}

const CommandRegistration registration("decode", kUsage, run_decode);

}  // namespace
}  // namespace noxa_tool
