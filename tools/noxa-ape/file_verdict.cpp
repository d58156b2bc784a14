#include "file_verdict.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "command.h"
#include "container/file_info.h"
#include "container/info_key.h"
#include "container/result_code.h"
#include "input_file.h"
#include "opened_file.h"
#include "progress_line.h"
#include "verify/frame_check.h"

namespace noxa_tool {
namespace {

std::string code_message(const char* what, int32_t code) {
    return std::string(what) + " (code " + std::to_string(code) + ")";
}

// What the digest check found, apart from the verdict the decoding fills.
struct DigestOutcome {
    bool parsed = false;
    noxa_ape::DigestCheck check;
    int64_t total_blocks = 0;
    int64_t frames = 0;
};

// The digest is read through a source of its own, so that it cannot move
// the decoder's position. A file whose headers do not parse gets no digest
// here; the decoding reports why.
DigestOutcome read_digest(const std::shared_ptr<const noxa_ape::SharedFile>& file) {
    DigestOutcome outcome;
    try {
        noxa_ape::DescriptorSource source(file);
        int32_t error = 0;
        noxa_ape::FileInfo info(error, &source);
        if (error != 0) return outcome;
        outcome.parsed = true;
        outcome.check = noxa_ape::check_stored_digest(&source, info.record());
        outcome.total_blocks = info.record().total_blocks;
        outcome.frames = std::max(info.record().total_frames, 0);
    } catch (const std::bad_alloc&) {
        outcome.parsed = false;
    }
    return outcome;
}

void apply_digest(const DigestOutcome& outcome, Verdict& verdict) {
    if (!outcome.parsed) return;
    verdict.digest = outcome.check.state;
    verdict.digest_truncated = outcome.check.truncated;
    if (outcome.check.state != noxa_ape::DigestState::kAbsent) {
        verdict.opened = true;
        verdict.total_blocks = outcome.total_blocks;
        verdict.frames = outcome.frames;
    }
}

std::string open_failure(const std::shared_ptr<const noxa_ape::SharedFile>& file, int32_t code) {
    if (code != noxa_ape::kUnparsableFile) return code_message("no decoder for this file", code);
    const char* what = "not a Monkey's Audio file or its header does not parse";
    noxa_ape::DescriptorSource source(file);
    int32_t probe_code = 0;
    const noxa_ape::FileInfo probe(probe_code, &source);
    if (probe.too_large()) what = kBeyondSeekTableMessage;
    return code_message(what, code);
}

void decode_file(const std::shared_ptr<const noxa_ape::SharedFile>& file, const CheckOptions& options,
                 Verdict& verdict) {
    verdict.decoded = true;
    verdict.opened = false;
    noxa_ape::FrameCheckOptions checking;
    checking.workers = options.workers;
    checking.tier = options.tier;
    ProgressLine progress(verdict.file, options.progress);
    checking.progress = [&progress](int64_t done, int64_t total) {
        progress.update(static_cast<uint64_t>(done), static_cast<uint64_t>(total));
    };
    // Each worker reads the file through a source of its own.
    noxa_ape::FrameCheck check = noxa_ape::check_frames(
        [file] { return std::unique_ptr<noxa_ape::ByteSource>(std::make_unique<noxa_ape::DescriptorSource>(file)); },
        checking);
    if (!check.opened) {
        verdict.error = open_failure(file, check.open_code);
        return;
    }
    verdict.opened = true;
    verdict.total_blocks = check.total_blocks;
    verdict.frames = check.frames;
    verdict.blocks = check.blocks;
    verdict.damaged_frames = std::move(check.damaged_frames);
    if (check.unsupported_block_size) {
        verdict.error = "unsupported block size " + std::to_string(check.block_align);
    } else if (check.stop_code != 0) {
        verdict.error = code_message("decoding stopped", check.stop_code);
    } else if (check.ended_early()) {
        verdict.error = "the stream ended early";
    }
}

// With several workers the digest is read on a thread of its own, beside
// the decoding; the file is then read twice at once, which a cache serves.
class DigestBeside {
public:
    DigestBeside(std::shared_ptr<const noxa_ape::SharedFile> file, bool beside) : file_(std::move(file)) {
        if (!beside) return;
        try {
            thread_ = std::thread([this] { outcome_ = read_digest(file_); });
        } catch (const std::system_error&) {
            // Read after the decoding instead.
        }
    }
    ~DigestBeside() {
        if (thread_.joinable()) thread_.join();
    }
    DigestBeside(const DigestBeside&) = delete;
    DigestBeside& operator=(const DigestBeside&) = delete;

    bool running() const { return thread_.joinable(); }
    DigestOutcome result() {
        if (!thread_.joinable()) return read_digest(file_);
        thread_.join();
        return outcome_;
    }

private:
    std::shared_ptr<const noxa_ape::SharedFile> file_;
    DigestOutcome outcome_;
    std::thread thread_;
};

}  // namespace

Verdict check_file(const std::string& path, const CheckOptions& options) {
    Verdict verdict;
    verdict.file = path;
    try {
        const OpenedInput input = open_input(path);
        if (!input.file) {
            verdict.decoded = true;
            verdict.error = input.error;
            return verdict;
        }
        if (options.workers <= 1) {
            apply_digest(read_digest(input.file), verdict);
            if (options.quick && verdict.digest != noxa_ape::DigestState::kAbsent) return verdict;
            verdict.quick_fell_back = options.quick;
            decode_file(input.file, options, verdict);
            return verdict;
        }
        // A quick check needs the digest first; a full one decodes beside it.
        DigestBeside digest(input.file, !options.quick);
        if (options.quick) {
            apply_digest(digest.result(), verdict);
            if (verdict.digest != noxa_ape::DigestState::kAbsent) return verdict;
            verdict.quick_fell_back = true;
            decode_file(input.file, options, verdict);
            return verdict;
        }
        Verdict decoded = verdict;
        decode_file(input.file, options, decoded);
        apply_digest(digest.result(), verdict);
        // The decoding's findings win where both speak, as when the digest
        // is read first and the decoding then overwrites the counts.
        verdict.decoded = decoded.decoded;
        verdict.opened = decoded.opened;
        verdict.blocks = decoded.blocks;
        if (decoded.opened) {
            verdict.total_blocks = decoded.total_blocks;
            verdict.frames = decoded.frames;
        }
        verdict.damaged_frames = std::move(decoded.damaged_frames);
        verdict.error = std::move(decoded.error);
    } catch (const std::bad_alloc&) {
        verdict.error = "out of memory";
    }
    return verdict;
}

}  // namespace noxa_tool
