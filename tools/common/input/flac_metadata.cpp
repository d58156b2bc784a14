/*
 * Turns a stream's comments and pictures into tag items, and joins its kept WAV chunks back into
 * the bytes in front of and behind the PCM. The collector appends to one list of entries, and what
 * it cannot use goes into one line of skipped text instead of failing the input. Wave assembly
 * keeps no state between calls: it joins the blocks, parses the result with the RIFF walk and
 * format check that the WAV input uses, and answers with the first mismatch as a problem.
 */
#include "input/flac_metadata.h"

#include <cctype>
#include <cstring>

#include "container/memory_source.h"
#include "input/wav_input.h"
#include "tag_entries.h"
#include "utf8_text.h"
#include "wav_header.h"

namespace noxa_tool {
namespace {

constexpr uint32_t kFrontCover = 3;
constexpr uint32_t kBackCover = 4;

// Two literals that belong together: a comment name with its APE key, or a MIME type with its file
// extension.
struct NameAndKey {
    const char* name;
    const char* key;
};

// The Vorbis comment names whose APE keys differ from them.
constexpr NameAndKey kCommonKeys[] = {
    {"TITLE", "Title"},       {"ARTIST", "Artist"}, {"ALBUM", "Album"},     {"DATE", "Year"},
    {"TRACKNUMBER", "Track"}, {"GENRE", "Genre"},   {"COMMENT", "Comment"}, {"CUESHEET", "Cuesheet"},
};

std::string upper(std::string text) {
    // The cast matters: toupper is undefined for negative values, which the bytes of non-ASCII
    // text are wherever char is signed.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The picture's file name, as readers of cover items expect one.
std::string picture_name(const std::string& key, const std::string& mime_type) {
    static const NameAndKey kExtensions[] = {
        {"image/jpeg", ".jpg"}, {"image/jpg", ".jpg"}, {"image/png", ".png"},
        {"image/gif", ".gif"},  {"image/bmp", ".bmp"}, {"image/webp", ".webp"},
    };
    // The match is exact, so a type in other letter case or one not listed leaves the name without
    // an extension.
    for (const NameAndKey& known : kExtensions) {
        if (mime_type == known.name) return key + known.key;
    }
    return key;
}

}  // namespace

std::string ape_key_of_comment(const std::string& name) {
    // Only the lookup uses the upper-case copy: "title" finds TITLE and gives "Title", while
    // "Mood" is not listed and comes back as "Mood".
    const std::string wanted = upper(name);
    for (const NameAndKey& common : kCommonKeys) {
        if (wanted == common.name) return common.key;
    }
    return name;
}

void FlacTagCollector::note_skipped(const std::string& what) {
    // The first note opens the line and later ones follow a comma: "skipped a comment without a
    // name, a picture of type 5".
    skipped_ += (skipped_.empty() ? "skipped " : ", ") + what;
}

void FlacTagCollector::add_comment(const std::string& comment) {
    // Splits at the first equals sign, so a value may hold more of them: "COMMENT=a=b" gives the
    // value "a=b". One at position 0 means an empty name.
    const size_t equals = comment.find('=');
    if (equals == std::string::npos || equals == 0) {
        note_skipped("a comment without a name");
        return;
    }
    const std::string key = ape_key_of_comment(comment.substr(0, equals));
    const std::string problem = noxa_ape::ape_tag_key_error(key);
    if (!problem.empty()) {
        // The name comes from the file and may be of any length, so only its first 40 bytes go
        // into the note.
        note_skipped("the comment " + key.substr(0, 40) + " (" + problem + ")");
        return;
    }
    // Comments are UTF-8 by their definition; a writer that broke the rule
    // most likely wrote Windows-1252.
    add_text_value(entries_, key, utf8_or_windows1252(comment.substr(equals + 1)));
}

void FlacTagCollector::add_picture(uint32_t type, const std::string& mime_type, const std::vector<uint8_t>& data) {
    const char* key = type == kFrontCover ? "Cover Art (Front)" : type == kBackCover ? "Cover Art (Back)" : nullptr;
    if (key == nullptr) {
        note_skipped("a picture of type " + std::to_string(type));
        return;
    }
    if (find_entry(entries_, key) != nullptr) {
        note_skipped("a second picture of type " + std::to_string(type));
        return;
    }
    entries_.push_back(cover_art_entry(key, picture_name(key, mime_type), data));
}

ForeignWave assemble_foreign_wave(const std::vector<std::vector<uint8_t>>& blocks, const noxa_ape::EncodeFormat& format,
                                  uint64_t pcm_bytes) {
    ForeignWave wave;
    bool after_data = false;
    for (const std::vector<uint8_t>& block : blocks) {
        // The part is chosen before after_data changes, so the data chunk's head still ends the
        // header. Blocks of 12 (RIFF head), 24 (format) and 8 bytes (data head) make a 44-byte
        // header; a LIST block after them goes to terminating.
        std::vector<uint8_t>& part = after_data ? wave.terminating : wave.header;
        if (part.size() + block.size() > noxa_ape::kMaxStoredBytes) {
            wave.problem = "its kept WAV chunks are larger than a file can store";
            return wave;
        }
        part.insert(part.end(), block.begin(), block.end());
        after_data = after_data || (block.size() == 8 && std::memcmp(block.data(), "data", 4) == 0);
    }
    noxa_ape::MemorySource source(wave.header.data(), wave.header.size());
    RiffLayout layout;
    noxa_ape::EncodeFormat kept;
    // The walk must find the first sample exactly where the joined header ends; otherwise the
    // blocks do not form one header followed by audio.
    if (!after_data || !walk_riff(&source, wave.header.size(), &layout, nullptr) ||
        layout.data_at != wave.header.size() || !read_wave_format(&source, layout, &kept).empty()) {
        wave.problem = "its kept WAV chunks are not a WAV header of integer PCM";
    } else if (kept.channels != format.channels || kept.bits_per_sample != format.bits_per_sample ||
               kept.sample_rate != format.sample_rate) {
        wave.problem = "its kept WAV header describes another format than its audio";
    } else if (!stored_header_describes(wave.header, pcm_bytes, wave.terminating.size(),
                                        static_cast<uint32_t>(format.block_align()))) {
        wave.problem = "its kept WAV header's sizes do not describe its audio";
    }
    return wave;
}

}  // namespace noxa_tool
