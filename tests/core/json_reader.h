#pragma once
// A small strict JSON reader, to take the tool's --json output apart again.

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
    std::string text;  // UTF-8, escapes resolved
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in the order written

    // The member's value; throws when there is none.
    const JsonValue& operator[](std::string_view key) const;
    std::vector<std::string> Keys() const;
};

// Throws std::runtime_error, naming the offset, on anything that is not one JSON value
// (surrounding white space allowed); raw control characters inside strings are refused.
JsonValue ParseJson(std::string_view text);

}  // namespace orvalen::test
