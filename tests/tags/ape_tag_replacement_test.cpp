// Replacing a file's APE tag: every layout of tags around the audio, a
// refused step at every point, and a crash at every point (in a child
// process that stops dead), after which the name holds the old file or the
// new one and the audio bytes are those of the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <string>
#include <vector>

#include "container/memory_source.h"
#include "fixture/file_writer.h"
#include "fixture/signals.h"
#include "support/corpus.h"
#include "tags/ape_tag_builder.h"
#include "tags/ape_tag_reader.h"
#include "tags/ape_tag_replacement.h"

namespace noxa_ape {
namespace {

std::vector<uint8_t> tag_of(const std::vector<std::pair<std::string, std::string>>& items) {
    std::vector<ApeTagEntry> entries;
    for (const auto& [key, value] : items) entries.push_back(text_entry(key, value));
    std::vector<uint8_t> tag;
    EXPECT_TRUE(build_ape_tag(entries, &tag, nullptr));
    return tag;
}

std::vector<uint8_t> id3v1_bytes() {
    std::vector<uint8_t> tag(128, 0);
    const std::string title = "TAGSome Title";
    std::copy(title.begin(), title.end(), tag.begin());
    return tag;
}

// A version 1 tag: no header, a footer of version 1000.
std::vector<uint8_t> apev1_tag() {
    std::vector<uint8_t> tag = tag_of({{"Title", "Old"}});
    tag.erase(tag.begin(), tag.begin() + 32);
    tag[tag.size() - 32 + 8] = 0xE8;  // 1000, little-endian
    tag[tag.size() - 32 + 9] = 0x03;
    tag[tag.size() - 32 + 20 + 3] = 0;  // no header flag
    return tag;
}

std::vector<uint8_t> audio(bool id3v2_in_front) {
    noxa_fixture::FileOptions options;
    if (id3v2_in_front) options.prefix = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 4, 'j', 'u', 'n', 'k'};
    const noxa_fixture::Pcm pcm = noxa_fixture::generate_signal(noxa_fixture::Signal::Music, 2, 16, 44100, 3000);
    return noxa_fixture::write_file(pcm, options).bytes;
}

std::vector<uint8_t> concat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        char name[] = "/tmp/noxa-tag-XXXXXX";
        folder_ = mkdtemp(name) != nullptr ? name : "";
    }
    ~TemporaryFolder() {
        for (const std::string& entry : entries()) (void)std::remove((folder_ + "/" + entry).c_str());
        (void)rmdir(folder_.c_str());
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder_.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    }

private:
    std::string folder_;
};

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
}

struct Layout {
    const char* name;
    bool id3v2;
    std::vector<uint8_t> old_tag;
    bool id3v1;
};

std::vector<Layout> layouts() {
    return {
        {"untagged", false, {}, false},
        {"APEv2", false, tag_of({{"Title", "Old"}, {"Artist", "Someone"}}), false},
        {"APEv1", false, apev1_tag(), false},
        {"ID3v1 alone", false, {}, true},
        {"APEv2 and ID3v1", false, tag_of({{"Title", "Old"}}), true},
        {"ID3v2 in front, APEv2", true, tag_of({{"Title", "Old"}}), false},
    };
}

TEST(ApeTagReplacement, KeepsAudioAndId3v1InEveryLayout) {
    const std::vector<uint8_t> new_tag = tag_of({{"Title", "New"}, {"Album", "Another"}});
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        const std::vector<uint8_t> body = audio(layout.id3v2);
        const std::vector<uint8_t> tail = layout.id3v1 ? id3v1_bytes() : std::vector<uint8_t>();
        TemporaryFolder folder;
        const std::string path = folder.path("a.ape");
        write_bytes(path, concat({body, layout.old_tag, tail}));
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);

        ASSERT_EQ(replace_ape_tag(path, new_tag).status, ReplacementStatus::ok);
        EXPECT_EQ(noxa_test::read_file(path), concat({body, new_tag, tail}));
        MemorySource source(noxa_test::read_file(path));
        const ApeTag read = read_ape_tag(&source);
        ASSERT_EQ(read.items.size(), 2u);
        EXPECT_EQ(read.items[0].values, std::vector<std::string>{"New"});
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0640u);

        ASSERT_EQ(replace_ape_tag(path, {}).status, ReplacementStatus::ok);
        EXPECT_EQ(noxa_test::read_file(path), concat({body, tail}));
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.ape"});
    }
}

