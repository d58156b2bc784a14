/*
 * Locates a folder of sample files and loads its manifest as rows of text keyed by column name.
 * The presence of manifest.tsv decides whether the folder counts as present; without it
 * corpus_dir() is empty and corpus_manifest() has no rows. The folder is looked up afresh on each
 * call, so nothing is shared between calls.
 */
#include "support/corpus.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace noxa_test {

std::string corpus_dir() {
    const char* configured = std::getenv("NOXA_APE_CORPUS");
    // A variable that is set but empty counts as unset.
    std::string dir = configured && *configured ? configured : std::string(NOXA_SOURCE_DIR) + "/../shared/corpus";
    struct stat st {};
    if (stat((dir + "/manifest.tsv").c_str(), &st) != 0) return {};
    return dir;
}

// With the corpus absent this gives "/" plus the name, so check corpus_dir() first.
std::string corpus_path(const std::string& name) { return corpus_dir() + "/" + name; }

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, just like an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<ManifestRow> corpus_manifest() {
    std::vector<ManifestRow> rows;
    std::string dir = corpus_dir();
    if (dir.empty()) return rows;
    std::ifstream in(dir + "/manifest.tsv");
    std::string line;
    std::vector<std::string> columns;
    auto split = [](const std::string& text) {
        std::vector<std::string> cells;
        std::stringstream stream(text);
        std::string cell;
        while (std::getline(stream, cell, '\t')) cells.push_back(cell);
        return cells;
    };
    if (!std::getline(in, line)) return rows;
    columns = split(line);
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> cells = split(line);
        ManifestRow row;
        // A row shorter than the header leaves its last columns out of the map, and manifest_int()
        // reads those as -1.
        for (size_t i = 0; i < columns.size() && i < cells.size(); ++i) row[columns[i]] = cells[i];
        rows.push_back(row);
    }
    return rows;
}

int64_t manifest_int(const ManifestRow& row, const std::string& column) {
    auto it = row.find(column);
    if (it == row.end() || it->second == "-") return -1;
    return std::strtoll(it->second.c_str(), nullptr, 10);
}

}  // namespace noxa_test
