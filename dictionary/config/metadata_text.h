#pragma once
// The text of a configuration's metadata stream: nested lists in braces of quoted values,
// {"SbCnts",{"20","Name",...}}, a quote inside a value doubled. Read into a tree of values;
// the bytes stay Windows-1251.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvalen {

class NotAConfiguration : public std::runtime_error {
  public:
    // The message reads "Not a configuration: " and the reason.
    explicit NotAConfiguration(const std::string& reason);
};

struct MdValue {
    bool isList = false;
    std::string text;            // a quoted value, its doubled quotes made single
    std::vector<MdValue> items;  // a list's values

    // The text of item i when it is a quoted value, else empty.
    std::string_view Text(std::size_t i) const {
        return i < items.size() && !items[i].isList ? std::string_view(items[i].text)
                                                    : std::string_view();
    }
    // The name of a list: its first value when that is quoted ("Params" in {"Params",...}).
    std::string_view Name() const { return Text(0); }
    // The first list among the items named so, or nullptr.
    const MdValue* Sublist(std::string_view name) const;
};

// The text of the stream: a length before it (one byte, or 0xFF and two bytes, or 0xFF 0xFFFF
// and four bytes, little-endian), then the text. Throws NotAConfiguration when the length does
// not fit the stream.
std::string_view MetadataTextOfStream(std::string_view stream);

// The outermost list of the text. Throws NotAConfiguration when it is not one list of quoted
// values and lists, or nests deeper than a configuration can.
MdValue ParseMetadataText(std::string_view text);

}  // namespace orvalen
