// noxa-ape verify FILE... [--quick] [-j N] [--json] [--quiet]: decodes every
// file to its end, checking every frame and the whole-file digest, and names
// what was damaged. N threads are spread over the files and over the frames
// of each; the report keeps the order of the arguments.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "command.h"
#include "console.h"
#include "file_verdict.h"
#include "frame_list.h"
#include "json_text.h"
#include "progress_line.h"

namespace noxa_tool {
namespace {

constexpr const char* kUsage = "verify FILE... [--quick] [-j N] [--json] [--quiet] [--tier NAME]";
constexpr const char* kDetails =
    "  Decodes each file to its end, checking every frame against its CRC and, for files of\n"
    "  version 3980 and later, all of the file's audio and headers against the MD5 digest its\n"
    "  encoder stored. One line per file in the order given, then a summary; exit status 0 only\n"
    "  when every file passed.\n"
    "  --quick   check the MD5 digest alone, without decoding; files without one are decoded\n"
    "  -j N      N threads in all, spread over the files and over the frames of each file\n"
    "            (default: the number of processors); the report is the same for every N\n"
    "  --json    one JSON object per file instead of the lines and the summary\n"
    "  --quiet   no progress on standard error\n"
    "  --tier NAME  run the filters on one kernel tier instead of the processor's best, to\n"
    "            compare tiers: scalar, sse2, avx2, avx512bw, avx512vnni, avx512zmm or neon\n"
    "            (also NOXA_APE_TIER; noxa-ape tiers lists those this processor runs)\n";

struct Options {
    std::vector<std::string> files;
    bool json = false;
    bool quick = false;
    bool quiet = false;
    unsigned jobs = 0;  // 0: the number of processors
    std::string tier;   // empty: the processor's best
};

bool parse(const std::vector<std::string>& arguments, Options& options) {
    if (const char* configured = std::getenv("NOXA_APE_TIER"); configured != nullptr) options.tier = configured;
    bool options_ended = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (options_ended || argument.empty() || argument[0] != '-') {
            options.files.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--quick") {
            options.quick = true;
        } else if (argument == "--quiet" || argument == "-q") {
            options.quiet = true;
        } else if (argument == "--tier") {
            if (i + 1 == arguments.size()) return false;
            options.tier = arguments[++i];
        } else if (argument == "-j" || argument == "--jobs") {
            if (i + 1 == arguments.size() || !parse_jobs(arguments[++i], options.jobs)) return false;
        } else if (argument.compare(0, 2, "-j") == 0) {
            if (!parse_jobs(argument.substr(2), options.jobs)) return false;
        } else {
            print_err("noxa-ape verify: unknown option '" + argument + "'\n");
            return false;
        }
    }
    return !options.files.empty();
}

std::string digest_text(const Verdict& v) {
    if (v.digest == noxa_ape::DigestState::kMatch) return "MD5 ok";
    if (v.digest_truncated) return "MD5 mismatch: the file is shorter than its descriptor says";
    return "MD5 mismatch";
}

void print_text(const Verdict& v) {
    std::string line = v.file + ": ";
    const bool has_digest = v.digest != noxa_ape::DigestState::kAbsent;
    if (!v.opened) {
        line += "ERROR " + v.error;
    } else if (!v.decoded) {
        line += (v.ok() ? "OK " : "DAMAGED ") + digest_text(v) + " (not decoded)";
    } else if (v.ok()) {
        line += "OK " + std::to_string(v.blocks) + " blocks";
        if (has_digest) line += ", " + digest_text(v);
    } else if (!v.damaged_frames.empty() || !v.error.empty()) {
        if (!v.damaged_frames.empty()) {
            line += "DAMAGED " + std::to_string(v.damaged_frames.size()) + " of " + std::to_string(v.frames) +
                    " frames: " + frame_list(v.damaged_frames);
        } else {
            line += "ERROR " + v.error;
        }
        if (v.blocks != v.total_blocks) {
            line += " (" + std::to_string(v.blocks) + " of " + std::to_string(v.total_blocks) + " blocks)";
        }
        if (has_digest) line += ", " + digest_text(v);
    } else {
        // Every frame passed, but the bytes are not the ones encoded.
        line += "DAMAGED " + digest_text(v) + " (every frame passed, " + std::to_string(v.blocks) + " blocks)";
    }
    if (v.quick_fell_back && v.opened) line += " (no MD5 stored, decoded in full)";
    print_out(line + "\n");
}

void print_json(const Verdict& v) {
    const std::string error = v.error.empty() ? "null" : json_string(v.error);
    print_out("{\"file\": " + json_string(v.file) + ", \"md5\": \"" + noxa_ape::digest_state_name(v.digest) +
              "\", \"decoded\": " + (v.decoded ? "true" : "false") + ", \"ok\": " + (v.ok() ? "true" : "false") +
              ", \"blocks\": " + std::to_string(v.blocks) + ", \"total_blocks\": " + std::to_string(v.total_blocks) +
              ", \"frames\": " + std::to_string(v.frames) + ", \"damaged_frames\": [" + frame_list(v.damaged_frames) +
              "], \"error\": " + error + "}\n");
}

// Threads for decoding frames, shared out among the file runners: each
// runner starts with an equal part of them, and what a runner gives back
// when it runs out of files goes to the files begun after that.
class ThreadBudget {
public:
    ThreadBudget(unsigned threads, unsigned runners) : runners_(runners) {
        for (unsigned i = 0; i < runners; ++i) shares_.push_back(threads / runners + (i < threads % runners ? 1 : 0));
    }
    unsigned share(unsigned runner) const { return shares_[runner]; }
    // Extra threads for the file a runner begins now.
    unsigned take_spare() {
        std::lock_guard<std::mutex> lock(mutex_);
        const unsigned taken = spare_ / std::max(runners_, 1u);
        spare_ -= taken;
        return taken;
    }
    void give_back(unsigned threads, bool leaving) {
        std::lock_guard<std::mutex> lock(mutex_);
        spare_ += threads;
        if (leaving) --runners_;
    }

private:
    std::vector<unsigned> shares_;
    std::mutex mutex_;
    unsigned spare_ = 0;
    unsigned runners_;
};

// Checks the files on a pool of runners, threads threads in all;
// report(i, verdict) is called on the calling thread in the order of the
// files, each as soon as it and all before it are done.
template <typename Report>
void check_in_order(const std::vector<std::string>& files, unsigned threads, const CheckOptions& options,
                    Report report) {
    const unsigned runners = std::min<unsigned>(threads, static_cast<unsigned>(files.size()));
    if (runners <= 1) {
        // On this thread, so that a file's progress line is gone before its
        // verdict is printed.
        CheckOptions one = options;
        one.workers = static_cast<int32_t>(threads);
        for (size_t i = 0; i < files.size(); ++i) report(i, check_file(files[i], one));
        return;
    }
    std::vector<std::optional<Verdict>> verdicts(files.size());
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<size_t> next{0};
    ThreadBudget budget(threads, runners);
    auto work = [&](unsigned runner) {
        for (size_t i = next++; i < files.size(); i = next++) {
            const unsigned spare = budget.take_spare();
            CheckOptions file_options = options;
            file_options.workers = static_cast<int32_t>(budget.share(runner) + spare);
            Verdict verdict = check_file(files[i], file_options);
            budget.give_back(spare, false);
            std::lock_guard<std::mutex> lock(mutex);
            verdicts[i] = std::move(verdict);
            done.notify_one();
        }
        budget.give_back(budget.share(runner), true);
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < runners; ++i) {
        try {
            pool.emplace_back(work, i);
        } catch (const std::system_error&) {
            // Fewer runners: the ones started take every file, and the
            // threads of those that never started.
            for (unsigned k = i + (pool.empty() ? 1 : 0); k < runners; ++k) budget.give_back(budget.share(k), true);
            if (pool.empty()) work(i);
            break;
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return verdicts[i].has_value(); });
        Verdict verdict = std::move(*verdicts[i]);
        verdicts[i].reset();
        lock.unlock();
        report(i, verdict);
    }
    for (std::thread& thread : pool) thread.join();
}

