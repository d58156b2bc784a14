#pragma once
// The whole-file MD5 digest that encoders of version 3980 and later store in
// the descriptor, and the check of a file's bytes against it.
#include <cstdint>
#include <vector>

#include "container/byte_source.h"
#include "container/file_info_record.h"
#include "container/md5.h"

namespace noxa_ape {

enum class DigestState {
    kAbsent,  // an older layout, or a descriptor whose digest was left blank
    kMatch,
    kMismatch,
};

struct DigestCheck {
    DigestState state = DigestState::kAbsent;
    // The file ends before the parts the descriptor gives (always a mismatch).
    bool truncated = false;
    Md5Digest stored{};
    Md5Digest computed{};
};

// Digests, in this order, the stored WAV header, the frame data and the
// terminating bytes (one run of bytes behind the seek table), then the header
// and then the seek table, each of the length the descriptor gives, and
// compares the result with the stored digest. The bytes stream through a
// fixed buffer. record is the parsed file information of source.
DigestCheck check_stored_digest(ByteSource* source, const FileInfoRecord& record);

// The digest of source's bytes as the check computes it; false when the file
// has no descriptor or ends before the parts it gives.
bool compute_file_digest(ByteSource* source, const FileInfoRecord& record, Md5Digest* digest);

// Writes into bytes (a whole file of version 3980 or later) the digest of
// its own parts, the way an encoder that computes one does; false when the
// headers do not parse or the parts are not all there.
bool stamp_stored_digest(std::vector<uint8_t>& bytes);

// "ok", "mismatch" or "absent".
const char* digest_state_name(DigestState state);

}  // namespace noxa_ape
