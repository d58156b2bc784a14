#pragma once
// Replacing the APE tag of a file on disk without ever writing into the
// file itself: the whole new file (every byte in front of the old tag, the
// new tag, the ID3v1 tag that followed the old one) is written under a
// temporary name in the same folder, flushed to the disk, and renamed over
// the old one. A rename within a folder is atomic, so an interruption at any
// moment leaves either the old file or the new one under the name, and the
// audio is never touched: its bytes are copied, never rewritten in place.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace noxa_ape {

// The steps that touch the disk, in the order they are taken. A test hook
// sees each one before it is taken and can make it fail.
enum class ReplacementStep : int32_t {
    create,       // the temporary file beside the original
    write,        // one piece of the new file's bytes
    sync,         // the temporary file's bytes to the disk
    close,        // the temporary file
    rename,       // the temporary file over the original
    sync_folder,  // the folder's new entry to the disk
};

// Called before each step; false makes the step fail as if the system had
// refused it.
using ReplacementHook = std::function<bool(ReplacementStep)>;

enum class ReplacementStatus : int32_t {
    ok = 0,
    open_failed,   // the file cannot be opened or read
    not_ape,       // no stream of this format in it
    damaged_tag,   // its APE tag is damaged, so where the audio ends is unknown
    write_failed,  // a step failed; the file is as it was, the temporary gone
};

struct ReplacementResult {
    ReplacementStatus status = ReplacementStatus::ok;
    std::string message;  // why, with the system's reason; empty on success
    // Only the last step failed: the new file is in place, but a crash right
    // now could still lose the rename.
    bool renamed = false;
};

// Replaces the APE tag of the file at path with tag (the complete bytes of
// a tag, as build_ape_tag gives them; empty removes the tag). A tag in
// front of the stream (ID3v2) and every byte up to the old APE tag stay as
// they are, and so does an ID3v1 tag behind it. The new file takes the old
// one's permissions. The name then points at a new file: other hard links
// keep the old one.
ReplacementResult replace_ape_tag(const std::string& path, const std::vector<uint8_t>& tag,
                                  const ReplacementHook& hook = {});

}  // namespace noxa_ape
