/*
 * Builds the text from frame numbers in the order given, without sorting them or dropping
 * duplicates; an empty list gives an empty string and "0 damaged frames".
 */
#include "frame_list.h"

namespace noxa_tool {

std::string frame_list(const std::vector<int32_t>& frames) {
    std::string text;
    for (size_t i = 0; i < frames.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(frames[i]);
    return text;
}

std::string silenced_frames_message(const std::vector<int32_t>& frames) {
    const size_t count = frames.size();
    return std::to_string(count) + (count == 1 ? " damaged frame" : " damaged frames") +
           " written as silence: " + frame_list(frames);
}

}  // namespace noxa_tool
