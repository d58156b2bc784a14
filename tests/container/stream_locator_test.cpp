/*
 * Runs locate_stream over byte strings with a known answer, the offset of the magic or -1. One
 * table of cases serves two tests: the first asks the search to stop at the magic and compares
 * offset and position, the second checks that the position on entry comes back. Two further tests
 * cover failing reads, a null source and the number of reads a full window takes.
 */
#include "container/stream_locator.h"

#include <gtest/gtest.h>

#include <string>

#include "container/memory_source.h"
#include "container_bytes.h"

namespace {

using container_test::Bytes;
using container_test::concat;
using container_test::id3_tag;
using container_test::junk;
using noxa_ape::locate_stream;
using noxa_ape::MemorySource;

// The search needs just the first four bytes, as the case with the magic at the very end shows;
// the rest is content behind it.
const Bytes kMagic = {'M', 'A', 'C', ' ', 0xA6, 0x0F, 0, 0};

Bytes zeros(size_t count) { return Bytes(count, 0); }

// Expected is counted from the start of the source, not from the end of the tag, and -1 means not
// found.
struct LocateCase {
    std::string name;
    Bytes bytes;
    int32_t expected;
};

std::vector<LocateCase> locate_cases() {
    const uint32_t s = 100;
    // A tag takes 10 bytes of header, its body and, if present, 10 bytes of footer, hence s + 10
    // and s + 20. Its size has seven bits per byte: 0x7F 0x7F is 127 * 128 + 127 = 16383, far
    // behind the 14 bytes there, while 0x80 0x80 0x80 0x85 is 5, which puts the magic at 15. The
    // window admits a magic after 1048576 bytes of junk, but not one byte later.
    return {
        {"magic at start", kMagic, 0},
        {"tag without footer", concat(id3_tag(s, false), kMagic), s + 10},
        {"tag without footer, zero padding", concat(concat(id3_tag(s, false), zeros(7)), kMagic), s + 10 + 7},
        {"tag with footer", concat(id3_tag(s, true), kMagic), s + 20},
        {"zeros behind a footer are junk", concat(concat(id3_tag(s, true), zeros(5)), kMagic), s + 20 + 5},
        // Padding is stepped over before the junk window starts; behind a
        // footer the same zeros are junk and count against the window.
        {"padding longer than the window", concat(concat(id3_tag(s, false), zeros(1048577)), kMagic), s + 10 + 1048577},
        {"zeros behind a footer fill the window", concat(concat(id3_tag(s, true), zeros(1048577)), kMagic), -1},
        {"empty tag", concat(id3_tag(0, false), kMagic), 10},
        {"second tag is junk", concat(concat(id3_tag(s, false), id3_tag(20, false)), kMagic), s + 10 + 30},
        {"junk of the whole window", concat(junk(1048576), kMagic), 1048576},
        {"junk one past the window", concat(junk(1048577), kMagic), -1},
        {"window counts from the tag's end", concat(concat(id3_tag(s, false), junk(1048576)), kMagic),
         s + 10 + 1048576},
        {"MAC without space", concat(Bytes{'M', 'A', 'C', 'X', 'M', 'A', 'C', 0}, kMagic), 8},
        {"overlapping start", concat(Bytes{'M', 'A', 'C'}, kMagic), 3},
        {"magic is the last four bytes", concat(junk(33), Bytes{'M', 'A', 'C', ' '}), 33},
        {"magic cut by the end", concat(junk(33), Bytes{'M', 'A', 'C'}), -1},
        {"no magic", junk(5000), -1},
        {"shorter than four bytes", Bytes{'M', 'A', 'C'}, -1},
        {"empty source", Bytes{}, -1},
        {"shorter than a tag header", Bytes{'M', 'A', 'C', ' ', 1, 2}, 0},
        {"tag size beyond the end", Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0x7F, 0x7F, 'M', 'A', 'C', ' '}, -1},
        {"padding to the end", concat(id3_tag(s, false), zeros(300)), -1},
        {"tag size drops top bits",
         concat(Bytes{'I', 'D', '3', 4, 0, 0, 0x80, 0x80, 0x80, 0x85, 1, 2, 3, 4, 5}, kMagic), 15},
    };
}

TEST(LocateStream, FindsTheMagicByTheTagAndJunkRules) {
    for (const LocateCase& c : locate_cases()) {
        MemorySource source(c.bytes);
        EXPECT_EQ(locate_stream(&source, true), c.expected) << c.name;
        if (c.expected >= 0) {
            EXPECT_EQ(source.position(), c.expected) << c.name;
        }
        // Without a known size the search ends where the bytes end.
        MemorySource unsized(c.bytes);
        unsized.hide_size(true);
        // Both runs must agree, so the result may not depend on whether the source can tell its
        // length.
        EXPECT_EQ(locate_stream(&unsized, true), c.expected) << c.name << " (size unknown)";
    }
}

TEST(LocateStream, RestoresTheEntryPositionUnlessAskedToStayAtTheMagic) {
    for (const LocateCase& c : locate_cases()) {
        // Position 3 must lie inside the source, with at least one byte left.
        if (c.bytes.size() < 4) continue;
        MemorySource source(c.bytes);
        // The expected offsets stay the same although the source no longer stands at 0, so the
        // search has to go back to the start by itself.
        ASSERT_EQ(source.seek(3, 0), 0);
        int32_t found = locate_stream(&source, false);
        EXPECT_EQ(found, c.expected) << c.name;
        // The one exception: the first four bytes behind the tag failed to
        // arrive, and the position stays where that read left it.
        bool first_read_failed = c.name == "tag size beyond the end" || c.name == "padding to the end";
        // The two cases are picked by name, so renaming them in locate_cases makes this check
        // fail.
        if (!first_read_failed) {
            EXPECT_EQ(source.position(), 3) << c.name;
        }
    }
}

// Reads fail at 4000, before the magic at 5000. Asking to stay at the magic has no effect when
// there is none: the position returns to 17. A null source gives -1 as well.
TEST(LocateStream, AReadFailureEndsTheScanWithNoMagic) {
    Bytes bytes = concat(junk(5000), kMagic);
    MemorySource source(bytes);
    source.fail_reads_from(4000);
    ASSERT_EQ(source.seek(17, 0), 0);
    EXPECT_EQ(locate_stream(&source, true), -1);
    EXPECT_EQ(source.position(), 17);
    EXPECT_EQ(locate_stream(nullptr, true), -1);
}

TEST(LocateStream, ScansAWholeWindowInFewReads) {
    // The window is read in chunks: one virtual call per byte would be a
    // million calls here.
    MemorySource source(concat(junk(1048576), kMagic));
    ASSERT_EQ(locate_stream(&source, true), 1048576);
    // Fewer than 1000 calls for 1048576 bytes means more than 1 KiB per read on average.
    EXPECT_LT(source.read_calls(), 1000u);
}

}  // namespace
