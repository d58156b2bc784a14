// The tool's MD5 against the test suite of RFC 1321, fed whole and in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/md5.h"

namespace noxa_ape {
namespace {

// Feeds the whole message in one update, which makes it the reference for the test that splits its
// input.
std::string md5_hex(const std::string& message) {
    Md5 md5;
    md5.update(message.data(), message.size());
    return to_hex(md5.finish());
}

// The message becomes a std::string through its terminating zero, so an entry cannot contain a
// zero byte.
struct Vector {
    const char* message;
    const char* digest;
};

constexpr Vector kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321TestSuite) {
    for (const Vector& vector : kRfc1321Suite) EXPECT_EQ(md5_hex(vector.message), vector.digest) << vector.message;
}

// Padding crosses into a second block from 56 bytes on; 55, 56, 63, 64 and
// 65 bytes put the length word at each edge.
TEST(Md5, MessagesAroundTheBlockEdges) {
    // Padding adds one marker byte and an 8-byte length: 55 + 9 fills one 64-byte block exactly,
    // while 56 + 9 = 65 needs a second.
    const std::pair<size_t, const char*> cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"}, {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const auto& [length, digest] : cases) EXPECT_EQ(md5_hex(std::string(length, 'a')), digest) << length;
}

TEST(Md5, PiecesOfEverySizeGiveTheSameDigest) {
    std::string message;
    // Bytes 64 apart differ by 456, which is 200 modulo 256, so neighbouring blocks are never
    // alike and a repeated or skipped block would show.
    for (int i = 0; i < 1000; ++i) message += static_cast<char>(i * 7 + (i >> 3));
    const std::string whole = md5_hex(message);
    // Sizes up to 130 cover pieces shorter than a block, exactly one or two blocks, and just over
    // two.
    for (size_t piece = 1; piece <= 130; ++piece) {
        Md5 md5;
        for (size_t at = 0; at < message.size(); at += piece) {
            md5.update(message.data() + at, std::min(piece, message.size() - at));
            // An empty piece changes nothing, from a null pointer too.
            md5.update(nullptr, 0);
        }
        EXPECT_EQ(to_hex(md5.finish()), whole) << piece;
    }
}

TEST(Md5, OneMillionTimesA) {
    const std::string chunk(1000, 'a');
    Md5 md5;
    // 1000 is 15 blocks and 40 bytes, so updates keep starting at changing places within a block
    // and leftover bytes must carry over between calls.
    for (int i = 0; i < 1000; ++i) md5.update(chunk.data(), chunk.size());
    EXPECT_EQ(to_hex(md5.finish()), "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
}  // namespace noxa_ape
