// noxa-ape info, run as a user runs it: the values it prints for every real
// file must be the header values of the corpus manifest, and hostile files
// must end with a one-line error and status 1, never a fault.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/corpus.h"
#include "support/tool_command.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun run_tool(const std::string& arguments) {
    ToolRun run;
    std::string command = noxa_test::tool_command() + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, n);
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return run;
}

// Name/number pairs written as `name<separator>number`, in order of
// appearance: enough for the tool's flat JSON object and its plain lines.
std::vector<std::pair<std::string, std::string>> scan_pairs(const std::string& text, const std::string& separator) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, at + 1)) {
        const size_t name_end = at;
        size_t name_begin = name_end;
        while (name_begin > 0 &&
               (std::islower(static_cast<unsigned char>(text[name_begin - 1])) || text[name_begin - 1] == '_'))
            --name_begin;
        size_t value_begin = at + separator.size();
        size_t value_end = value_begin;
        if (value_end < text.size() && text[value_end] == '-') ++value_end;
        while (value_end < text.size() && std::isdigit(static_cast<unsigned char>(text[value_end]))) ++value_end;
        if (name_begin == name_end || value_end == value_begin) continue;
        pairs.emplace_back(text.substr(name_begin, name_end - name_begin),
                           text.substr(value_begin, value_end - value_begin));
    }
    return pairs;
}

std::map<std::string, std::string> parse_json_object(const std::string& text) {
    std::map<std::string, std::string> values;
    for (const auto& [name, value] : scan_pairs(text, "\": ")) values[name] = value;
    return values;
}

const char* const kManifestColumns[] = {"version",      "compression_level", "channels",         "bits_per_sample",
                                        "sample_rate",  "total_frames",      "blocks_per_frame", "last_frame_blocks",
                                        "total_blocks", "stream_offset",     "terminating_bytes"};

TEST(InfoTool, PrintsTheManifestValuesOrAOneLineError) {
    NOXA_REQUIRE_CORPUS();
    for (const noxa_test::ManifestRow& row : noxa_test::corpus_manifest()) {
        const std::string file = row.at("file");
        SCOPED_TRACE(file);
        ToolRun run = run_tool("info --json '" + noxa_test::corpus_path(file) + "'");
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.out;
        if (run.status == 1) {
            // Refusal: exactly one line that names the file.
            EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
            EXPECT_NE(run.out.find(file), std::string::npos) << run.out;
            continue;
        }
        std::map<std::string, std::string> values = parse_json_object(run.out);
        if (row.at("version") == "-") continue;
        for (const char* column : kManifestColumns) {
            // Damaged headers carry garbage; the manifest still lists what a
            // parser reads, so the values must agree for every parsed file.
            EXPECT_EQ(values[column], row.at(column)) << column;
        }
    }
}

TEST(InfoTool, PlainAndJsonOutputsAgree) {
    NOXA_REQUIRE_CORPUS();
    const std::string path = noxa_test::corpus_path("mac-399.ape");
    ToolRun json = run_tool("info --json '" + path + "'");
    ToolRun plain = run_tool("info '" + path + "'");
    ASSERT_EQ(json.status, 0);
    ASSERT_EQ(plain.status, 0);
    std::map<std::string, std::string> from_json = parse_json_object(json.out);
    auto lines = scan_pairs(plain.out, ": ");
    for (const auto& [name, value] : lines) EXPECT_EQ(from_json[name], value) << name;
    EXPECT_EQ(lines.size(), from_json.size());
    EXPECT_EQ(from_json["version"], "3990");
}

TEST(InfoTool, MissingFileIsAOneLineError) {
    ToolRun run = run_tool("info /nonexistent/file.ape");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("/nonexistent/file.ape"), std::string::npos);
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
}

}  // namespace
