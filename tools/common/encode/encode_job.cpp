/*
 * Streams PCM from an input through an encoder into a sink, and wraps that for a named file.
 * encode_to_file checks the destination, creates a pending output, runs encode_into over a
 * FileSink, flushes, decodes the result again through check_encoded when asked, and commits last.
 * One error string steers it: once it is filled, the later steps are skipped and commit is not
 * reached. FedContent carries what went in from encode_into to the check.
 */
#include "encode/encode_job.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "encode/encoded_check.h"
#include "encode/file_sink.h"
#include "pending_output.h"

namespace noxa_tool {
namespace {

// PCM per piece handed to the encoder: memory stays the same whatever the
// input's length.
constexpr int64_t kChunkBytes = 1 << 20;

// Words a failure by what was known of the input: too_long means the 2 GiB limit when total_blocks
// is negative, which is how an unknown length is passed, and the seek table's limit otherwise.
std::string status_message(noxa_ape::EncodeStatus status, int64_t total_blocks, int sink_error,
                           const std::string& out_name, int64_t written) {
    using noxa_ape::EncodeStatus;
    switch (status) {
        case EncodeStatus::write_failed: return write_failure(out_name, sink_error);
        case EncodeStatus::too_long:
            return total_blocks < 0 ? "longer than the 2 GiB of PCM that a file of unknown length can hold"
                                    : "larger than the format can hold: its frames would pass the 4 GiB that the "
                                      "seek table can address";
        case EncodeStatus::length_mismatch:
            return "the input ended after " + std::to_string(written) + " of the " + std::to_string(total_blocks) +
                   " blocks it declared";
        case EncodeStatus::out_of_memory: return "out of memory";
        default: break;
    }
    return std::string("cannot be encoded: ") + noxa_ape::encode_status_text(status);
}

}  // namespace

std::string encode_into(PcmInput& input, const EncodeJob& job, noxa_ape::EncodedSink& sink,
                        const std::function<int()>& sink_error, const std::string& out_name,
                        const EncodeProgress& progress, FedContent* fed) {
    const InputLayout& layout = input.layout();
    noxa_ape::EncodeSettings settings;
    settings.format = layout.format;
    settings.level = job.level;
    settings.threads = job.threads;
    settings.total_blocks = layout.total_blocks;
    settings.wav_header = layout.wav_header;
    noxa_ape::EncodeStatus status = noxa_ape::EncodeStatus::ok;
    const std::unique_ptr<noxa_ape::FileEncoder> encoder = job.make_encoder(settings, sink, &status);
    // Evaluated at the moment of failure, so that the sink's error and the count of blocks written
    // are current; without an encoder the count is 0.
    const auto failed = [&](noxa_ape::EncodeStatus why) {
        return status_message(why, layout.total_blocks, sink_error(), out_name,
                              encoder ? encoder->blocks_written() : 0);
    };
    if (!encoder) return failed(status);
    const int64_t align = layout.format.block_align();
    // Whole blocks only: 16-bit stereo has 4 bytes a block and gets 262144 of them, 24-bit stereo
    // has 6 and gets 174762 (1048572 bytes).
    const int64_t chunk = std::max<int64_t>(kChunkBytes / align, 1);
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk * align));
    noxa_ape::Md5 digest;
    int64_t done = 0;
    for (;;) {
        const int64_t got = input.read(buffer.data(), chunk);
        if (got < 0) return input.error();
        if (got == 0) break;
        // Without verify nothing is hashed, so the digest left in fed means something only when
        // verify is set.
        if (job.verify) digest.update(buffer.data(), static_cast<size_t>(got * align));
        status = encoder->write(buffer.data(), static_cast<size_t>(got));
        if (status != noxa_ape::EncodeStatus::ok) return failed(status);
        done += got;
        if (progress) progress(done, layout.total_blocks);
    }
    if (done == 0) return "holds no audio";
    std::vector<uint8_t> behind;
    if (!input.read_terminating(&behind)) return input.error();
    // The limit is applied to the terminating bytes alone, before the trailer joins them in the
    // same buffer.
    if (behind.size() > noxa_ape::kMaxStoredBytes) {
        return "its " + std::to_string(behind.size()) + " bytes behind the audio are more than a file can store";
    }
    // Taken before the insert, as it marks where the two parts meet: with 10 terminating bytes and
    // a trailer of 128, finish gets 10 from the start and 128 from offset 10.
    const size_t terminating = behind.size();
    behind.insert(behind.end(), job.trailer.begin(), job.trailer.end());
    status = encoder->finish(behind.data(), terminating, behind.data() + terminating, job.trailer.size());
    if (status != noxa_ape::EncodeStatus::ok) return failed(status);
    fed->blocks = done;
    fed->pcm_digest = digest.finish();
    fed->behind_audio = std::move(behind);
    return {};
}

EncodeOutcome encode_to_file(PcmInput& input, const noxa_ape::SharedFile* input_file, const EncodeJob& job,
                             const std::string& path, bool replace, const EncodeProgress& progress) {
    EncodeOutcome outcome;
    outcome.error = destination_problem(input_file, path, replace, &outcome.exists);
    if (!outcome.error.empty()) return outcome;
    const std::unique_ptr<PendingOutput> output = PendingOutput::create(path, &outcome.error);
    if (!output) return outcome;
    FileSink sink(output->descriptor());
    FedContent fed;
    std::string error = encode_into(
        input, job, sink, [&sink] { return sink.error(); }, path, progress, &fed);
    // The sink may still hold up to 1 MiB in memory; it has to reach the descriptor before the
    // check reads the file or commit puts it in place.
    if (error.empty() && !sink.flush()) error = write_failure(path, sink.error());
    if (error.empty() && job.verify) {
        const int copy = dup(output->descriptor());
        if (copy < 0) {
            error = "cannot check " + path + ": " + std::strerror(errno);
        } else {
            const auto written = std::make_shared<const noxa_ape::SharedFile>(copy, 0,
                                                                              static_cast<int64_t>(sink.size()));
            const EncodedContent expected{input.layout().format, fed.blocks, fed.pcm_digest, input.layout().wav_header,
                                          fed.behind_audio};
            const std::string problem = check_encoded(written, expected, job.threads);
            if (!problem.empty()) error = "the check of what was written failed (" + problem + "); it was not kept";
        }
    }
    // commit takes replace and exists once more, since a destination can appear while the encoding
    // runs.
    if (error.empty() && output->commit(replace, &error, &outcome.exists)) {
        outcome.written = true;
        outcome.blocks = fed.blocks;
    }
    outcome.error = error;
    return outcome;
}

}  // namespace noxa_tool
