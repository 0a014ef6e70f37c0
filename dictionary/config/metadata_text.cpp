#include "config/metadata_text.h"

#include <cstdint>

namespace orvalen {

namespace {

// Deeper than any configuration nests (six levels in the samples, a dozen at most in practice),
// shallow enough that nothing built from the text recurses far.
constexpr std::size_t kMaxDepth = 64;

bool IsSpace(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\0';
}

[[noreturn]] void Malformed(std::size_t at) {
    throw NotAConfiguration("the metadata text is malformed at byte " + std::to_string(at));
}

}  // namespace

NotAConfiguration::NotAConfiguration(const std::string& reason)
    : std::runtime_error("Not a configuration: " + reason) {}

const MdValue* MdValue::Sublist(std::string_view name) const {
    for (const MdValue& item : items)
        if (item.isList && item.Name() == name) return &item;
    return nullptr;
}

std::string_view MetadataTextOfStream(std::string_view stream) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(stream[i]));
    };
    std::uint64_t length = 0;
    std::size_t from = 0;
    if (stream.size() >= 1 && byte(0) != 0xFF) {
        length = byte(0);
        from = 1;
    } else if (stream.size() >= 3 && !(byte(1) == 0xFF && byte(2) == 0xFF)) {
        length = byte(1) | (byte(2) << 8);
        from = 3;
    } else if (stream.size() >= 7) {
        length = byte(3) | (byte(4) << 8) | (byte(5) << 16) | (byte(6) << 24);
        from = 7;
    } else {
        throw NotAConfiguration("the metadata stream is empty");
    }
    if (length > stream.size() - from)
        throw NotAConfiguration("the metadata stream is shorter than its length says");
    return stream.substr(from, static_cast<std::size_t>(length));
}

MdValue ParseMetadataText(std::string_view text) {
    // The lists open are kept on a stack of their own, so that depth costs no native stack.
    std::vector<MdValue> open;
    MdValue done;
    bool finished = false;
    bool needValue = false;  // after '{' or ','
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        if (finished) Malformed(i);
        if (c == '{') {
            if (!open.empty() && !needValue) Malformed(i);
            if (open.size() >= kMaxDepth)
                throw NotAConfiguration("the metadata text nests too deep");
            open.emplace_back().isList = true;
            needValue = true;
            ++i;
        } else if (c == '}') {
            if (open.empty() || (needValue && !open.back().items.empty())) Malformed(i);
            MdValue list = std::move(open.back());
            open.pop_back();
            if (open.empty()) {
                done = std::move(list);
                finished = true;
            } else {
                open.back().items.push_back(std::move(list));
            }
            needValue = false;
            ++i;
        } else if (c == ',') {
            if (open.empty() || needValue) Malformed(i);
            needValue = true;
            ++i;
        } else if (c == '"') {
            if (open.empty() || !needValue) Malformed(i);
            MdValue value;
            ++i;
            while (true) {
                const std::size_t quote = text.find('"', i);
                if (quote == std::string_view::npos) Malformed(text.size());
                value.text.append(text.substr(i, quote - i));
                if (quote + 1 < text.size() && text[quote + 1] == '"') {
                    value.text += '"';
                    i = quote + 2;
                } else {
                    i = quote + 1;
                    break;
                }
            }
            open.back().items.push_back(std::move(value));
            needValue = false;
        } else {
            Malformed(i);
        }
    }
    if (!finished) Malformed(text.size());
    return done;
}

}  // namespace orvalen
