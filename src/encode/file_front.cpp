/*
 * Turns the fields of a FileFront into the bytes that open the file, each number least significant
 * byte first. The layout exists only as the order and widths of the put calls, so adding or moving
 * one shifts whatever follows it, including the digest, which must land on kDigestOffset.
 */
#include "file_front.h"

#include <algorithm>

namespace noxa_ape {
namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}

}  // namespace

uint64_t front_bytes(const FileFront& front) {
    // Widened to 64 bits before multiplying, so a long table cannot wrap. Ten entries give 52 + 24
    // + 40 = 116.
    return uint64_t{kDescriptorBytes} + kCurrentHeaderBytes + 4 * uint64_t{front.seek_table.size()};
}

std::vector<uint8_t> lay_out_front(const FileFront& f) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(front_bytes(f)));
    for (const char c : {'M', 'A', 'C', ' '}) out.push_back(static_cast<uint8_t>(c));
    put16(out, static_cast<uint32_t>(f.version));
    put16(out, 0);
    put32(out, kDescriptorBytes);
    put32(out, kCurrentHeaderBytes);
    put32(out, static_cast<uint32_t>(4 * f.seek_table.size()));
    put32(out, f.stored_header_bytes);
    // Low half first: 0x100000002 goes out as 2, then 1.
    put32(out, static_cast<uint32_t>(f.frame_data_bytes));
    put32(out, static_cast<uint32_t>(f.frame_data_bytes >> 32));
    put32(out, f.terminating_bytes);
    out.insert(out.end(), f.md5.begin(), f.md5.end());
    put16(out, static_cast<uint32_t>(f.level));
    put16(out, f.format_flags);
    put32(out, f.blocks_per_frame);
    put32(out, f.last_frame_blocks);
    put32(out, f.total_frames);
    put16(out, static_cast<uint32_t>(f.bits_per_sample));
    put16(out, static_cast<uint32_t>(f.channels));
    put32(out, static_cast<uint32_t>(f.sample_rate));
    for (uint32_t entry : f.seek_table) put32(out, entry);
    return out;
}

}  // namespace noxa_ape
