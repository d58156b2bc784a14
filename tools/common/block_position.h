#pragma once
// Positions in a file as the command line gives them, and the block range
// of --skip and --until: a block number (a plain integer), or a time
// [[hh:]mm:]ss[.fraction] (anything with ':' or '.'), rounded down to a
// block; --until may count from the skip point (+T) or back from the end
// (-T).
#include <cstdint>
#include <optional>
#include <string>

namespace noxa_tool {

struct Position {
    enum class Anchor { kStart, kFromSkip, kFromEnd };
    Anchor anchor = Anchor::kStart;
    bool is_time = false;
    uint64_t blocks = 0;   // a block number
    uint64_t seconds = 0;  // a time's whole seconds
    std::string fraction;  // a time's digits behind the point
};

// False for text that is neither; a sign is read only with signs_allowed.
bool parse_position(const std::string& text, bool signs_allowed, Position* position);

// The block a position's number or time gives at sample_rate, rounded down;
// saturates instead of wrapping.
uint64_t position_blocks(const Position& position, uint32_t sample_rate);

struct ResolvedRange {
    int64_t first = 0;
    int64_t end = 0;
    std::string error;  // a range past the end or an empty one
};

// The blocks [first, end) that skip and until select in a file of
// total_blocks blocks at sample_rate; the whole file when neither is given.
ResolvedRange resolve_range(const std::optional<Position>& skip, const std::optional<Position>& until,
                            int64_t total_blocks, uint32_t sample_rate);

}  // namespace noxa_tool
