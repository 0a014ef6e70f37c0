#pragma once
// The one strict JSON reader and value type of the tests and the fuzz targets, to take the
// tool's JSON output apart again. It needs the standard library only, so that a target of
// another build (the fuzz targets) can compile json_reader.cpp directly.
//
//     const JsonValue root = ParseJson(text);         // throws on anything but one JSON value
//     root["caption"].text                            // a member; throws when there is none
//     root.Find("entry")                              // a member, or nullptr
//     root["children"][0]                             // an array element (items.at)
//     for (const auto& [key, value] : root.members)   // members in the order written

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalen::test {

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    // A string's UTF-8 with escapes resolved; a number's text as written ("-1.5e3").
    std::string text;
    std::vector<JsonValue> items;                            // an array's elements
    std::vector<std::pair<std::string, JsonValue>> members;  // an object's, in the order written

    // Out of line: clang would otherwise instantiate the pair while JsonValue is incomplete.
    JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();

    // The first member named key, or nullptr (also when this is no object).
    const JsonValue* Find(std::string_view key) const;
    // The same; throws std::runtime_error when there is none.
    const JsonValue& operator[](std::string_view key) const;
    // An array's element; throws std::out_of_range past its end.
    const JsonValue& operator[](std::size_t index) const { return items.at(index); }
    // The member names, in the order written.
    std::vector<std::string> Keys() const;
};

// Parses exactly one JSON value with surrounding white space allowed. Throws std::runtime_error,
// naming the offset of the fault, on anything else: invalid UTF-8 (overlong forms, surrogates,
// past U+10FFFF), raw control characters or lone surrogate escapes in strings, numbers outside
// the JSON grammar, nesting deeper than 256.
JsonValue ParseJson(std::string_view text);

// True when bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

}  // namespace orvalen::test
