/*
 * Turns position text into a block range in two steps. parse_position sorts the text into a block
 * number or a time, with an optional sign kept as an anchor; resolve_range later converts
 * positions to blocks at the sample rate and checks them against the file's length. Arithmetic on
 * values from the text either refuses overflow or sticks at the largest 64-bit value, so an absurd
 * input ends as a range error instead of wrapping to a small valid block.
 */
#include "block_position.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace noxa_tool {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Empty text is refused, which is what rejects inputs such as "5.", ".5", "1::2" or a lone sign.
bool all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A run of digits as a number; false when it overflows.
bool to_number(const std::string& digits, uint64_t* value) {
    uint64_t n = 0;
    for (char c : digits) {
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so n * 10 + digit cannot wrap. At n = 1844674407370955161 a
        // next digit of 5 just reaches the maximum, while a 6 is refused.
        if (n > (kMax - digit) / 10) return false;
        n = n * 10 + digit;
    }
    *value = n;
    return true;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > kMax - b ? kMax : a + b; }
// Dividing the maximum by b tells whether the product fits without computing it; the test for zero
// keeps that division valid.
uint64_t saturating_multiply(uint64_t a, uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }

// [[hh:]mm:]ss[.fraction]: the leading field takes any value, those behind
// a ':' stay below 60.
bool parse_time(const std::string& text, Position* position) {
    // Without a point, find gives npos and substr takes the whole text as the clock part. The
    // fraction stays as digits, since its value in blocks depends on a sample rate not known here.
    const size_t point = text.find('.');
    const std::string clock = text.substr(0, point);
    if (point != std::string::npos) {
        position->fraction = text.substr(point + 1);
        if (!all_digits(position->fraction)) return false;
    }
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
        const size_t colon = clock.find(':', from);
        fields.push_back(clock.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    if (fields.size() > 3) return false;
    uint64_t seconds = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        uint64_t value = 0;
        if (!all_digits(fields[i]) || !to_number(fields[i], &value)) return false;
        if (i > 0 && value >= 60) return false;
        // Each further field moves the earlier ones up by a factor of 60: "1:02:03" goes 1, 62,
        // 3723. A lone leading field may exceed 59, so "90:00" is 5400 seconds.
        seconds = saturating_add(saturating_multiply(seconds, 60), value);
    }
    position->is_time = true;
    position->seconds = seconds;
    return true;
}

std::string block_text(int64_t block) { return "block " + std::to_string(block); }

}  // namespace

// Position's fields may be partly filled when this returns false, so they are to be used only
// after true. With signs_allowed, "-1:30" becomes 90 seconds anchored at the end; without it the
// sign stays in the text and fails the digit check.
bool parse_position(const std::string& text, bool signs_allowed, Position* position) {
    *position = Position{};
    std::string rest = text;
    if (signs_allowed && !rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        position->anchor = rest[0] == '+' ? Position::Anchor::kFromSkip : Position::Anchor::kFromEnd;
        rest.erase(0, 1);
    }
    if (rest.find_first_of(":.") != std::string::npos) return parse_time(rest, position);
    return all_digits(rest) && to_number(rest, &position->blocks);
}

uint64_t position_blocks(const Position& position, uint32_t sample_rate) {
    if (!position.is_time) return position.blocks;
    // The fraction's share, rounded down exactly: from its last digit to its
    // first, floor((digit * rate + carried) / 10) keeps the carried part
    // below the rate, and flooring at each step floors the whole sum.
    uint64_t part = 0;
    // For ".25" at 44100 the 5 gives 220500 / 10 = 22050, then the 2 gives (88200 + 22050) / 10 =
    // 11025 blocks. Integers avoid the rounding of floating point, and any number of digits works.
    for (auto digit = position.fraction.rbegin(); digit != position.fraction.rend(); ++digit) {
        part = (static_cast<uint64_t>(*digit - '0') * sample_rate + part) / 10;
    }
    return saturating_add(saturating_multiply(position.seconds, sample_rate), part);
}

// Only until's anchor is looked at; skip always counts from the start. In a file of 1000 blocks, a
// skip of 200 with until +300 gives 200 to 500, and with until -300 gives 200 to 700.
ResolvedRange resolve_range(const std::optional<Position>& skip, const std::optional<Position>& until,
                            int64_t total_blocks, uint32_t sample_rate) {
    ResolvedRange range;
    const auto total = static_cast<uint64_t>(total_blocks);
    const uint64_t first = skip ? position_blocks(*skip, sample_rate) : 0;
    uint64_t end = total;
    if (until) {
        const uint64_t length = position_blocks(*until, sample_rate);
        switch (until->anchor) {
            case Position::Anchor::kStart: end = length; break;
            case Position::Anchor::kFromSkip: end = saturating_add(first, length); break;
            // Counting back further than the file is long stops at block 0, which the checks below
            // then report as an empty range.
            case Position::Anchor::kFromEnd: end = length > total ? 0 : total - length; break;
        }
    }
    const std::string file_length = " (the file has " + std::to_string(total_blocks) + " blocks)";
    // These checks come before the casts to signed: once they pass, first and end are at most
    // total, so both fit. The condition on skip or until lets a file of no blocks resolve to 0 to
    // 0 without error when neither is given.
    if (skip && first >= total) {
        range.error = "the range starts past the end" + file_length;
    } else if (end > total) {
        range.error = "the range ends past the end" + file_length;
    } else if (end <= first && (skip || until)) {
        range.error = "the range from " + block_text(static_cast<int64_t>(first)) + " to " +
                      block_text(static_cast<int64_t>(end)) + " is empty";
    } else {
        range.first = static_cast<int64_t>(first);
        range.end = static_cast<int64_t>(end);
    }
    return range;
}

}  // namespace noxa_tool
