#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace noxa_test {

// Folder of real files made by other encoders: NOXA_APE_CORPUS, or
// ../shared/corpus beside the project's root. Empty when absent.
std::string corpus_dir();

// Skips the calling test when the corpus is absent.
#define NOXA_REQUIRE_CORPUS()                                               \
    do {                                                                    \
        if (::noxa_test::corpus_dir().empty()) GTEST_SKIP() << "no corpus"; \
    } while (0)

// One row of the corpus manifest: column name to value ("-" where unknown).
using ManifestRow = std::map<std::string, std::string>;
std::vector<ManifestRow> corpus_manifest();
int64_t manifest_int(const ManifestRow& row, const std::string& column);

std::vector<uint8_t> read_file(const std::string& path);
// The names in a folder (hidden ones too, its own two aside), sorted.
std::vector<std::string> names_in(const std::string& folder);
std::string corpus_path(const std::string& name);

}  // namespace noxa_test
