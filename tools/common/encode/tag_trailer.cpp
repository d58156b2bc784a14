/*
 * Turns the command line's tag options into a list of edits, then applies that list to an input's
 * own items to make the bytes that follow the audio. read_tag_edits runs first and does all the
 * file reading; its list holds at most one edit per key, which set_edit and add_text_edit keep
 * true. build_trailer takes the finished list and reads no files. Failures travel as false with
 * *error filled in, while a dropped tag is only a *notice.
 */
#include "encode/tag_trailer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tag_entries.h"
#include "utf8_text.h"

namespace noxa_tool {
namespace {

constexpr const char* kCueSheetKey = "Cuesheet";

// The whole of a file no larger than a tag can hold; false with *error set.
bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes->clear();
    uint8_t chunk[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t got = read(descriptor, chunk, sizeof chunk);
        // A signal can interrupt read before any byte arrives; that is no failure, so the read is
        // tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = "cannot read " + path + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) break;
        // Checked before the chunk is added, so the buffer never grows past the limit however long
        // the file is. A file of exactly the limit still passes.
        if (bytes->size() + static_cast<size_t>(got) > noxa_ape::kMaxApeTagBuildBytes) {
            *error = path + " is larger than a tag can hold (" + std::to_string(noxa_ape::kMaxApeTagBuildBytes >> 20) +
                     " MiB)";
            ok = false;
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    (void)close(descriptor);
    return ok;
}

// KEY and VALUE of "KEY=VALUE"; false with *error set for a bad key.
bool split_option(const std::string& option, const std::string& text, std::string* key, std::string* value,
                  std::string* error) {
    // The first '=' splits the text, so a value may hold more of them: "Comment=a=b" gives the key
    // "Comment" and the value "a=b".
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        *error = option + " '" + text + "' has no '='";
        return false;
    }
    *key = text.substr(0, equals);
    *value = text.substr(equals + 1);
    const std::string problem = noxa_ape::ape_tag_key_error(*key);
    if (!problem.empty()) *error = option + " '" + text + "': " + problem;
    return problem.empty();
}

// The pointer leads into the vector and is good only until an edit is added.
TagEdit* find_edit(std::vector<TagEdit>& edits, const std::string& key) {
    for (TagEdit& edit : edits) {
        if (same_tag_key(edit.key, key)) return &edit;
    }
    return nullptr;
}

// A replaced edit keeps its place in the list; only a new key goes to the end.
void set_edit(std::vector<TagEdit>& edits, TagEdit edit) {
    TagEdit* existing = find_edit(edits, edit.key);
    if (existing != nullptr) {
        *existing = std::move(edit);
    } else {
        edits.push_back(std::move(edit));
    }
}

// Texts for one key gather in a single item, parted by a zero byte: "Artist=A" then "Artist=B"
// gives the bytes A, 0, B. An empty value drops what was gathered and leaves a removal; a later
// "Artist=C" then finds no value to extend and starts afresh.
void add_text_edit(std::vector<TagEdit>& edits, const std::string& key, const std::string& value) {
    TagEdit* existing = find_edit(edits, key);
    if (value.empty()) {
        set_edit(edits, TagEdit{key, std::nullopt});
    } else if (existing != nullptr && existing->value && existing->value->kind == noxa_ape::ApeItemKind::text) {
        existing->value->value.push_back(0);
        existing->value->value.insert(existing->value->value.end(), value.begin(), value.end());
    } else {
        set_edit(edits, TagEdit{key, noxa_ape::text_entry(key, value)});
    }
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool read_tag_edits(const TagOptions& options, std::vector<TagEdit>* edits, std::string* error) {
    edits->clear();
    std::string key;
    std::string value;
    for (const std::string& text : options.texts) {
        if (!split_option("--tag", text, &key, &value, error)) return false;
        add_text_edit(*edits, key, value);
    }
    // Files are handled after all texts, wherever they stood on the command line, so a file
    // replaces a text edit of the same key instead of extending it.
    for (const std::string& text : options.files) {
        std::vector<uint8_t> bytes;
        if (!split_option("--tag-file", text, &key, &value, error)) return false;
        if (value.empty()) {
            *error = "--tag-file '" + text + "' names no file";
            return false;
        }
        if (!read_whole_file(value, &bytes, error)) return false;
        set_edit(*edits, TagEdit{key, is_cover_art_key(key)
                                          ? cover_art_entry(key, base_name(value), bytes)
                                          : noxa_ape::ApeTagEntry{key, noxa_ape::ApeItemKind::binary, bytes}});
    }
    // The cue sheet comes last and therefore wins over a --tag or --tag-file edit for the same
    // key.
    if (!options.cue_sheet.empty()) {
        std::vector<uint8_t> bytes;
        if (!read_whole_file(options.cue_sheet, &bytes, error)) return false;
        const std::string sheet = utf8_or_windows1252(std::string(bytes.begin(), bytes.end()));
        set_edit(*edits, TagEdit{kCueSheetKey, noxa_ape::text_entry(kCueSheetKey, sheet)});
    }
    return true;
}

bool build_trailer(const InputLayout& input, const std::vector<TagEdit>& edits, std::vector<uint8_t>* trailer,
                   std::string* error, std::string* notice) {
    trailer->clear();
    notice->clear();
    // With nothing to change, the bytes are copied without being parsed or rebuilt, so even a tag
    // that could not be read survives.
    if (edits.empty() && !input.tag_bytes.empty()) {
        *trailer = input.tag_bytes;
        return true;
    }
    std::vector<noxa_ape::ApeTagEntry> entries = input.tags;
    // Edits cannot be merged into a tag that could not be read, so the new tag starts from no
    // items and the notice tells the user.
    if (!edits.empty() && !input.tag_problem.empty()) {
        *notice = input.tag_problem + ": the tags given replace it";
        entries.clear();
    }
    for (const TagEdit& edit : edits) {
        if (edit.value) {
            replace_entry(entries, *edit.value);
        } else {
            remove_entry(entries, edit.key);
        }
    }
    // When the edits remove the last item, no APE tag is built at all and the trailer holds just
    // the ID3v1 tag, if there is one.
    if (!entries.empty() && !noxa_ape::build_ape_tag(entries, trailer, error)) {
        *error = "its tags cannot be written: " + *error;
        return false;
    }
    // The ID3v1 tag must come last, because readers look for it in the final 128 bytes of a file.
    trailer->insert(trailer->end(), input.id3v1_tag.begin(), input.id3v1_tag.end());
    return true;
}

}  // namespace noxa_tool
