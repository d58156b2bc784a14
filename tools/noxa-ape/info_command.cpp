// noxa-ape info FILE [--json]: every file key of the file information.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "container/decoder_factory.h"
#include "container/file_info.h"
#include "container/file_source.h"
#include "container/info_key.h"
#include "container/stream_locator.h"
#include "decode/ape_decoder.h"

namespace noxa_tool {
namespace {

struct NamedKey {
    const char* name;
    int32_t key;
};

constexpr NamedKey kFileKeys[] = {
    {"version", noxa_ape::FileVersion},
    {"compression_level", noxa_ape::CompressionLevel},
    {"format_flags", noxa_ape::FormatFlags},
    {"sample_rate", noxa_ape::SampleRate},
    {"bits_per_sample", noxa_ape::BitsPerSample},
    {"bytes_per_sample", noxa_ape::BytesPerSample},
    {"channels", noxa_ape::Channels},
    {"block_align", noxa_ape::BlockAlign},
    {"blocks_per_frame", noxa_ape::BlocksPerFrame},
    {"last_frame_blocks", noxa_ape::LastFrameBlocks},
    {"total_frames", noxa_ape::TotalFrames},
    {"wav_header_bytes", noxa_ape::WavHeaderBytes},
    {"terminating_bytes", noxa_ape::TerminatingBytes},
    {"pcm_data_bytes", noxa_ape::PcmDataBytes},
    {"pcm_file_bytes", noxa_ape::PcmFileBytes},
    {"compressed_bytes", noxa_ape::CompressedBytes},
    {"total_blocks", noxa_ape::TotalBlocks},
    {"length_ms", noxa_ape::LengthMs},
    {"average_bitrate", noxa_ape::AverageBitrate},
    {"pcm_bitrate", noxa_ape::PcmBitrate},
};

int fail(const std::string& path, const char* reason) {
    std::fprintf(stderr, "noxa-ape: %s: %s\n", path.c_str(), reason);
    return 1;
}

void print_values(const std::vector<std::pair<const char*, int64_t>>& values, bool json) {
    if (json) std::printf("{");
    for (size_t i = 0; i < values.size(); ++i) {
        if (json) {
            std::printf("%s\"%s\": %" PRId64, i ? ", " : "", values[i].first, values[i].second);
        } else {
            std::printf("%s: %" PRId64 "\n", values[i].first, values[i].second);
        }
    }
    if (json) std::printf("}\n");
}

int run_info(const std::vector<std::string>& arguments) {
    std::string path;
    bool json = false;
    for (const std::string& argument : arguments) {
        if (argument == "--json") {
            json = true;
        } else if (path.empty()) {
            path = argument;
        } else {
            std::fprintf(stderr, "usage: noxa-ape info FILE [--json]\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: noxa-ape info FILE [--json]\n");
        return 2;
    }

    auto source = noxa_ape::FileSource::open(path);
    if (!source) return fail(path, "cannot open");
    // Telling a file without magic from one whose headers are damaged gives
    // the user a better reason than a bare parse failure.
    if (noxa_ape::locate_stream(source.get(), false) < 0) {
        return fail(path, "not a Monkey's Audio file (no stream found)");
    }
    int32_t error = 0;
    auto info = std::make_unique<noxa_ape::FileInfo>(error, source.get());
    if (error != 0) return fail(path, "header does not parse");
    // The file is opened the way a player opens it, through the decoder the
    // factory picks; the decoder owns the file information from here on.
    const noxa_ape::FileInfoRecord& record = info->record();
    std::unique_ptr<noxa_ape::ApeDecoder> decoder = noxa_ape::create_decoder(std::move(info), -1, -1, &error);
    if (!decoder) return fail(path, "no decoder accepts this file's version or format");

    std::vector<std::pair<const char*, int64_t>> values;
    for (const NamedKey& key : kFileKeys) values.emplace_back(key.name, decoder->get_info(key.key));
    values.emplace_back("stream_offset", record.stream_offset);
    values.emplace_back("seek_entries", record.seek_entries);
    print_values(values, json);
    return 0;
}

constexpr const char* kDetails =
    "  Prints the file information: version, compression level, PCM format, frame geometry,\n"
    "  lengths, bitrates and the stream offset.\n"
    "  --json    one JSON object\n";

const CommandRegistration registration("info", "info FILE [--json]", kDetails, run_info);

}  // namespace
}  // namespace noxa_tool
