#pragma once
// A strict JSON reader for the fuzz targets: the tool's output is taken apart again and compared
// with the tree it came from. Anything that is not exactly one JSON value in valid UTF-8, or a
// string holding a raw control character, is refused.

#include <string>
#include <string_view>
#include <vector>

namespace orvalen::fuzz {

struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    std::string text;               // a string's UTF-8 with escapes resolved; a number as written
    std::vector<Json> items;        // an array's elements, or an object's member values
    std::vector<std::string> keys;  // an object's member names, in the order written

    // The member's value, or nullptr.
    const Json* Find(std::string_view key) const;
};

// Throws std::runtime_error naming the offset of the fault.
Json ParseJson(std::string_view text);

// True when bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

}  // namespace orvalen::fuzz
