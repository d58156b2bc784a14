/*
 * Finds out what kind of audio a path holds and hands it to the matching reader. open_encode_input
 * takes raw PCM at the user's word and otherwise lets input_kind decide from the content. The
 * reader chosen fills in either the input or the error, and the shared file is kept beside it
 * except for a raw pipe.
 */
#include "input/encode_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "container/positioned_read.h"
#include "container/stream_locator.h"
#include "input/ape_input.h"
#include "input/flac_input.h"
#include "input/wav_input.h"
#include "input_file.h"
#include "riff_layout.h"

namespace noxa_tool {
namespace {

constexpr uint32_t kId3v2HeadBytes = 10;

// Where a FLAC stream's "fLaC" would be: behind an ID3v2 tag, or at 0.
int64_t flac_marker_at(noxa_ape::ByteSource* source) {
    uint8_t head[kId3v2HeadBytes];
    // A start too short to read, or one without an ID3v2 tag, puts the marker at 0.
    if (!noxa_ape::read_at(source, 0, head, sizeof head) || std::memcmp(head, "ID3", 3) != 0) return 0;
    // A synchsafe size (7 bits a byte), and a footer when flag 0x10 says so.
    const int64_t size = (int64_t{head[6] & 0x7F} << 21) | (int64_t{head[7] & 0x7F} << 14) |
                         (int64_t{head[8] & 0x7F} << 7) | int64_t{head[9] & 0x7F};
    // Size bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the marker is at 267, or at 277 with a
    // footer.
    return kId3v2HeadBytes + size + ((head[5] & 0x10) != 0 ? kId3v2HeadBytes : 0);
}

// Terminals and sockets count as pipes too. If fstat fails the answer is false, and the input
// takes the ordinary path through open_input.
bool is_pipe(int descriptor) {
    struct stat status {};
    return fstat(descriptor, &status) == 0 && !S_ISREG(status.st_mode);
}

}  // namespace

// The tests move the source's position and do not restore it, so a reader given the source
// afterwards must seek for itself, as FlacInput::open does.
InputKind input_kind(noxa_ape::ByteSource* source) {
    if (source->size() <= 0) return InputKind::kEmpty;
    uint8_t head[12] = {};
    uint32_t got = 0;
    // A file shorter than 12 bytes gives a smaller count, which is passed on so that the unread
    // zeros are not taken for content.
    if (source->seek(0, 0) == 0) source->read(head, sizeof head, &got);
    if (looks_like_wave(head, got)) return InputKind::kWav;
    uint8_t marker[4] = {};
    if (noxa_ape::read_at(source, flac_marker_at(source), marker, 4) && std::memcmp(marker, "fLaC", 4) == 0) {
        return InputKind::kFlac;
    }
    if (noxa_ape::locate_stream(source, false) >= 0) return InputKind::kApe;
    return InputKind::kUnknown;
}

OpenedEncodeInput open_encode_input(const std::string& path, const InputRequest& request) {
    OpenedEncodeInput opened;
    // Only this path leaves opened.file null. Standard input redirected from a regular file goes
    // through open_input like a named path.
    if (request.raw && path == "-" && is_pipe(STDIN_FILENO)) {
        opened.input = open_raw_stream(STDIN_FILENO, request.shape, &opened.error);
        return opened;
    }
    OpenedInput file = open_input(path);
    if (!file.file) {
        opened.error = file.error;
        return opened;
    }
    opened.file = file.file;
    auto source = std::make_unique<noxa_ape::DescriptorSource>(file.file);
    if (request.raw) {
        opened.input = open_raw_input(std::move(source), request.shape, &opened.error);
        return opened;
    }
    // The kind is settled before any case moves source away. The kApe case opens the shared file
    // instead and leaves source unused.
    switch (input_kind(source.get())) {
        case InputKind::kEmpty: opened.error = "is empty"; break;
        case InputKind::kWav: opened.input = open_wav_input(std::move(source), &opened.error); break;
        case InputKind::kFlac: opened.input = open_flac_input(std::move(source), &opened.error); break;
        case InputKind::kApe: opened.input = open_ape_input(file.file, request.workers, &opened.error); break;
        case InputKind::kUnknown:
            opened.error = "is not a WAV, FLAC or Monkey's Audio file (give --raw with its shape for raw PCM)";
            break;
    }
    return opened;
}

}  // namespace noxa_tool
