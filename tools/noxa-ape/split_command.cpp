// noxa-ape split FILE [--cue SHEET.cue] [-o DIR] [--force] [--raw] [-j N]
// [--quiet]: cuts an album image into one file per track at its cue sheet's
// indexes. Everything that can be checked is checked before the first track
// is written (the sheet, its fit to the file, the names); a failure while
// writing removes the tracks this run wrote, so that a failed split leaves
// nothing behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "block_export.h"
#include "command.h"
#include "console.h"
#include "container/file_beside.h"
#include "container/positioned_read.h"
#include "container/shared_file.h"
#include "cue_sheet.h"
#include "embedded_cue_sheet.h"
#include "frame_list.h"
#include "input_file.h"
#include "opened_file.h"
#include "progress_line.h"
#include "safe_file_name.h"
#include "track_layout.h"

namespace noxa_tool {
namespace {

constexpr const char* kUsage = "split FILE [--cue SHEET.cue] [-o DIR] [--force] [--raw] [-j N] [--quiet]";
constexpr const char* kDetails =
    "  Writes one WAV file per track of the album image FILE, cut at its cue sheet's indexes:\n"
    "  the sheet in the file's APE tag, or SHEET.cue. A track runs from its INDEX 01 to the\n"
    "  next track's INDEX 01 (a pregap ends the track before it), the last to the end of the\n"
    "  file; audio before the first INDEX 01 becomes track 00. Joined in order, the tracks\n"
    "  are the file's PCM exactly. Names: 'NN - TITLE.wav' from the track's TITLE, or 'NN.wav';\n"
    "  characters that file systems refuse become '_'. The sheet is read as UTF-8, any byte\n"
    "  that is not UTF-8 as Windows-1252.\n"
    "  --cue SHEET.cue  the sheet to use instead of the embedded one (one FILE only)\n"
    "  -o DIR           the folder for the tracks (created when missing; default: FILE's)\n"
    "  --force          replace tracks of the same names\n"
    "  --raw            the PCM alone, as stored ('NN - TITLE.raw')\n"
    "  -j N             N threads decoding frames (default: the number of processors); the\n"
    "                   tracks are the same for every N\n"
    "  --quiet          no progress on standard error\n"
    "  Nothing is written when the sheet does not parse or does not fit the file (an index past\n"
    "  its end, indexes out of order, several FILEs) or a track exists without --force. Each\n"
    "  track is written under a temporary name and renamed when whole; a failure while writing\n"
    "  removes the tracks this run wrote (with --force, the files they replaced are gone too).\n"
    "  Damaged frames are written as silence and named, with exit status 1.\n";

// Room for the track number, the extension and the temporary name that
// each track is written under, within the 255 bytes file systems allow.
constexpr size_t kMaxTitleBytes = 180;

struct Options {
    std::string input;
    std::string sheet;   // empty: the one in the file's tag
    std::string folder;  // empty: the input's
    bool force = false;
    bool raw = false;
    bool quiet = false;
    unsigned jobs = 0;  // threads decoding frames; 0: the number of processors
};

bool parse(const std::vector<std::string>& arguments, Options& options) {
    bool options_ended = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (options_ended || argument.empty() || argument[0] != '-' || argument == "-") {
            if (!options.input.empty()) return false;
            options.input = argument;
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--cue" && has_value) {
            options.sheet = arguments[++i];
            if (options.sheet.empty()) return false;
        } else if (argument == "-o" && has_value) {
            options.folder = arguments[++i];
            if (options.folder.empty()) return false;
        } else if (argument == "--force" || argument == "-f") {
            options.force = true;
        } else if (argument == "--raw") {
            options.raw = true;
        } else if (argument == "--quiet" || argument == "-q") {
            options.quiet = true;
        } else if ((argument == "-j" || argument == "--jobs") && has_value) {
            if (!parse_jobs(arguments[++i], options.jobs)) return false;
        } else if (argument.compare(0, 2, "-j") == 0 && argument.size() > 2) {
            if (!parse_jobs(argument.substr(2), options.jobs)) return false;
        } else {
            const bool takes_value = argument == "--cue" || argument == "-o" || argument == "-j";
            print_err("noxa-ape split: " +
                      (takes_value && !has_value ? argument + " needs a value" : "unknown option '" + argument + "'") +
                      "\n");
            return false;
        }
    }
    return !options.input.empty();
}

int fail(const std::string& about, const std::string& message) {
    print_err("noxa-ape: " + about + ": " + message + "\n");
    return 1;
}

std::string two_digits(int32_t number) { return (number < 10 ? "0" : "") + std::to_string(number); }

std::string track_file_name(const TrackSpan& track, bool raw) {
    const std::string title = safe_file_name(track.title, kMaxTitleBytes);
    return two_digits(track.number) + (title.empty() ? "" : " - " + title) + (raw ? ".raw" : ".wav");
}

struct PlannedTrack {
    TrackSpan span;
    std::string path;
};

// Each track's destination; false (with the message printed) when one
// exists and may not be replaced.
bool plan_tracks(const TrackLayout& layout, const Options& options, const std::string& folder,
                 std::vector<PlannedTrack>& plan) {
    for (const TrackSpan& span : layout.tracks) {
        plan.push_back({span, folder + "/" + track_file_name(span, options.raw)});
        struct stat status {};
        if (!options.force && lstat(plan.back().path.c_str(), &status) == 0) {
            fail(plan.back().path, "exists; give --force to replace it, or -o to choose another folder");
            return false;
        }
    }
    return true;
}

// The folder for the tracks, created when missing; false (with the message
// printed) when it cannot be. created tells whether this run made it.
bool prepare_folder(const std::string& folder, bool& created) {
    struct stat status {};
    created = false;
    if (stat(folder.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return true;
        fail(folder, "is not a folder");
        return false;
    }
    if (mkdir(folder.c_str(), 0777) != 0) {
        fail(folder, std::string("cannot create the folder: ") + std::strerror(errno));
        return false;
    }
    created = true;
    return true;
}

// The sheet's bytes and the name its messages go under; false with the
// message printed.
bool load_sheet(const Options& options, const OpenedInput& input, std::string& bytes, std::string& name) {
    std::string error;
    if (!options.sheet.empty()) {
        name = options.sheet;
        if (read_whole_input(options.sheet, kMaxCueSheetBytes, "a cue sheet", bytes, error)) return true;
        fail(options.sheet, error);
        return false;
    }
    noxa_ape::DescriptorSource source(input.file);
    EmbeddedCueSheet embedded = read_embedded_cue_sheet(&source);
    if (!embedded.found) {
        fail(options.input, embedded.error + "; give one with --cue SHEET.cue");
        return false;
    }
    bytes = std::move(embedded.bytes);
    name = options.input + ": its cue sheet";
    return true;
}

// The damaged frames met in the tracks, for one message at the end.
struct DamageReport {
    std::vector<int32_t> frames;
    std::string tracks;
    size_t track_count = 0;

    void add(const ExportResult& result, int32_t track) {
        for (int32_t frame : result.damaged_frames) {
            if (frames.empty() || frames.back() < frame) frames.push_back(frame);
        }
        if (result.damaged_frames.empty()) return;
        tracks += (tracks.empty() ? "" : ", ") + two_digits(track);
        ++track_count;
    }
    std::string message() const {
        return silenced_frames_message(frames) + " (in track" + (track_count > 1 ? "s " : " ") + tracks + ")";
    }
};

// Writes the planned tracks one after the other; on a failure, removes
// those written already (and the folder when this run made it), so that a
// failed split leaves nothing.
int write_tracks(const OpenedFile& file, const std::vector<PlannedTrack>& plan, const Options& options,
                 const std::string& folder, bool created_folder) {
    ProgressLine progress(options.input, !options.quiet && isatty(STDERR_FILENO) == 1);
    const auto total = static_cast<uint64_t>(file.total_blocks());
    DamageReport damage;
    for (size_t i = 0; i < plan.size(); ++i) {
        ExportRequest request{plan[i].span.first_block, plan[i].span.end_block,
                              options.raw ? OutputForm::kRaw : OutputForm::kWav};
        request.workers = static_cast<int32_t>(options.jobs != 0 ? options.jobs : default_jobs());
        const ExportResult result = export_blocks(
            file, request, plan[i].path, options.force,
            [&](int64_t done, int64_t) { progress.update(static_cast<uint64_t>(request.first + done), total); });
        if (!result.written) {
            progress.clear();
            for (size_t j = 0; j < i; ++j) (void)std::remove(plan[j].path.c_str());
            if (created_folder) (void)rmdir(folder.c_str());
            return fail(options.input, result.error);
        }
        damage.add(result, plan[i].span.number);
    }
    progress.clear();
    for (const PlannedTrack& track : plan) print_out(track.path + "\n");
    return damage.frames.empty() ? 0 : fail(options.input, damage.message());
}

int run_split(const std::vector<std::string>& arguments) {
    Options options;
    if (!parse(arguments, options)) return usage_error(kUsage);

    const OpenedInput input = open_input(options.input);
    if (!input.file) return fail(options.input, input.error);
    std::string error;
    const std::unique_ptr<OpenedFile> file = OpenedFile::open(input.file, &error);
    if (!file) return fail(options.input, error);

    std::string sheet_bytes;
    std::string sheet_name;
    if (!load_sheet(options, input, sheet_bytes, sheet_name)) return 1;
    const CueSheetParse parse = parse_cue_sheet(sheet_bytes);
    if (!parse.error.empty()) return fail(sheet_name, parse.error);
    const TrackLayout layout = lay_out_tracks(parse.sheet, static_cast<uint32_t>(file->sample_rate()),
                                              file->total_blocks());
    if (!layout.error.empty()) return fail(sheet_name, layout.error);

    const std::string folder = !options.folder.empty() ? options.folder
                               : options.input == "-"  ? "."
                                                       : noxa_ape::folder_of(options.input);
    std::vector<PlannedTrack> plan;
    if (!plan_tracks(layout, options, folder, plan)) return 1;
    bool created = false;
    if (!prepare_folder(folder, created)) return 1;
    return write_tracks(*file, plan, options, folder, created);
}

const CommandRegistration registration("split", kUsage, kDetails, run_split);

}  // namespace
}  // namespace noxa_tool
