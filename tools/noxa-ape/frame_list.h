#pragma once
// How the commands name damaged frames in their messages.
#include <cstdint>
#include <string>
#include <vector>

namespace noxa_tool {

// "3, 7, 12"
std::string frame_list(const std::vector<int32_t>& frames);

// "2 damaged frames written as silence: 3, 7"
std::string silenced_frames_message(const std::vector<int32_t>& frames);

}  // namespace noxa_tool
