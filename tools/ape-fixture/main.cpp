// ape-fixture: writes Monkey's Audio files of any version and level from PCM,
// for tests, benchmarks and samples.
//
//   ape-fixture write IN.wav OUT.ape --version V --level L
//               [--blocks-per-frame N] [--final-frame-blocks N]
//   ape-fixture generate OUT.ape --seconds S --signal music|sine|noise|silence|square|extremes
//               --version V --level L [--channels C --bits B --rate R]
//               [--blocks-per-frame N] [--final-frame-blocks N]
//   Either appends an APE tag with --tag KEY=VALUE or --tag-file KEY=PATH
//   (each may repeat; the items keep the order given).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fixture/ape_tag_writer.h"
#include "fixture/file_writer.h"
#include "fixture/pcm.h"
#include "fixture/signals.h"
#include "verify/stored_digest.h"

namespace {

using noxa_fixture::FixtureError;

// Status 2 marks a call that was not understood; a FixtureError ends with 1 instead.
int usage() {
    (void)std::fprintf(stderr,
                       "usage:\n"
                       "  ape-fixture write IN.wav OUT.ape --version V --level L [--blocks-per-frame N] "
                       "[--final-frame-blocks N] [--md5]\n"
                       "  ape-fixture generate OUT.ape --seconds S --signal music|sine|noise|silence|square|extremes "
                       "--version V --level L [--channels C --bits B --rate R] [--blocks-per-frame N] "
                       "[--final-frame-blocks N] [--md5]\n"
                       "  --md5: store the whole-file MD5 digest (versions 3980 and later), as encoders do\n"
                       "  --tag KEY=VALUE, --tag-file KEY=PATH: append an APE tag with this text item (the\n"
                       "    value given, or the bytes of the file at PATH); repeat for more items\n");
    return 2;
}

// Positional arguments and "--name value" options.
struct Arguments {
    std::vector<std::string> positional;
    // Keyed without the leading dashes. A repeated option keeps its last value, and take() removes
    // what it reads, so whatever remains at the end is unknown to the command.
    std::map<std::string, std::string> options;
    bool md5 = false;  // the one option without a value
    // --tag and --tag-file, which may repeat: the key, and the value or the
    // path of the file holding it.
    struct TagArgument {
        std::string key;
        std::string text;
        bool from_file = false;
    };
    std::vector<TagArgument> tag;
};

// Splits at the first equals sign, so "A=b=c" gives key "A" and text "b=c". An empty key is
// refused, an empty value is not.
Arguments::TagArgument tag_argument(const std::string& text, const std::string& option) {
    const size_t equals = text.find('=');
    if (equals == 0 || equals == std::string::npos) throw FixtureError(option + " needs KEY=VALUE, not '" + text + "'");
    return {text.substr(0, equals), text.substr(equals + 1), option == "--tag-file"};
}

// Every "--" argument but --md5 swallows the next one, even if that starts with dashes too. Names
// are not checked here: an unknown option is stored like the others and refused later by
// reject_leftovers.
Arguments parse(int argc, char** argv, int from) {
    Arguments a;
    for (int i = from; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--md5") {
            a.md5 = true;
        } else if (arg.rfind("--", 0) == 0) {
            if (i + 1 >= argc) throw FixtureError("option " + arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--tag" || arg == "--tag-file") {
                a.tag.push_back(tag_argument(value, arg));
            } else {
                a.options[arg.substr(2)] = value;
            }
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

// Removes the option as it reads it, which is what lets reject_leftovers spot unknown names. A
// null fallback makes the option required.
std::string take(Arguments& a, const std::string& name, const char* fallback = nullptr) {
    auto it = a.options.find(name);
    if (it == a.options.end()) {
        if (!fallback) throw FixtureError("missing --" + name);
        return fallback;
    }
    std::string value = it->second;
    a.options.erase(it);
    return value;
}

int32_t number(const std::string& text, const std::string& name) {
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);  // 64 bits on every target
    // The test of end refuses trailing text such as "12x". A number too big for 64 bits is clamped
    // by strtoll to its limit and so fails the range test as well. The range is symmetric, so
    // -2147483648 is refused.
    if (text.empty() || *end != '\0' || v < -2147483647LL || v > 2147483647LL)
        throw FixtureError("--" + name + " needs an integer, not '" + text + "'");
    return int32_t(v);
}

double decimal(const std::string& text, const std::string& name) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Written as !(v > 0) so that NaN, which fails every comparison, is refused too; infinity
    // falls to the upper limit.
    if (text.empty() || *end != '\0' || !(v > 0) || v > 3600) throw FixtureError("--" + name + " needs 0 < S <= 3600");
    return v;
}

// Takes the four options both commands share out of the arguments, so it has to run before
// reject_leftovers. A length that was not given becomes 0, which passes the check below.
noxa_fixture::FileOptions file_options(Arguments& a) {
    noxa_fixture::FileOptions options;
    options.version = number(take(a, "version"), "version");
    options.level = number(take(a, "level"), "level");
    options.blocks_per_frame = number(take(a, "blocks-per-frame", "0"), "blocks-per-frame");
    options.final_frame_blocks = number(take(a, "final-frame-blocks", "0"), "final-frame-blocks");
    if (options.blocks_per_frame < 0 || options.final_frame_blocks < 0)
        throw FixtureError("frame lengths must be positive");
    return options;
}

// Call it after the last take(): an option not yet taken would be reported as unknown. The map is
// sorted, so of several leftovers the alphabetically first is named.
void reject_leftovers(const Arguments& a, size_t positional) {
    if (a.positional.size() != positional) throw FixtureError("wrong number of file arguments");
    if (!a.options.empty()) throw FixtureError("unknown option --" + a.options.begin()->first);
}

std::vector<uint8_t> load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FixtureError("cannot open " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The APE tag asked for, empty when none; the digest does not cover it.
std::vector<uint8_t> tag_bytes(const Arguments& a) {
    if (a.tag.empty()) return {};
    noxa_fixture::TagItems items;
    for (const Arguments::TagArgument& item : a.tag) {
        if (!item.from_file) {
            items.emplace_back(item.key, item.text);
            continue;
        }
        const std::vector<uint8_t> value = load(item.text);
        // Built from the iterator pair, so zero bytes inside the file stay part of the value.
        items.emplace_back(item.key, std::string(value.begin(), value.end()));
    }
    return noxa_fixture::ape_tag_bytes(items);
}

// Finishes the file in memory and then writes it. The file comes by value because the digest and
// the tag both change its bytes.
void store(const std::string& path, noxa_fixture::WrittenFile file, const Arguments& a) {
    // The version is tested first, so an older file is never handed to the stamping call. Stamping
    // comes before the tag is appended; the other way round, the digest would be taken with the
    // tag's bytes present.
    if (a.md5 && (file.options.version < 3980 || !noxa_ape::stamp_stored_digest(file.bytes))) {
        throw FixtureError("--md5 needs a file of version 3980 or later");
    }
    // Tag files are read here, before the output is opened, so one that cannot be opened leaves an
    // existing output untouched.
    const std::vector<uint8_t> tag = tag_bytes(a);
    file.bytes.insert(file.bytes.end(), tag.begin(), tag.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
    if (!out) throw FixtureError("cannot write " + path);
    std::printf("%s: version %d, level %d, %d frames of %d blocks, %d blocks, %zu bytes\n", path.c_str(),
                file.options.version, file.options.level, file.total_frames(), file.blocks_per_frame, file.pcm.blocks(),
                file.bytes.size());
}

// Works on its own copy of the arguments, since reading options erases them. Options and argument
// counts are checked before the input is opened, so a mistyped option is reported without reading
// the WAV.
int write_command(Arguments a) {
    const noxa_fixture::FileOptions options = file_options(a);
    reject_leftovers(a, 2);
    const noxa_fixture::Pcm pcm = noxa_fixture::read_wav(load(a.positional[0]));
    store(a.positional[1], noxa_fixture::write_file(pcm, options), a);
    return 0;
}

// Takes every option it knows before reject_leftovers runs, and checks rate and length before any
// signal is made.
int generate_command(Arguments a) {
    const noxa_fixture::FileOptions options = file_options(a);
    const double seconds = decimal(take(a, "seconds"), "seconds");
    const noxa_fixture::Signal signal = noxa_fixture::parse_signal(take(a, "signal"));
    const int32_t channels = number(take(a, "channels", "2"), "channels");
    const int32_t bits = number(take(a, "bits", "16"), "bits");
    const int32_t rate = number(take(a, "rate", "44100"), "rate");
    reject_leftovers(a, 1);
    if (rate <= 0 || rate > 384000) throw FixtureError("--rate must be 1 to 384000");
    // Kept as a double so that the limit is tested before narrowing: 3600 s at 384000 Hz would be
    // 1382400000 blocks and is refused.
    const double blocks = seconds * rate;
    // Block counts are int32 throughout the writer; a billion blocks (an hour
    // at 192 kHz, files of several GiB) keeps well inside them.
    if (blocks > 1e9) throw FixtureError("the signal is too long");
    // The cast drops a fraction of a block: 1.5 s at 44100 Hz is exactly 66150 blocks, while
    // 0.0001 s is 4.41 and becomes 4.
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(signal, channels, bits, rate, int32_t(blocks));
    store(a.positional[0], noxa_fixture::write_file(pcm, options), a);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    try {
        // Parsing comes before the command is looked at, so an option without its value ends with
        // status 1 even when the command is unknown.
        Arguments arguments = parse(argc, argv, 2);
        if (command == "write") return write_command(arguments);
        if (command == "generate") return generate_command(arguments);
    } catch (const FixtureError& e) {
        (void)std::fprintf(stderr, "ape-fixture: %s\n", e.what());
        return 1;
    }
    return usage();
}
