// noxa-ape tag FILE... [--set KEY=VALUE] [--set-file KEY=PATH] [--remove KEY]
// [--cue SHEET] [--list] [--json] [--force] [-j N]: lists or changes the APE
// tag of each file through the public library. A file is only changed once
// its audio verifies, and then by writing it anew beside itself and renaming,
// so its audio bytes are never written in place.
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "container/file_source.h"
#include "cue_sheet.h"
#include "input_file.h"
#include "json_text.h"
#include "noxa_ape/noxa_ape_file.h"
#include "tag_listing.h"
#include "tags/ape_tag_reader.h"
#include "tags/id3v1_tag.h"
#include "utf8_text.h"

namespace noxa_tool {
namespace {

// Parses the arguments once into an Options value, then takes the files one after another, with
// the same list of changes for each. change_file opens a reader, checks the audio, edits a copy of
// the tags in memory through apply, and writes only when no change has failed. list_file opens the
// path afresh, so after a change it shows what is on disk rather than the edited copy. A failure
// is printed and returned as status 1, which marks the run as failed but does not stop the files
// that follow.
constexpr const char* kUsage =
    "tag FILE... [--set KEY=VALUE] [--set-file KEY=PATH] [--remove KEY] [--cue SHEET] [--list] [--json] "
    "[--force] [-j N]";
constexpr const char* kDetails =
    "  Lists the APE tag of each FILE, or changes it. The changes are made in the order given;\n"
    "  keys match in any case. A file is changed only when its audio verifies (every frame and\n"
    "  the stored MD5), and then written anew beside itself and renamed into place, so that its\n"
    "  audio bytes are never rewritten and an interruption leaves the old file or the new one.\n"
    "  An ID3v2 tag in front and an ID3v1 tag behind are kept.\n"
    "  --set KEY=VALUE     a text item\n"
    "  --set-file KEY=PATH an item holding the file's bytes: text when they are UTF-8, else binary\n"
    "  --remove KEY        removes the item\n"
    "  --cue SHEET         stores the cue sheet (read as UTF-8 or Windows-1252) as the item Cuesheet\n"
    "  --list              lists the tags after the changes (the default without changes)\n"
    "  --json              lists them as one JSON object per file\n"
    "  --force             changes the tag even when the audio does not verify\n"
    "  -j N                threads verifying each file (default: the number of processors)\n";

// Tag values come from memory: the tag as a whole is bounded at 16 MiB.
constexpr int64_t kMaxValueBytes = 16 << 20;

// One edit from the command line, kept in the order given because order matters: a remove followed
// by a set of the same key leaves the new value, the reverse leaves nothing. A cue change has the
// fixed key Cuesheet, and a remove has an empty value.
struct Change {
    enum class Kind { set, set_file, remove, cue } kind;
    std::string key;
    std::string value;  // the text, or the path of the file
};

struct Options {
    std::vector<std::string> files;
    std::vector<Change> changes;
    bool list = false;
    bool json = false;
    bool force = false;
    // 0 means no -j was given; change_file then asks default_jobs().
    unsigned jobs = 0;
};

// Splits at the first equals sign, so a value may contain more of them: "Comment=a=b" gives the
// key "Comment" and the value "a=b". "Title=" is accepted with an empty value, while "=x" and "x"
// are refused because they name no key.
bool split_pair(const std::string& text, Change& change) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    change.key = text.substr(0, equals);
    change.value = text.substr(equals + 1);
    return true;
}

bool parse(const std::vector<std::string>& arguments, Options& options) {
    bool options_ended = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An option that needs a value but comes last fails this test, falls past its own branch
        // and ends in the error at the bottom.
        const bool has_value = i + 1 < arguments.size();
        Change change{};
        // A lone "-" counts as a file here, so that run_tag can refuse it with a message of its
        // own. After "--" everything is a file, even a name that begins with a dash.
        if (options_ended || argument.empty() || argument[0] != '-' || argument == "-") {
            options.files.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--list") {
            options.list = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--force" || argument == "-f") {
            options.force = true;
        } else if ((argument == "--set" || argument == "--set-file") && has_value) {
            change.kind = argument == "--set" ? Change::Kind::set : Change::Kind::set_file;
            // The increment consumes the value, yet argument still refers to the option itself, so
            // the message below names the right one.
            if (!split_pair(arguments[++i], change)) {
                print_err("noxa-ape tag: " + argument + " takes KEY=" + (argument == "--set" ? "VALUE" : "PATH") +
                          "\n");
                return false;
            }
            options.changes.push_back(change);
        } else if (argument == "--remove" && has_value) {
            options.changes.push_back(Change{Change::Kind::remove, arguments[++i], {}});
        } else if (argument == "--cue" && has_value) {
            options.changes.push_back(Change{Change::Kind::cue, "Cuesheet", arguments[++i]});
        } else if ((argument == "-j" || argument == "--jobs") && has_value) {
            if (!parse_jobs(arguments[++i], options.jobs)) return false;
        } else {
            print_err("noxa-ape tag: unknown option or missing value '" + argument + "'\n");
            return false;
        }
    }
    return !options.files.empty();
}

