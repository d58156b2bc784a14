#include "cue_sheet.h"

#include <algorithm>
#include <cctype>

#include "utf8_text.h"

namespace noxa_tool {
namespace {

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
constexpr int32_t kMaxTrackNumber = 99;
constexpr int32_t kMaxIndexNumber = 99;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The words of a line. A quoted word runs from its opening quote to the last
// quote of the line, so that a title holding quotes stays whole; false when
// that quote is missing.
bool split_words(const std::string& line, std::vector<std::string>& words) {
    size_t at = 0;
    for (;;) {
        while (at < line.size() && is_blank(line[at])) ++at;
        if (at == line.size()) return true;
        if (line[at] == '"') {
            const size_t close = line.rfind('"');
            if (close == at) return false;
            words.push_back(line.substr(at + 1, close - at - 1));
            at = close + 1;
        } else {
            const size_t from = at;
            while (at < line.size() && !is_blank(line[at])) ++at;
            words.push_back(line.substr(from, at - from));
        }
    }
}

std::string upper(std::string word) {
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

// A decimal number of 1 to max_digits digits, and nothing else.
bool parse_digits(const std::string& text, size_t max_digits, int64_t& value) {
    if (text.empty() || text.size() > max_digits) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// mm:ss:ff in CD frames; minutes may pass 99 (long images), seconds stay
// below 60 and frames below 75.
bool parse_position(const std::string& text, int64_t& frame) {
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) return false;
    int64_t minutes = 0;
    int64_t seconds = 0;
    int64_t frames = 0;
    if (!parse_digits(text.substr(0, first), 7, minutes) ||
        !parse_digits(text.substr(first + 1, second - first - 1), 2, seconds) ||
        !parse_digits(text.substr(second + 1), 2, frames) || seconds >= 60 || frames >= kCdFramesPerSecond) {
        return false;
    }
    frame = (minutes * 60 + seconds) * kCdFramesPerSecond + frames;
    return true;
}

// Why a sheet is refused, and the line it is about (0: the whole sheet).
struct Refusal {
    int32_t line = 0;
    std::string reason;
};

// Reads the sheet a line at a time into sheet. Each step answers the reason
// the line is refused, or empty.
class SheetReader {
public:
    explicit SheetReader(CueSheet& sheet) : sheet_(sheet) {}

    Refusal read_line(int32_t line, const std::string& text) {
        const auto refuse = [line](std::string reason) { return Refusal{line, std::move(reason)}; };
        if (text.find('\0') != std::string::npos) {
            return refuse("holds a NUL byte: not a cue sheet (sheets in UTF-16 are not read; save it as UTF-8)");
        }
        std::vector<std::string> words;
        if (!split_words(text, words)) return refuse("a quote that is not closed");
        if (words.empty()) return {};
        const std::string command = upper(words[0]);
        if (command == "REM") return {};
        if (command == "FILE") return refuse(read_file(words));
        if (command == "TRACK") {
            if (Refusal incomplete = track_complete(); !incomplete.reason.empty()) return incomplete;
            return refuse(read_track(line, words));
        }
        if (command == "INDEX") return refuse(read_index(line, words));
        if (command == "TITLE") return refuse(read_title(words));
        // The commands that say nothing about where the tracks lie (PREGAP
        // and POSTGAP name silence that is not in the file), and the
        // extensions some rippers write, are passed over; a line that does not
        // even start with a command word is not part of a sheet.
        const bool command_word = std::isalpha(static_cast<unsigned char>(command[0])) != 0 &&
                                  std::all_of(command.begin(), command.end(), [](char c) {
                                      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                                  });
        return command_word ? Refusal{} : refuse("not a cue sheet command: '" + words[0] + "'");
    }

    // The checks that only the end of the sheet can make.
    Refusal finish() const {
        if (sheet_.tracks.empty()) return {0, "no TRACK in the sheet"};
        return track_complete();
    }

private:
    std::string read_file(const std::vector<std::string>& words) {
        if (words.size() < 2) return "FILE without a file name";
        if (++files_ > 1) {
            return "a second FILE: only a sheet of one file (the whole album in one image) can be split";
        }
        return {};
    }

    std::string read_track(int32_t line, const std::vector<std::string>& words) {
        int64_t number = 0;
        if (words.size() < 2 || !parse_digits(words[1], 2, number) || number < 1 || number > kMaxTrackNumber) {
            return "TRACK needs a number from 1 to 99";
        }
        if (!sheet_.tracks.empty() && number <= sheet_.tracks.back().number) {
            return "track " + std::to_string(number) + " follows track " + std::to_string(sheet_.tracks.back().number) +
                   ": track numbers must increase";
        }
        CueTrack track;
        track.number = static_cast<int32_t>(number);
        track.line = line;
        sheet_.tracks.push_back(std::move(track));
        return {};
    }

    std::string read_index(int32_t line, const std::vector<std::string>& words) {
        if (sheet_.tracks.empty()) return "INDEX before the first TRACK";
        int64_t number = 0;
        CueIndex index;
        if (words.size() < 3 || !parse_digits(words[1], 2, number) || number > kMaxIndexNumber) {
            return "INDEX needs a number from 0 to 99 and a position mm:ss:ff";
        }
        if (!parse_position(words[2], index.frame)) {
            return "'" + words[2] + "' is not a position mm:ss:ff (seconds below 60, frames below 75)";
        }
        index.number = static_cast<int32_t>(number);
        index.line = line;
        CueTrack& track = sheet_.tracks.back();
        if (!track.indexes.empty() && index.number <= track.indexes.back().number) {
            return "INDEX " + words[1] + " follows INDEX " + std::to_string(track.indexes.back().number) +
                   " of the same track: index numbers must increase";
        }
        if (index.number > 1 && (track.indexes.empty() || track.indexes.back().number == 0)) {
            return "INDEX " + words[1] + " before INDEX 01 of its track";
        }
        if (index.frame < last_frame_) {
            return "INDEX " + words[1] + " at " + words[2] + " lies before the index of line " +
                   std::to_string(last_line_) + ": indexes out of order";
        }
        if (index.number == 1 && sheet_.tracks.size() > 1 && index.frame == sheet_.tracks.end()[-2].start().frame) {
            return "INDEX 01 at " + words[2] + " is where the track before it begins: indexes out of order";
        }
        last_frame_ = index.frame;
        last_line_ = line;
        track.indexes.push_back(index);
        return {};
    }

    std::string read_title(const std::vector<std::string>& words) {
        if (words.size() < 2) return "TITLE without a title";
        (sheet_.tracks.empty() ? sheet_.title : sheet_.tracks.back().title) = words[1];
        return {};
    }

    // The last track so far has its INDEX 01, or the reason it is refused.
    Refusal track_complete() const {
        if (sheet_.tracks.empty()) return {};
        const CueTrack& track = sheet_.tracks.back();
        for (const CueIndex& index : track.indexes) {
            if (index.number == 1) return {};
        }
        return {track.line, "track " + std::to_string(track.number) + " has no INDEX 01"};
    }

    CueSheet& sheet_;
    int32_t files_ = 0;
    int64_t last_frame_ = 0;
    int32_t last_line_ = 0;
};

}  // namespace

const CueIndex& CueTrack::start() const {
    return *std::find_if(indexes.begin(), indexes.end(), [](const CueIndex& index) { return index.number == 1; });
}

CueSheetParse parse_cue_sheet(const std::string& bytes) {
    CueSheetParse result;
    if (bytes.size() > kMaxCueSheetBytes) {
        result.error = "larger than a cue sheet can be (" + std::to_string(bytes.size()) + " bytes)";
        return result;
    }
    const bool has_mark = bytes.compare(0, 3, kByteOrderMark) == 0;
    const std::string text = utf8_or_windows1252(has_mark ? bytes.substr(3) : bytes);
    SheetReader reader(result.sheet);
    Refusal refusal;
    int32_t line = 1;
    // Lines end in LF, CR LF or a lone CR.
    for (size_t at = 0; refusal.reason.empty(); ++line) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        refusal = reader.read_line(line, text.substr(at, end - at));
        if (end == text.size()) break;
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    if (refusal.reason.empty()) refusal = reader.finish();
    if (!refusal.reason.empty()) {
        result.error = (refusal.line > 0 ? "line " + std::to_string(refusal.line) + ": " : "") + refusal.reason;
    }
    return result;
}

}  // namespace noxa_tool
