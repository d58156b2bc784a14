/*
 * Turns an APE tag and an ID3v1 tag that were already read into text, as indented lines or as JSON
 * members. Both public functions put the APE tag first and treat the two tags independently, so a
 * damaged APE tag does not hide the ID3v1 fields. They return strings and leave the printing to
 * the caller.
 */
#include "tag_listing.h"

#include "json_text.h"

namespace noxa_tool {
namespace {

std::string format_name(const noxa_ape::ApeTag& tag) { return tag.version == 2000 ? "APEv2" : "APEv1"; }

// Only the parts are escaped; the separator goes in as it is. The parts A and B give A / B in
// plain output and "A", "B" as JSON array elements.
std::string joined(const std::vector<std::string>& parts, const std::string& separator, bool json) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += json ? json_string(parts[i]) : printable_text(parts[i]);
    }
    return out;
}

std::string plain_value(const noxa_ape::ApeTagItem& item) {
    // A value that is not shown is replaced by its kind and size, so its bytes never reach the
    // terminal.
    if (!item.value_shown) {
        return "[" + std::string(noxa_ape::item_kind_name(item.kind)) + ", " + std::to_string(item.value_bytes) +
               " bytes]";
    }
    const std::string text = joined(item.values, " / ", false);
    return item.kind == noxa_ape::ApeItemKind::locator ? "[locator] " + text : text;
}

std::string json_item(const noxa_ape::ApeTagItem& item) {
    std::string out = "{\"key\": " + json_string(item.key) + ", \"type\": \"" + noxa_ape::item_kind_name(item.kind) +
                      "\"";
    // An item carries either values or bytes, not both, so a consumer can tell by the member
    // present whether the content was listed.
    if (item.value_shown) {
        out += ", \"values\": [" + joined(item.values, ", ", true) + "]";
    } else {
        out += ", \"bytes\": " + std::to_string(item.value_bytes);
    }
    return out + "}";
}

}  // namespace

std::string tag_lines(const noxa_ape::ApeTag& ape, const noxa_ape::Id3v1Tag& id3v1) {
    std::string out;
    if (ape.present && !ape.error.empty()) {
        out += "APE tag: damaged, skipped (" + ape.error + ")\n";
    } else if (ape.present) {
        out += "APE tag: " + format_name(ape) + ", " + std::to_string(ape.items.size()) + " items\n";
        for (const noxa_ape::ApeTagItem& item : ape.items)
            out += "  " + printable_text(item.key) + " = " + plain_value(item) + "\n";
    }
    if (id3v1.present) {
        out += "ID3v1 tag: " + std::to_string(id3v1.fields.size()) + " fields\n";
        for (const auto& [name, value] : id3v1.fields) out += "  " + name + " = " + printable_text(value) + "\n";
    }
    // Empty when neither tag is present, which list_file relies on to print "no tags".
    return out;
}

std::string tag_json_members(const noxa_ape::ApeTag& ape, const noxa_ape::Id3v1Tag& id3v1) {
    std::string out = ", \"ape_tag\": ";
    if (!ape.present) {
        out += "null";
    } else if (!ape.error.empty()) {
        out += "{\"error\": " + json_string(ape.error) + "}";
    } else {
        out += "{\"format\": \"" + format_name(ape) + "\", \"items\": [";
        for (size_t i = 0; i < ape.items.size(); ++i) out += (i ? ", " : "") + json_item(ape.items[i]);
        out += "]}";
    }
    out += ", \"id3v1_tag\": ";
    // With neither tag the result is , "ape_tag": null, "id3v1_tag": null and the caller adds the
    // closing brace.
    if (!id3v1.present) return out + "null";
    out += "{";
    for (size_t i = 0; i < id3v1.fields.size(); ++i) {
        out += (i ? ", " : "") + json_string(id3v1.fields[i].first) + ": " + json_string(id3v1.fields[i].second);
    }
    return out + "}";
}

}  // namespace noxa_tool