struct ReaderDeleter {
    void operator()(noxa_ape_reader* reader) const { noxa_ape_reader_destroy(reader); }
};
struct TagsDeleter {
    void operator()(noxa_ape_tags* tags) const { noxa_ape_tags_destroy(tags); }
};

// Returns 1 so that a caller can print the message and leave with the failing status in one
// statement.
int fail(const std::string& path, const std::string& message) {
    print_err("noxa-ape: " + path + ": " + message + "\n");
    return 1;
}

// Applies one change; empty on success, else why not.
std::string apply(noxa_ape_tags* tags, const Change& change) {
    int code = NOXA_APE_OK;
    std::string bytes;
    std::string error;
    switch (change.kind) {
        case Change::Kind::set:
            code = noxa_ape_tags_set(tags, change.key.c_str(), NOXA_APE_ITEM_TEXT, change.value.data(),
                                     static_cast<uint32_t>(change.value.size()));
            break;
        case Change::Kind::remove:
            code = noxa_ape_tags_remove(tags, change.key.c_str());
            if (code == NOXA_APE_ERROR_NOT_FOUND) code = NOXA_APE_OK;  // nothing to remove is no failure
            break;
        case Change::Kind::set_file:
        case Change::Kind::cue:
            // The path is read when the change is applied, so with three FILE arguments the same
            // value file is read three times.
            if (!read_whole_input(change.value, kMaxValueBytes, "a tag value", bytes, error)) {
                return change.value + ": " + error;
            }
            if (change.kind == Change::Kind::cue) {
                // The parse serves only as a check: a sheet with an error is refused, and
                // otherwise the whole text is stored, converted by the next step, not the parsed
                // form.
                const CueSheetParse sheet = parse_cue_sheet(bytes);
                if (!sheet.error.empty()) return change.value + ": " + sheet.error;
                bytes = utf8_or_windows1252(bytes);
            }
            code = noxa_ape_tags_set(tags, change.key.c_str(), NOXA_APE_ITEM_TEXT, bytes.data(),
                                     static_cast<uint32_t>(bytes.size()));
            // Text is tried first, and the library's refusal of the value is what selects binary.
            // A cue sheet gets no second try, so it is stored as text or reported as an error.
            if (code == NOXA_APE_ERROR_TAG_VALUE && change.kind == Change::Kind::set_file) {
                code = noxa_ape_tags_set(tags, change.key.c_str(), NOXA_APE_ITEM_BINARY, bytes.data(),
                                         static_cast<uint32_t>(bytes.size()));
            }
            break;
    }
    if (code == NOXA_APE_OK) return {};
    return "cannot set " + change.key + ": " + noxa_ape_error_text(code);
}

