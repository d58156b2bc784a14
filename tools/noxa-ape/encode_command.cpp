// noxa-ape encode FILE... [-o OUT | -o DIR] [--level L] [-j N] [--force]
// [--verify] [--quiet] [--raw --rate R --channels C --bits B]
// [--tag KEY=VALUE]... [--tag-file KEY=PATH]... [--cue SHEET]:
// writes a file of this format for each FILE, from which decode gives the
// input back.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "encode/encode_job.h"
#include "encode/tag_trailer.h"
#include "input/encode_input.h"
#include "output_plan.h"
#include "progress_line.h"
#include "tags/ape_tag_builder.h"

namespace noxa_tool {
namespace {

// Parses the encode command line and encodes each input into an output of its own, one after
// another. Values are checked singly as they are read, by parse_option and parse_value; parse then
// checks that --raw and the shape options fit together, once all of them are known. run_encode
// plans the outputs and reads the tag edits before the first input is opened, and the same edits
// serve every input. encode_one opens an input, builds the trailer from its layout and those
// edits, and runs the job. A failed input leaves the others to run and makes the status 1.
constexpr const char* kUsage =
    "encode FILE... [-o OUT | -o DIR] [--level L] [-j N] [--force] [--verify] [--quiet] "
    "[--raw --rate R --channels C --bits B] [--tag KEY=VALUE]... [--tag-file KEY=PATH]... [--cue SHEET]";
constexpr const char* kDetails =
    "  Writes a file of version 3990 for each FILE, from which decode gives FILE back: a WAV file\n"
    "  byte for byte (every chunk before and behind its audio is stored; a data chunk that is not\n"
    "  a whole number of blocks keeps its odd bytes behind the audio), the PCM of the others.\n"
    "  FILE is a WAV file (RIFF or RF64, 8, 16 or 24-bit integer PCM, mono or stereo, plain or\n"
    "  extensible), a FLAC file (its comments and front cover become tag items; the WAV chunks\n"
    "  that flac --keep-foreign-metadata kept are stored), or a file of this format of any\n"
    "  version (encoded again; its stored header, the bytes behind its audio and its tags are\n"
    "  carried over as they are; a damaged one is refused), or - for standard input. A WAV\n"
    "  stream whose sizes say \"unknown\" is read to its end, and its header stored with the sizes\n"
    "  filled in. The output goes to a temporary file beside it and takes its name only when\n"
    "  complete; on any failure nothing is left behind.\n"
    "  -o OUT        the output file (one FILE; default: FILE with its extension replaced by .ape)\n"
    "  -o DIR        a folder (created when missing; needed for several FILEs, optional for one\n"
    "                when DIR exists or ends with /): each output takes its default name there\n"
    "  --level L     1000 to 5000, or fast, normal, high, extra-high, insane (default 2000)\n"
    "  -j N          N threads encoding frames (default: the number of processors); the file is\n"
    "                the same for every N\n"
    "  --force       replace existing files; the input itself is never replaced\n"
    "  --verify      before the file takes its name, decode it again (every frame's check and\n"
    "                its MD5) and compare it with the input; a difference fails the FILE\n"
    "  --quiet       no progress on standard error\n"
    "  --raw         FILE is raw PCM as decode --raw writes it (little-endian, 8-bit unsigned,\n"
    "                wider signed), of --rate R Hz, --channels C (1 or 2), --bits B (8, 16, 24);\n"
    "                from a pipe it streams through, and its file is laid out for a pipe's length\n"
    "  --tag KEY=VALUE      a text item (UTF-8); again for the same KEY adds to its list; an\n"
    "                       empty VALUE removes the input's item of that KEY\n"
    "  --tag-file KEY=PATH  a binary item holding the file (for a \"Cover Art (...)\" KEY, its\n"
    "                       name and bytes, as cover items are laid out)\n"
    "  --cue SHEET   the cue sheet SHEET as the item Cuesheet, which cue and split read\n"
    "  Tags go in an APEv2 tag behind the audio; given tags replace the input's items of the same\n"
    "  key. When any FILE fails, the others are still written and the exit status is 1.\n";

struct NameAndLevel {
    const char* name;
    int32_t level;
};

// The only levels there are: parse_level takes either column, so "high" and "3000" both give 3000,
// while 2500 is refused though it lies in the range.
constexpr NameAndLevel kLevels[] = {
    {"fast", 1000}, {"normal", 2000}, {"high", 3000}, {"extra-high", 4000}, {"insane", 5000},
};

struct Options {
    std::vector<std::string> inputs;
    std::string output;
    int32_t level = 2000;
    unsigned jobs = 0;  // 0: the number of processors
    bool force = false;
    bool verify = false;
    bool quiet = false;
    bool raw = false;
    // parse reads a zero field as not given. parse_count refuses zero, so a given value cannot be
    // mistaken for a missing one.
    RawShape shape;
    TagOptions tags;
};

// Compares text, not numbers, so "02000" is no match for 2000. On failure *level is left as it
// was.
bool parse_level(const std::string& text, int32_t* level) {
    const auto* named = std::find_if(std::begin(kLevels), std::end(kLevels), [&](const NameAndLevel& known) {
        return text == known.name || text == std::to_string(known.level);
    });
    if (named == std::end(kLevels)) return false;
    *level = named->level;
    return true;
}

// Accepts a whole decimal number above zero. strtoll stops at the first character it cannot use,
// so "44100Hz" leaves end at "H" and is refused; an empty text and "0" fail as well. *value is
// written only on success.
bool parse_count(const std::string& text, int64_t* value) {
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || parsed <= 0) return false;
    *value = parsed;
    return true;
}

// Names that take the next argument as their value. Each needs its own branch in parse_value,
// because a name that matches none there is treated as a tag option and stored with the tag files.
bool takes_value(const std::string& option) {
    return option == "-o" || option == "--level" || option == "-j" || option == "--jobs" || option == "--rate" ||
           option == "--channels" || option == "--bits" || option == "--tag" || option == "--tag-file" ||
           option == "--cue";
}

// Always returns false, so a caller can write "check || usage_problem(text)": the message is
// printed only when the check failed, and the result is that of the check.
bool usage_problem(const std::string& text) {
    print_err("noxa-ape encode: " + text + "\n");
    return false;
}

// A tag option's KEY=VALUE, checked as far as the command line goes.
bool check_tag_option(const std::string& option, const std::string& value) {
    // The first '=' ends the key, so "Title=a=b" has the key "Title" and the value "a=b". Only the
    // key is judged here; the path of a --tag-file is not opened at this point.
    const size_t equals = value.find('=');
    if (equals == std::string::npos) return usage_problem(option + " takes KEY=VALUE, not '" + value + "'");
    const std::string problem = noxa_ape::ape_tag_key_error(value.substr(0, equals));
    return problem.empty() || usage_problem(option + ": " + problem);
}

// Stores the value of one option that takes_value has let through. The branches return as soon as
// the name matches, which leaves --tag and --tag-file for the end.
bool parse_value(const std::string& option, const std::string& value, Options& options) {
    if (option == "-o") {
        options.output = value;
        // An empty output means the default name, so an empty value given by hand must not get
        // through.
        return !value.empty();
    }
    if (option == "--level") {
        return parse_level(value, &options.level) ||
               usage_problem("--level takes 1000 to 5000, or fast, normal, high, extra-high, insane");
    }
    if (option == "-j" || option == "--jobs") {
        return parse_jobs(value, options.jobs) || usage_problem("-j takes a count from 1 to 4096");
    }
    if (option == "--rate" || option == "--channels" || option == "--bits") {
        // Picks the field so that the three options share one check. That check asks only for a
        // positive count: "--channels 7" passes here.
        int64_t* field = option == "--rate"       ? &options.shape.sample_rate
                         : option == "--channels" ? &options.shape.channels
                                                  : &options.shape.bits_per_sample;
        return parse_count(value, field) || usage_problem(option + " takes a positive count, not '" + value + "'");
    }
    if (option == "--cue") {
        options.tags.cue_sheet = value;
        return !value.empty();
    }
    // The text is kept whole, key and value together, and appended, so repeated options stay in
    // the order given until read_tag_edits takes them.
    if (!check_tag_option(option, value)) return false;
    (option == "--tag" ? options.tags.texts : options.tags.files).push_back(value);
    return true;
}

// Handles the option at arguments[i], and moves i onto the next argument when that is its value,
// so the walk goes on behind it.
bool parse_option(const std::vector<std::string>& arguments, size_t& i, Options& options) {
    const std::string& argument = arguments[i];
    if (argument == "--force" || argument == "-f") {
        options.force = true;
    } else if (argument == "--quiet" || argument == "-q") {
        options.quiet = true;
    } else if (argument == "--verify") {
        options.verify = true;
    } else if (argument == "--raw") {
        options.raw = true;
    } else if (argument.compare(0, 2, "-j") == 0 && argument.size() > 2 && argument != "--jobs") {
        // The joined form: "-j4" leaves "4". A bare "-j" is too short for this branch and takes
        // the next argument through parse_value.
        return parse_jobs(argument.substr(2), options.jobs) || usage_problem("-j takes a count from 1 to 4096");
    } else if (!takes_value(argument)) {
        return usage_problem("unknown option '" + argument + "'");
    } else if (i + 1 == arguments.size()) {
        return usage_problem(argument + " needs a value");
    } else {
        // argument refers to the option's own element, not to whatever i points at, so the
        // increment in the same call cannot change it. The branch above guarantees that the next
        // element exists.
        return parse_value(argument, arguments[++i], options);
    }
    return true;
}

bool parse(const std::vector<std::string>& arguments, Options& options) {
    const auto take = [&options](const std::vector<std::string>& all, size_t& i) {
        return parse_option(all, i, options);
    };
    if (!walk_arguments(arguments, options.inputs, take)) return false;
    const RawShape& shape = options.shape;
    // Judged after the walk because options come in any order: "--rate 44100" may stand before the
    // "--raw" it belongs to. One field is enough to count as shaped, whereas --raw needs all
    // three.
    const bool shaped = shape.sample_rate != 0 || shape.channels != 0 || shape.bits_per_sample != 0;
    if (options.raw && (shape.sample_rate == 0 || shape.channels == 0 || shape.bits_per_sample == 0)) {
        return usage_problem("--raw needs --rate, --channels and --bits");
    }
    if (!options.raw && shaped) return usage_problem("--rate, --channels and --bits go with --raw");
    return !options.inputs.empty();
}

// Encodes one input and gives 0 or 1. Each failure prints its own line under the input's name, so
// the caller has only the status to collect.
int encode_one(const Options& options, const std::vector<TagEdit>& edits, const std::string& input,
               const OutputTarget& target) {
    const std::string label = input == "-" ? "standard input" : input;
    const std::string prefix = "noxa-ape: " + label + ": ";
    const auto threads = static_cast<int32_t>(options.jobs != 0 ? options.jobs : default_jobs());
    InputRequest request;
    request.raw = options.raw;
    request.shape = options.shape;
    request.workers = threads;
    // Keeps hold of the input and the file that encode_to_file gets below by reference and by
    // plain pointer, so it has to live until that call returns.
    OpenedEncodeInput opened = open_encode_input(input, request);
    if (!opened.input) {
        print_err(prefix + opened.error + "\n");
        return 1;
    }
    const InputLayout& layout = opened.input->layout();
    if (!layout.notice.empty()) print_err(prefix + layout.notice + "\n");
    EncodeJob job;
    job.level = options.level;
    job.threads = threads;
    job.verify = options.verify;
    std::string error;
    std::string notice;
    // Done before the encoding starts, so tags that cannot be built fail the input before its
    // target path is used. The notice is printed only when the trailer was built.
    if (!build_trailer(layout, edits, &job.trailer, &error, &notice)) {
        print_err(prefix + error + "\n");
        return 1;
    }
    if (!notice.empty()) print_err(prefix + notice + "\n");
    ProgressLine progress(label, !options.quiet && isatty(STDERR_FILENO) == 1);
    const auto show = [&](int64_t done, int64_t total) {
        // Reports without a positive total are dropped: zero gives no share to show, and a
        // negative one would become a huge number in the cast to uint64_t.
        if (total > 0) progress.update(static_cast<uint64_t>(done), static_cast<uint64_t>(total));
    };
    const EncodeOutcome outcome = encode_to_file(*opened.input, opened.file.get(), job, target.path, target.replace,
                                                 show);
    // Clears the line before the error below is printed, so the two do not mix.
    progress.clear();
    if (outcome.written) return 0;
    // Only an output that already exists can be helped by --force or another name; other errors
    // stand alone.
    const char* hint = outcome.exists ? "; give --force to replace it, or -o to choose another name" : "";
    print_err(prefix + outcome.error + hint + "\n");
    return 1;
}

int run_encode(const std::vector<std::string>& arguments) {
    Options options;
    if (!parse(arguments, options)) return usage_error(kUsage);
    OutputPlan plan;
    plan.command = "encode";
    plan.extension = ".ape";
    plan.output = options.output;
    plan.force = options.force;
    // Both settings differ from decode, which leaves them at their defaults. The help here offers
    // no "-o -", and it asks for --force before any existing file is replaced, even one named by
    // -o.
    plan.allows_stdout = false;
    plan.named_file_replaced = false;
    std::vector<OutputTarget> targets;
    bool folder_failed = false;
    // A folder that could not be had gives 1; other failed plans count as usage errors.
    if (!plan_outputs(plan, options.inputs, targets, &folder_failed)) return folder_failed ? 1 : usage_error(kUsage);
    std::vector<TagEdit> edits;
    std::string error;
    // Read once for all inputs and ahead of the loop, so a failure here ends the command with 1
    // before anything is encoded.
    if (!read_tag_edits(options.tags, &edits, &error)) {
        print_err("noxa-ape encode: " + error + "\n");
        return 1;
    }
    // encode_one gives 0 or 1, so the maximum is 1 as soon as one input failed, whatever follows
    // it.
    int status = 0;
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        status = std::max(status, encode_one(options, edits, options.inputs[i], targets[i]));
    }
    return status;
}

// Hands run_encode to the command registry under its name; nothing else in this source refers to
// it.
const CommandRegistration registration("encode", kUsage, kDetails, run_encode);

}  // namespace
}  // namespace noxa_tool
