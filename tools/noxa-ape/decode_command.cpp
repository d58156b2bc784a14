// noxa-ape decode FILE... [-o OUT | -o DIR | -o -] [--force] [--raw]
// [--skip T] [--until T] [-j N] [--quiet] [--host [--float] [--lib-dir DIR]]:
// gives back the WAV file each FILE was made from, byte for byte, or a
// range of its blocks, or its raw PCM. --host decodes through the host and
// the add-on instead, as an application does.
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "block_export.h"
#include "block_position.h"
#include "command.h"
#include "console.h"
#include "frame_list.h"
#include "host_decode.h"
#include "input_file.h"
#include "library_dir.h"
#include "output_plan.h"
#include "progress_line.h"

namespace noxa_tool {
namespace {

// Parses the decode command line, plans an output for each input, then decodes the inputs in order
// and turns the outcome into an exit status. run_decode drives the steps: parse fills an Options,
// plan_targets fills a list of targets that runs parallel to the inputs, and the loop hands input
// i with target i to decode_one or, under --host, to a HostDecoder loaded beforehand. decode_one
// opens the file, resolves the range against its length and exports the blocks, and report words
// the result. A failing input does not stop the ones behind it.
constexpr const char* kUsage =
    "decode FILE... [-o OUT | -o DIR | -o -] [--force] [--raw] [--skip T] [--until T] [-j N] [--quiet] "
    "[--host [--float] [--lib-dir DIR]]";
constexpr const char* kDetails =
    "  Gives back the WAV file each FILE was made from, byte for byte: the WAV header its encoder\n"
    "  stored, the PCM at its own width (8, 16, 24 or 32 bits), then the bytes that followed the\n"
    "  audio. Every frame is checked against its CRC; a damaged frame is written as silence, named\n"
    "  on standard error, and makes the exit status 1. A file that stores no header gets a new\n"
    "  one; so does a file whose stored header cannot describe its audio (a line says so). A new\n"
    "  header is RF64 when the data passes 4 GiB.\n"
    "  FILE          a file, or - for standard input (a pipe is fine: it is kept in a temporary\n"
    "                file in TMPDIR, or /tmp, while it is decoded)\n"
    "  -o OUT        the output file (one FILE; default: FILE with its extension replaced by .wav,\n"
    "                or .raw; with FILE -, standard output)\n"
    "  -o DIR        a folder (created when missing; needed for several FILEs, optional for one\n"
    "                when DIR exists or ends with /): each output takes its default name there\n"
    "  -o -          write to standard output\n"
    "  --force       replace existing files of the default name (a file named by -o is replaced\n"
    "                anyway); the input itself is never replaced\n"
    "  --raw         the PCM alone, as stored: little-endian, 8-bit unsigned, wider signed\n"
    "  --skip T      begin at T (--start BLOCK is the same as --skip BLOCK)\n"
    "  --until T     end before T; +T counts from the skip point, -T back from the end\n"
    "                T is a block number, or a time [[hh:]mm:]ss[.fraction] (anything with ':'\n"
    "                or '.'), rounded down to a block. A range gets a new header; one past the\n"
    "                end, or an empty one, is a usage error (exit status 2)\n"
    "  -j N          N threads decoding frames (default: the number of processors); the output is\n"
    "                the same for every N\n"
    "  --quiet       no progress on standard error\n"
    "  --host        decode through the host library and the add-on, as an application does, in\n"
    "                the host's sample format (24-bit files come out as 16-bit); FILE by name only\n"
    "  --float       (with --host, which it implies) 32-bit float samples\n"
    "  --lib-dir DIR (with --host) where libnoxa.so and libnoxa_ape.so are (default:\n"
    "                NOXA_APE_LIB_DIR, or the lib folder beside the tool's own folder)\n"
    "  A file that begins with an ID3v2 tag is read behind the tag. When any FILE fails, the\n"
    "  others are still written and the exit status is 1.\n";

struct Options {
    std::vector<std::string> inputs;
    std::string output;  // empty: the default names
    bool force = false;
    bool quiet = false;
    bool raw = false;
    bool host = false;
    bool float_samples = false;
    // Unset until the option is given; parse_range_value relies on that to refuse a second value.
    std::optional<Position> skip;
    std::optional<Position> until;
    std::string lib_dir;
    unsigned jobs = 0;  // 0: the number of processors
};

// Names that take the next argument as their value. A name added here also needs a branch in
// parse_option: one without it falls through to parse_range_value and is read as the skip point.
bool takes_value(const std::string& option) {
    return option == "-o" || option == "--skip" || option == "--start" || option == "--until" ||
           option == "--lib-dir" || option == "-j" || option == "--jobs";
}

// Reads a --skip, --start or --until value into its slot. The slot is written only on success, and
// a filled one is refused, not overwritten. As --skip and --start share a slot, "--skip 10 --start
// 20" fails on the second option. The flag given to parse_position is true for --until alone, the
// option whose help allows +T and -T.
bool parse_range_value(const std::string& option, const std::string& value, std::optional<Position>& position) {
    Position parsed;
    // --start has always taken a block number alone.
    const bool ok = parse_position(value, option == "--until", &parsed) && (option != "--start" || !parsed.is_time);
    if (!ok) {
        print_err("noxa-ape decode: " + option + " '" + value + "' is not a " +
                  (option == "--start" ? "block number" : "block number or a time [[hh:]mm:]ss[.fraction]") + "\n");
        return false;
    }
    if (position) {
        print_err("noxa-ape decode: the range's start is given twice\n");
        return false;
    }
    position = parsed;
    return true;
}

// Handles the option at arguments[i]. When its value is the next argument, i is moved onto that
// value, so the caller's walk does not take the value for an input or an option.
bool parse_option(const std::vector<std::string>& arguments, size_t& i, Options& options) {
    const std::string& argument = arguments[i];
    if (argument == "--force" || argument == "-f") {
        options.force = true;
    } else if (argument == "--quiet" || argument == "-q") {
        options.quiet = true;
    } else if (argument == "--raw") {
        options.raw = true;
    } else if (argument == "--host") {
        options.host = true;
    } else if (argument == "--float") {
        options.float_samples = true;
        // float_samples is handed on only in the host's options, so without this the flag would
        // have no effect.
        options.host = true;
    } else if (argument.compare(0, 2, "-j") == 0 && argument.size() > 2 && argument != "--jobs") {
        // The joined form: "-j8" leaves "8" here. A bare "-j" has only two characters and goes on
        // to the branch that reads the next argument.
        if (!parse_jobs(argument.substr(2), options.jobs)) {
            print_err("noxa-ape decode: -j takes a count from 1 to 4096\n");
            return false;
        }
    } else if (!takes_value(argument)) {
        print_err("noxa-ape decode: unknown option '" + argument + "'\n");
        return false;
    } else if (i + 1 == arguments.size()) {
        print_err("noxa-ape decode: " + argument + " needs a value\n");
        return false;
    } else {
        // The branch above has made sure that a next argument exists. argument is bound to the
        // option's own element, so moving i does not change which option the tests below see.
        const std::string& value = arguments[++i];
        if (argument == "-o") {
            options.output = value;
            // An empty output stands for the default names, so an explicit empty value has to fail
            // here or it would pass as if -o had not been given.
            return !value.empty();
        }
        if (argument == "--lib-dir") {
            options.lib_dir = value;
            return true;
        }
        if (argument == "-j" || argument == "--jobs") {
            if (parse_jobs(value, options.jobs)) return true;
            print_err("noxa-ape decode: -j takes a count from 1 to 4096\n");
            return false;
        }
        return parse_range_value(argument, value, argument == "--until" ? options.until : options.skip);
    }
    return true;
}

bool parse(const std::vector<std::string>& arguments, Options& options) {
    const auto take = [&options](const std::vector<std::string>& all, size_t& i) {
        return parse_option(all, i, options);
    };
    // The walk must come first, since it fills inputs. After a success there is at least one
    // input.
    return walk_arguments(arguments, options.inputs, take) && !options.inputs.empty();
}

// Where every input goes; false (with a message) for a plan that cannot
// work, which is a usage error.
bool plan_targets(const Options& options, std::vector<OutputTarget>& targets, bool& folder_failed) {
    // Looks at the whole list before anything is planned, so one "-" among several names refuses
    // the command. folder_failed stays false on this path, which makes run_decode answer with a
    // usage error.
    for (const std::string& input : options.inputs) {
        if (input == "-" && options.host) {
            print_err("noxa-ape decode: --host opens files by name; it cannot read standard input\n");
            return false;
        }
    }
    OutputPlan plan;
    plan.command = "decode";
    plan.extension = options.raw ? ".raw" : ".wav";
    plan.output = options.output;
    plan.force = options.force;
    return plan_outputs(plan, options.inputs, targets, &folder_failed);
}

// Prints what an export found and gives 0 or 1. The notice comes first, even when nothing was
// written. The status follows result.ok(), not result.written, so an output can exist and the
// status still be 1.
int report(const std::string& input, const ExportResult& result) {
    const std::string prefix = "noxa-ape: " + input + ": ";
    if (!result.notice.empty()) print_err(prefix + result.notice + "\n");
    if (!result.written) {
        // --force helps only when an existing file was in the way, so other errors get no hint.
        const char* hint = result.exists ? "; give --force to replace it, or -o to choose another name" : "";
        print_err(prefix + result.error + hint + "\n");
        return 1;
    }
    if (!result.damaged_frames.empty()) print_err(prefix + silenced_frames_message(result.damaged_frames) + "\n");
    if (!result.incomplete.empty()) print_err(prefix + result.incomplete + "\n");
    return result.ok() ? 0 : 1;
}

int decode_one(const Options& options, const std::string& input, const OutputTarget& target) {
    const OpenedInput opened = open_input(input);
    const std::string label = input == "-" ? "standard input" : input;
    if (!opened.file) {
        print_err("noxa-ape: " + label + ": " + opened.error + "\n");
        return 1;
    }
    std::string error;
    const std::unique_ptr<OpenedFile> file = OpenedFile::open(opened.file, &error);
    if (!file) {
        print_err("noxa-ape: " + label + ": " + error + "\n");
        return 1;
    }
    // The range can be resolved only now: a time needs the file's sample rate, and a -T value its
    // length. At 44100 Hz, "--skip 1.5" stands for block 66150.
    const ResolvedRange range = resolve_range(options.skip, options.until, file->total_blocks(),
                                              static_cast<uint32_t>(file->sample_rate()));
    if (!range.error.empty()) {
        print_err("noxa-ape: " + label + ": " + range.error + "\n");
        // Not 1 as for the failures above: the help counts a range that does not fit as a usage
        // error.
        return kUsageStatus;
    }
    ExportRequest request{range.first, range.end, options.raw ? OutputForm::kRaw : OutputForm::kRestored};
    request.workers = static_cast<int32_t>(options.jobs != 0 ? options.jobs : default_jobs());
    // Progress is drawn only when standard error is a terminal, so a log file or pipe receives the
    // messages alone.
    ProgressLine progress(label, !options.quiet && isatty(STDERR_FILENO) == 1);
    const auto show = [&](int64_t done, int64_t total) {
        progress.update(static_cast<uint64_t>(done), static_cast<uint64_t>(total));
    };
    // The replace flag matters only for a named file; the stream variant takes stdout and a name
    // for its messages instead. Both report progress through the same callback.
    const ExportResult result = target.to_stdout ? write_blocks(*file, request, stdout, target.name(), show)
                                                 : export_blocks(*file, request, target.path, target.replace, show);
    // Has to come before report, whose messages would otherwise run into the progress line.
    progress.clear();
    return report(label, result);
}

int run_decode(const std::vector<std::string>& arguments) {
    Options options;
    if (!parse(arguments, options)) return usage_error(kUsage);
    std::vector<OutputTarget> targets;
    bool folder_failed = false;
    // A folder that could not be had is a failure at run time and gives 1; other failed plans are
    // mistakes on the command line.
    if (!plan_targets(options, targets, folder_failed)) return folder_failed ? 1 : usage_error(kUsage);

    HostDecoder host;
    // Loaded once for all inputs and only under --host, so plain decoding never asks for the
    // library folder. A failed load ends the command before the first input.
    if (options.host && !host.load(library_dir(options.lib_dir))) return 1;
    // Filled by position, so the order here must follow the declaration in host_decode.h; float
    // and raw are both bool, and swapping them would still compile.
    HostDecodeOptions host_options{options.float_samples, options.raw, options.quiet, options.skip, options.until};
    // Keeps the highest status so far: results of 0, 2 and 1 give 2.
    int status = 0;
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        const int one = options.host ? host.decode(options.inputs[i], targets[i], host_options)
                                     : decode_one(options, options.inputs[i], targets[i]);
        // A range that fits no file is the worst: the command line was wrong.
        status = std::max(status, one);
    }
    return status;
}

// Nothing in this source calls run_decode; this object's constructor receives it, with the name
// and help texts, while the program sets up its globals.
const CommandRegistration registration("decode", kUsage, kDetails, run_decode);

}  // namespace
}  // namespace noxa_tool
