/*
 * Holds the checks and error texts that the input readers share. The two problem functions answer
 * an empty string when nothing is wrong, so a caller stores the answer as its error and goes on
 * only if that is empty.
 */
#include "input/pcm_input.h"

#include <cstring>
#include <limits>

#include "container/shared_file.h"

namespace noxa_tool {
namespace {

// Decoders count a file's blocks in 32 bits.
constexpr int64_t kMaxBlocks = std::numeric_limits<int32_t>::max();

}  // namespace

std::string pcm_shape_problem(int64_t bits, int64_t channels, int64_t sample_rate, bool floating) {
    const char* supported = "; the format holds 8, 16 or 24-bit integer PCM, mono or stereo";
    // Comes before the width check, so that 32-bit float is reported as floating point and not
    // merely as an unsupported width.
    if (floating) return std::to_string(bits) + "-bit floating-point samples" + supported;
    if (bits != 8 && bits != 16 && bits != 24) return std::to_string(bits) + "-bit samples" + supported;
    if (channels != 1 && channels != 2) return std::to_string(channels) + " channels" + supported;
    // The upper bound lets callers narrow the rate to int32_t once this check has passed.
    if (sample_rate <= 0 || sample_rate > std::numeric_limits<int32_t>::max()) {
        return "a sample rate of " + std::to_string(sample_rate) + " Hz";
    }
    return {};
}

std::string input_size_problem(int64_t total_blocks, uint64_t header_bytes, uint64_t terminating_bytes) {
    const std::string limit = std::to_string(noxa_ape::kMaxStoredBytes >> 20) + " MiB";
    if (total_blocks > kMaxBlocks) {
        return "larger than the format can hold: " + std::to_string(total_blocks) + " blocks, of at most " +
               std::to_string(kMaxBlocks);
    }
    if (header_bytes > noxa_ape::kMaxStoredBytes) {
        return "its " + std::to_string(header_bytes) + " bytes in front of the audio are more than the " + limit +
               " a file can store";
    }
    if (terminating_bytes > noxa_ape::kMaxStoredBytes) {
        return "its " + std::to_string(terminating_bytes) + " bytes behind the audio are more than the " + limit +
               " a file can store";
    }
    return {};
}

std::string read_failure(noxa_ape::ByteSource* source, const std::string& what, int64_t at) {
    // Only a DescriptorSource can tell the system's error; for another source, or when it recorded
    // none, the reason is that the input ended early.
    const auto* file = dynamic_cast<const noxa_ape::DescriptorSource*>(source);
    const int error = file != nullptr ? file->last_error() : 0;
    const std::string reason = error != 0 ? std::strerror(error) : "the input ended early";
    return "cannot read " + what + " at byte " + std::to_string(at) + ": " + reason;
}

}  // namespace noxa_tool
