/*
 * Finds the Cuesheet item in a file's APE tag and hands back its bytes unparsed. A missing or
 * damaged tag, a missing item, an oversized one and a failed read each return early with the
 * reason in error; found is set last, once the value is in memory.
 */
#include "embedded_cue_sheet.h"

#include <algorithm>

#include "container/positioned_read.h"
#include "cue_sheet.h"
#include "tags/ape_tag_builder.h"
#include "tags/ape_tag_reader.h"

namespace noxa_tool {

EmbeddedCueSheet read_embedded_cue_sheet(noxa_ape::ByteSource* source) {
    EmbeddedCueSheet sheet;
    const noxa_ape::ApeTag tag = noxa_ape::read_ape_tag(source);
    if (!tag.present) {
        sheet.error = "no cue sheet: the file has no APE tag";
        return sheet;
    }
    if (!tag.error.empty()) {
        sheet.error = "no cue sheet: the APE tag is damaged (" + tag.error + ")";
        return sheet;
    }
    const auto item = std::find_if(tag.items.begin(), tag.items.end(), [](const noxa_ape::ApeTagItem& i) {
        return noxa_ape::same_ape_tag_key(i.key, "Cuesheet");
    });
    if (item == tag.items.end()) {
        sheet.error = "no cue sheet: the APE tag has no Cuesheet item";
        return sheet;
    }
    // Checked before the resize, so that a length claimed by the tag cannot ask for more than 1
    // MiB: 1048576 bytes still pass, 1048577 do not.
    if (item->value_bytes > kMaxCueSheetBytes) {
        sheet.error = "the Cuesheet item holds " + std::to_string(item->value_bytes) +
                      " bytes, more than a cue sheet can be";
        return sheet;
    }
    sheet.bytes.resize(item->value_bytes);
    if (!noxa_ape::read_at(source, item->value_offset, sheet.bytes.data(), item->value_bytes)) {
        sheet.error = "the Cuesheet item cannot be read";
        sheet.bytes.clear();
        return sheet;
    }
    while (!sheet.bytes.empty() && sheet.bytes.back() == '\0') sheet.bytes.pop_back();
    sheet.found = true;
    return sheet;
}

}  // namespace noxa_tool