TEST(ApeTagReplacement, RefusesWhatItCannotPlace) {
    TemporaryFolder folder;
    const std::string path = folder.path("a.ape");
    std::vector<uint8_t> damaged = tag_of({{"Title", "Old"}});
    damaged[damaged.size() - 32 + 16] = 9;  // the footer counts more items than the header
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        ReplacementStatus status;
    } cases[] = {
        {"damaged tag", concat({audio(false), damaged}), ReplacementStatus::damaged_tag},
        {"not this format", std::vector<uint8_t>(4000, 'x'), ReplacementStatus::not_ape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, c.bytes);
        EXPECT_EQ(replace_ape_tag(path, tag_of({{"Title", "New"}})).status, c.status);
        EXPECT_EQ(noxa_test::read_file(path), c.bytes);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.ape"});
    }
    EXPECT_EQ(replace_ape_tag(folder.path("absent.ape"), {}).status, ReplacementStatus::open_failed);
}

// Counts the steps, and acts at the given one.
struct StepCounter {
    int act_at = -1;
    int seen = 0;
    std::vector<ReplacementStep> steps;
    bool operator()(ReplacementStep step) {
        steps.push_back(step);
        return seen++ != act_at;
    }
};

std::vector<ReplacementStep> steps_of_one_replacement(const std::string& path, const std::vector<uint8_t>& tag) {
    StepCounter counter;
    std::vector<uint8_t> before = noxa_test::read_file(path);
    EXPECT_EQ(replace_ape_tag(path, tag, std::ref(counter)).status, ReplacementStatus::ok);
    write_bytes(path, before);
    return counter.steps;
}

TEST(ApeTagReplacement, AFailedStepLeavesTheOldFileAndNoTemporary) {
    TemporaryFolder folder;
    const std::string path = folder.path("a.ape");
    const std::vector<uint8_t> old_file = concat({audio(true), tag_of({{"Title", "Old"}}), id3v1_bytes()});
    const std::vector<uint8_t> new_tag = tag_of({{"Title", "New"}});
    write_bytes(path, old_file);
    const std::vector<ReplacementStep> steps = steps_of_one_replacement(path, new_tag);
    ASSERT_EQ(steps.back(), ReplacementStep::sync_folder);
    for (size_t at = 0; at < steps.size(); ++at) {
        SCOPED_TRACE("step " + std::to_string(at) + " of " + std::to_string(steps.size()));
        StepCounter counter;
        counter.act_at = static_cast<int>(at);
        const ReplacementResult result = replace_ape_tag(path, new_tag, std::ref(counter));
        EXPECT_EQ(result.status, ReplacementStatus::write_failed);
        EXPECT_FALSE(result.message.empty());
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.ape"});
        if (steps[at] == ReplacementStep::sync_folder) {
            // Renamed already: the new file is there, whole.
            EXPECT_TRUE(result.renamed);
            EXPECT_NE(noxa_test::read_file(path), old_file);
            write_bytes(path, old_file);
        } else {
            EXPECT_FALSE(result.renamed);
            EXPECT_EQ(noxa_test::read_file(path), old_file);
        }
    }
}

TEST(ApeTagReplacement, ACrashAtAnyStepLeavesTheOldFileOrTheNewOne) {
    TemporaryFolder folder;
    const std::string path = folder.path("a.ape");
    const std::vector<uint8_t> body = audio(false);
    const std::vector<uint8_t> old_file = concat({body, tag_of({{"Title", "Old"}})});
    const std::vector<uint8_t> new_tag = tag_of({{"Title", "New"}, {"Comment", std::string(3000, 'c')}});
    const std::vector<uint8_t> new_file = concat({body, new_tag});
    write_bytes(path, old_file);
    const std::vector<ReplacementStep> steps = steps_of_one_replacement(path, new_tag);
    for (size_t at = 0; at <= steps.size(); ++at) {
        SCOPED_TRACE("crash at step " + std::to_string(at) + " of " + std::to_string(steps.size()));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            // Stops the process dead before the step, as a power cut would:
            // no destructor runs, nothing is cleaned up.
            const ReplacementHook crash = [&](ReplacementStep) {
                if (seen++ == static_cast<int>(at)) _exit(0);
                return true;
            };
            (void)replace_ape_tag(path, new_tag, crash);
            _exit(0);
        }
        int wait_status = 0;
        ASSERT_EQ(waitpid(child, &wait_status, 0), child);
        const std::vector<uint8_t> now = noxa_test::read_file(path);
        const bool renamed = at >= steps.size() || steps[at] == ReplacementStep::sync_folder;
        EXPECT_EQ(now, renamed ? new_file : old_file);
        ASSERT_GE(now.size(), body.size());
        EXPECT_TRUE(std::equal(body.begin(), body.end(), now.begin()));
        // What a crash leaves behind is a hidden temporary, never the name.
        for (const std::string& entry : folder.entries()) {
            if (entry != "a.ape") {
                EXPECT_EQ(entry.rfind(".a.ape.tag-", 0), 0u) << entry;
                (void)std::remove(folder.path(entry).c_str());
            }
        }
        write_bytes(path, old_file);
    }
}

}  // namespace
}  // namespace noxa_ape
