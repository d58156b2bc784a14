#pragma once
// The outcome of checking one file: its frames against their CRCs and its
// bytes against the stored whole-file digest.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "predict/kernels/filter_kernels.h"

#include "verify/stored_digest.h"

namespace noxa_tool {

struct Verdict {
    std::string file;
    bool opened = false;
    // False when a quick check settled the file on its digest alone.
    bool decoded = false;
    // A quick check was asked for, but the file stores no digest.
    bool quick_fell_back = false;
    int64_t blocks = 0;
    int64_t total_blocks = 0;
    int64_t frames = 0;
    std::vector<int32_t> damaged_frames;
    std::string error;
    noxa_ape::DigestState digest = noxa_ape::DigestState::kAbsent;
    bool digest_truncated = false;

    bool digest_failed() const { return digest == noxa_ape::DigestState::kMismatch; }
    bool frames_ok() const { return !decoded || (error.empty() && damaged_frames.empty() && blocks == total_blocks); }
    bool ok() const { return opened && frames_ok() && !digest_failed(); }
    // Damaged rather than failed: a check ran to its end and found a fault.
    bool damaged() const { return opened && (!damaged_frames.empty() || (error.empty() && digest_failed())); }
};

struct CheckOptions {
    // The digest alone decides for files that store one.
    bool quick = false;
    // Shows the decoding's progress on standard error.
    bool progress = false;
    // Runs the filters on this kernel tier instead of the processor's best,
    // to compare tiers; the add-on itself always takes the best.
    std::optional<noxa_ape::KernelTier> tier;
    // Threads decoding the file's frames; with more than one the digest is
    // computed beside them.
    int32_t workers = 1;
};

// Never throws; every failure ends up in the verdict.
Verdict check_file(const std::string& path, const CheckOptions& options);

}  // namespace noxa_tool