// Verifies the file's audio and writes its changed tag; 0, or 1 with a
// message.
int change_file(const std::string& path, const Options& options) {
    noxa_ape_reader* opened = nullptr;
    const int code = noxa_ape_reader_open_path(path.c_str(), &opened);
    if (code != NOXA_APE_OK) return fail(path, noxa_ape_error_text(code));
    std::unique_ptr<noxa_ape_reader, ReaderDeleter> reader(opened);
    // Tested ahead of the force option, so --force does not override it: a damaged tag gives no
    // reliable set of items to edit and write back.
    if (noxa_ape_reader_tag_state(reader.get()) == NOXA_APE_TAG_DAMAGED) {
        return fail(path, "its APE tag is damaged; not changed");
    }
    if (!options.force) {
        noxa_ape_verify_result result{};
        const int threads = static_cast<int>(options.jobs != 0 ? options.jobs : default_jobs());
        const int verified = noxa_ape_reader_verify(reader.get(), threads, &result);
        if (verified != NOXA_APE_OK) {
            std::string why = noxa_ape_error_text(verified);
            if (verified == NOXA_APE_DAMAGED) {
                // Damage with a frame count of zero means that no single frame was found bad,
                // which leaves the digest as the reason.
                why = result.damaged_frame_count > 0 ? std::to_string(result.damaged_frame_count) + " damaged frames"
                                                     : "its MD5 does not match";
            }
            return fail(path, "its audio does not verify (" + why + "); not changed (--force changes it anyway)");
        }
    }
    // The edits need a copy that belongs to this function, since the reader is closed before the
    // write and the tags must outlive it.
    std::unique_ptr<noxa_ape_tags, TagsDeleter> tags(noxa_ape_tags_copy(noxa_ape_reader_tags(reader.get())));
    if (!tags) return fail(path, "out of memory");
    for (const Change& change : options.changes) {
        const std::string problem = apply(tags.get(), change);
        // Leaving at the first problem makes the changes all or nothing: if the third of four
        // fails, the first two exist only in the copy, which is dropped.
        if (!problem.empty()) return fail(path, problem + "; not changed");
    }
    // Closes the input before the same path is replaced; from here on only the copied tags are
    // used.
    reader.reset();
    const int written = noxa_ape_tags_write_to_file(tags.get(), path.c_str());
    if (written != NOXA_APE_OK) return fail(path, noxa_ape_error_text(written));
    return 0;
}

int list_file(const std::string& path, bool json) {
    std::unique_ptr<noxa_ape::FileSource> source = noxa_ape::FileSource::open(path);
    if (!source) return fail(path, "cannot be opened");
    const noxa_ape::ApeTag ape = noxa_ape::read_ape_tag(source.get());
    const noxa_ape::Id3v1Tag id3v1 = noxa_ape::read_id3v1_tag(source.get());
    if (json) {
        // tag_json_members begins with a comma of its own, so it has to follow the file member
        // directly.
        print_out("{\"file\": " + json_string(path) + tag_json_members(ape, id3v1) + "}\n");
    } else {
        const std::string lines = tag_lines(ape, id3v1);
        print_out(path + ":\n" + (lines.empty() ? "  no tags\n" : lines));
    }
    return 0;
}

int run_tag(const std::vector<std::string>& arguments) {
    Options options;
    if (!parse(arguments, options)) return usage_error(kUsage);
    int status = 0;
    for (const std::string& path : options.files) {
        if (path == "-") {
            // Sets the status and moves on, so the remaining files are still handled.
            status = fail(path, "tags are written into a file; standard input cannot be tagged");
            continue;
        }
        int file_status = options.changes.empty() ? 0 : change_file(path, options);
        // Listing is the default only without changes; with them it needs --list or --json. It is
        // skipped after a failed change, so a successful change without either option prints
        // nothing here.
        if (file_status == 0 && (options.changes.empty() || options.list || options.json)) {
            file_status = list_file(path, options.json);
        }
        // Only ever raised to 1, so a later success cannot hide an earlier failure.
        if (file_status != 0) status = 1;
    }
    return status;
}

// Constructing this object at namespace scope is what ties the name "tag" to run_tag; nothing else
// here calls that function.
const CommandRegistration registration("tag", kUsage, kDetails, run_tag);

}  // namespace
}  // namespace noxa_tool