int run_verify(const std::vector<std::string>& arguments) {
    Options options;
    if (!parse(arguments, options)) return usage_error(kUsage);
    const unsigned threads = options.jobs != 0 ? options.jobs : default_jobs();
    const bool one_at_a_time = threads == 1 || options.files.size() == 1;

    const bool progress = !options.quiet && isatty(STDERR_FILENO) == 1;
    CheckOptions check;
    check.quick = options.quick;
    if (!options.tier.empty()) {
        noxa_ape::KernelTier tier{};
        if (!noxa_ape::kernel_tier_from_name(options.tier.c_str(), &tier)) {
            print_err("noxa-ape verify: unknown kernel tier '" + options.tier + "'\n");
            return usage_error(kUsage);
        }
        // A forced tier the processor lacks would silently run a lower one.
        if (!noxa_ape::kernel_tier_available(tier)) {
            print_err("noxa-ape verify: kernel tier '" + options.tier + "' is not available on this processor\n");
            return 2;
        }
        check.tier = tier;
    }
    // One file's percentage when files are checked one at a time; with
    // several at once, the count of files reported so far.
    check.progress = progress && one_at_a_time;
    ProgressLine files_done("verify", progress && !one_at_a_time);

    int ok = 0;
    int damaged = 0;
    int failed = 0;
    check_in_order(options.files, threads, check, [&](size_t index, const Verdict& verdict) {
        files_done.clear();
        if (options.json) {
            print_json(verdict);
        } else {
            print_text(verdict);
        }
        // Each line as soon as it is known, for a reader at the other end.
        flush_out();
        files_done.count(index + 1, options.files.size(), "files");
        if (verdict.ok()) {
            ++ok;
        } else if (verdict.damaged()) {
            ++damaged;
        } else {
            ++failed;
        }
    });
    files_done.clear();
    if (!options.json) {
        print_out(std::to_string(options.files.size()) + " files: " + std::to_string(ok) + " OK, " +
                  std::to_string(damaged) + " damaged, " + std::to_string(failed) + " failed\n");
    }
    return ok == static_cast<int>(options.files.size()) ? 0 : 1;
}

const CommandRegistration registration("verify", kUsage, kDetails, run_verify);

}  // namespace
}  // namespace noxa_tool
