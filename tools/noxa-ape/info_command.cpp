// noxa-ape info FILE [--json]: every file key of the file information, then
// the text items of the file's APE and ID3v1 tags.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "container/file_info.h"
#include "container/info_key.h"
#include "container/stream_locator.h"
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"
#include "input_file.h"
#include "tag_listing.h"

namespace noxa_tool {
namespace {

// The name is written unchanged as both the text label and the JSON member name, with no escaping,
// so it must hold no quote or backslash.
struct NamedKey {
    const char* name;
    int32_t key;
};

constexpr const char* kUsage = "info FILE [--json]";

// The order here is the order of the listing. A new entry needs only a name and a key that the
// decoder's get_info answers; run_info adds the two values that come from the record instead after
// these.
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
    print_err("noxa-ape: " + path + ": " + reason + "\n");
    return 1;
}

// Gathers the whole listing in one string and prints it with a single call. tags is appended
// straight after the last value, so in JSON it has to bring its own leading comma, and in text its
// own line ends.
void print_values(const std::vector<std::pair<const char*, int64_t>>& values, const std::string& tags, bool json) {
    std::string out = json ? "{" : "";
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string number = std::to_string(values[i].second);
        if (json) {
            // The comma goes in front of every member but the first: version 3990 gives
            // {"version": 3990, and the next member then starts with a comma and a space. The
            // closing brace waits until the tags are in.
            out += std::string(i ? ", " : "") + "\"" + values[i].first + "\": " + number;
        } else {
            out += std::string(values[i].first) + ": " + number + "\n";
        }
    }
    print_out(out + tags + (json ? "}\n" : ""));
}

// Answers a usage error for a bad command line, 1 with a message for a file that cannot be
// described, and 0 after the listing. Nothing reaches standard output before all the values and
// tags have been read, so a failure leaves no partial listing there.
int run_info(const std::vector<std::string>& arguments) {
    std::string path;
    bool json = false;
    bool options_ended = false;
    for (const std::string& argument : arguments) {
        if (!options_ended && argument == "--json") {
            json = true;
        } else if (!options_ended && argument == "--") {
            // From here on a file whose name starts with a dash, even one called --json, is taken
            // as the path.
            options_ended = true;
        } else if (!options_ended && !argument.empty() && argument[0] == '-') {
            // Before "--" a lone "-" also ends up here, since it starts with a dash.
            print_err("noxa-ape info: unknown option '" + argument + "'\n");
            return usage_error(kUsage);
        } else if (path.empty()) {
            // An empty argument leaves path empty, so it does not count as the one FILE; given
            // alone, it ends in the usage error below.
            path = argument;
        } else {
            return usage_error(kUsage);
        }
    }
    if (path.empty()) return usage_error(kUsage);

    const OpenedInput input = open_input(path);
    if (!input.file) return fail(path, input.error.c_str());
    auto source = std::make_unique<noxa_ape::DescriptorSource>(input.file);
    // Telling a file without magic from one whose headers are damaged gives
    // the user a better reason than a bare parse failure.
    if (noxa_ape::locate_stream(source.get(), false) < 0) {
        return fail(path, "not a Monkey's Audio file (no stream found)");
    }
    int32_t error = 0;
    // The constructor reports failure through error, and the object exists either way, which lets
    // the next line ask it for the reason. It is given a bare pointer to source; source is
    // declared earlier and is therefore destroyed after both info and the decoder.
    auto info = std::make_unique<noxa_ape::FileInfo>(error, source.get());
    if (error != 0) return fail(path, info->too_large() ? kBeyondSeekTableMessage : "header does not parse");
    // The file is opened the way a player opens it, through the decoder the
    // factory picks; the decoder owns the file information from here on.
    const noxa_ape::FileInfoRecord& record = info->record();
    // Moving the unique_ptr passes on ownership without relocating the object, so record, taken
    // beforehand, can still be read below while the decoder lives. info itself must not be used
    // after this call.
    std::unique_ptr<noxa_ape::ApeDecoder> decoder = noxa_ape::create_decoder(std::move(info), -1, -1, &error);
    if (!decoder) return fail(path, "no decoder accepts this file's version or format");

    std::vector<std::pair<const char*, int64_t>> values;
    // The values are asked of the decoder, not of the file information directly, so they are the
    // ones a player would get.
    for (const NamedKey& key : kFileKeys) values.emplace_back(key.name, decoder->get_info(key.key));
    values.emplace_back("stream_offset", record.stream_offset);
    values.emplace_back("seek_entries", record.seek_entries);
    // A damaged tag is reported in the listing; the file itself is fine.
    const noxa_ape::ApeTag ape = noxa_ape::read_ape_tag(source.get());
    const noxa_ape::Id3v1Tag id3v1 = noxa_ape::read_id3v1_tag(source.get());
    print_values(values, json ? tag_json_members(ape, id3v1) : tag_lines(ape, id3v1), json);
    return 0;
}

constexpr const char* kDetails =
    "  Prints the file information: version, compression level, PCM format, frame geometry,\n"
    "  lengths, bitrates and the stream offset; then the items of the APE tag (version 1 or 2)\n"
    "  and the fields of an ID3v1 tag. A damaged tag is reported and skipped.\n"
    "  --json    one JSON object\n";

// Its constructor enters the command in the table during static initialization, so main finds
// "info" without naming this command anywhere.
const CommandRegistration registration("info", kUsage, kDetails, run_info);

}  // namespace
}  // namespace noxa_tool
