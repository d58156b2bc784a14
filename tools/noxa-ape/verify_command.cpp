// noxa-ape verify FILE... [--json]: decodes every file to its end, checking
// every frame, and names the frames that were damaged.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "container/file_info.h"
#include "container/file_source.h"
#include "container/info_key.h"
#include "container/result_code.h"
#include "decode/ape_decoder.h"
#include "decode/decoder_factory.h"
#include "decode/frame_decoder.h"

namespace noxa_tool {
namespace {

constexpr const char* kUsage = "verify FILE... [--json]";
// Bytes per get_data call, whatever the block size a header claims.
constexpr int64_t kChunkBytes = 1 << 20;

struct Verdict {
    std::string file;
    bool opened = false;
    int64_t blocks = 0;
    int64_t total_blocks = 0;
    int64_t frames = 0;
    std::vector<int32_t> damaged_frames;
    std::string error;

    bool ok() const { return opened && error.empty() && damaged_frames.empty() && blocks == total_blocks; }
};

struct DamageRecorder final : noxa_ape::FrameListener {
    std::vector<int32_t>* frames;
    void frame_checked(int32_t frame, bool damaged) override {
        if (damaged) frames->push_back(frame);
    }
};

// Shows how far a long file has got, on a terminal only and at most a few
// times a second.
class Progress {
public:
    explicit Progress(const std::string& file) : file_(file), enabled_(isatty(STDERR_FILENO) == 1) {}
    ~Progress() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }
    void update(int64_t done, int64_t total) {
        if (!enabled_ || total <= 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "\r\033[K%s: %3d%%", file_.c_str(), static_cast<int>(done * 100 / total));
    }

private:
    std::string file_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

std::string code_message(const char* what, int32_t code) {
    return std::string(what) + " (code " + std::to_string(code) + ")";
}

Verdict verify_file(const std::string& path) {
    Verdict verdict;
    verdict.file = path;
    auto source = noxa_ape::FileSource::open(path);
    if (!source) {
        verdict.error = "cannot open file";
        return verdict;
    }
    int32_t code = 0;
    std::unique_ptr<noxa_ape::ApeDecoder> decoder = noxa_ape::open_decoder(source.get(), &code);
    if (!decoder) {
        const char* what = code == noxa_ape::kUnparsableFile ? "not a Monkey's Audio file or its header does not parse"
                                                             : "no decoder for this file";
        if (code == noxa_ape::kUnparsableFile) {
            int32_t probe_code = 0;
            const noxa_ape::FileInfo probe(probe_code, source.get());
            if (probe.too_large()) what = kBeyondSeekTableMessage;
        }
        verdict.error = code_message(what, code);
        return verdict;
    }
    verdict.opened = true;
    verdict.total_blocks = decoder->get_info(noxa_ape::DecoderTotalBlocks);
    verdict.frames = std::max<int64_t>(decoder->get_info(noxa_ape::TotalFrames), 0);
    const int64_t align = decoder->get_info(noxa_ape::BlockAlign);
    const int64_t blocks_per_frame = decoder->get_info(noxa_ape::BlocksPerFrame);
    if (align <= 0 || align > kChunkBytes) {
        verdict.error = "unsupported block size " + std::to_string(align);
        return verdict;
    }

    // The frame decoder names each damaged frame as it checks it. The legacy
    // decoder ends the stream at the first frame that fails, which is then
    // the frame holding the first block not delivered.
    DamageRecorder recorder;
    recorder.frames = &verdict.damaged_frames;
    auto* frame_decoder = dynamic_cast<noxa_ape::FrameDecoder*>(decoder.get());
    if (frame_decoder != nullptr) frame_decoder->set_frame_listener(&recorder);

    const auto chunk = static_cast<int32_t>(kChunkBytes / align);
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk * align));
    Progress progress(path);
    while (verdict.blocks < verdict.total_blocks) {
        int32_t got = 0;
        const int32_t result = decoder->get_data(buffer.data(), chunk, &got);
        verdict.blocks += std::max(got, 0);
        progress.update(verdict.blocks, verdict.total_blocks);
        if (result != 0 && result != noxa_ape::kDamagedFrame) {
            if (frame_decoder == nullptr && result == noxa_ape::kFailure && blocks_per_frame > 0) {
                verdict.damaged_frames.push_back(static_cast<int32_t>(verdict.blocks / blocks_per_frame));
            } else {
                verdict.error = code_message("decoding stopped", result);
            }
            break;
        }
        if (got <= 0) break;
    }
    if (frame_decoder != nullptr) frame_decoder->set_frame_listener(nullptr);
    if (verdict.error.empty() && verdict.blocks < verdict.total_blocks && verdict.damaged_frames.empty()) {
        verdict.error = "the stream ended early";
    }
    return verdict;
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string frame_list(const std::vector<int32_t>& frames, const char* separator) {
    std::string out;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i > 0) out += separator;
        out += std::to_string(frames[i]);
    }
    return out;
}

void print_text(const Verdict& v) {
    if (!v.opened) {
        std::printf("%s: ERROR %s\n", v.file.c_str(), v.error.c_str());
        return;
    }
    if (v.ok()) {
        std::printf("%s: OK %" PRId64 " blocks\n", v.file.c_str(), v.blocks);
        return;
    }
    std::string line = v.file + ": ";
    if (!v.damaged_frames.empty()) {
        line += "DAMAGED " + std::to_string(v.damaged_frames.size()) + " of " + std::to_string(v.frames) +
                " frames: " + frame_list(v.damaged_frames, ", ");
    } else {
        line += "ERROR " + v.error;
    }
    if (v.blocks != v.total_blocks) {
        line += " (" + std::to_string(v.blocks) + " of " + std::to_string(v.total_blocks) + " blocks)";
    }
    std::printf("%s\n", line.c_str());
}

void print_json(const Verdict& v) {
    std::printf("{\"file\": %s, \"ok\": %s, \"blocks\": %" PRId64 ", \"total_blocks\": %" PRId64
                ", \"frames\": %" PRId64 ", \"damaged_frames\": [%s], \"error\": %s}\n",
                json_string(v.file).c_str(), v.ok() ? "true" : "false", v.blocks, v.total_blocks, v.frames,
                frame_list(v.damaged_frames, ", ").c_str(), v.error.empty() ? "null" : json_string(v.error).c_str());
}

int run_verify(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    bool json = false;
    for (const std::string& argument : arguments) {
        if (argument == "--json") {
            json = true;
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: noxa-ape %s\n", kUsage);
        return 2;
    }
    int ok = 0;
    int damaged = 0;
    int failed = 0;
    for (const std::string& file : files) {
        const Verdict verdict = verify_file(file);
        if (json) {
            print_json(verdict);
        } else {
            print_text(verdict);
        }
        std::fflush(stdout);
        if (verdict.ok()) {
            ++ok;
        } else if (!verdict.damaged_frames.empty()) {
            ++damaged;
        } else {
            ++failed;
        }
    }
    if (!json) std::printf("%zu files: %d OK, %d damaged, %d failed\n", files.size(), ok, damaged, failed);
    return ok == static_cast<int>(files.size()) ? 0 : 1;
}

const CommandRegistration registration("verify", kUsage, run_verify);

}  // namespace
}  // namespace noxa_tool
