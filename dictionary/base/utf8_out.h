#pragma once
// Windows-1251 text into a sink as UTF-8 in one pass, a table look-up a byte: the writers turn
// a whole dictionary into text, so a byte must cost no more than a few instructions.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/text_sink.h"

namespace orvalen {

// A byte's character in UTF-8, padded to four bytes so that it is copied in one move.
struct Utf8Char {
    char bytes[3];
    std::uint8_t length;
};
// By byte, as Cp1251ToUnicode decodes it.
extern const std::array<Utf8Char, 256> kCp1251Utf8;

// Which bytes a writer hands to an escape of its own instead.
using ByteSet = std::array<bool, 256>;
inline constexpr ByteSet kNoBytes{};

// The bytes in UTF-8, Latin capitals lowered first when lower, each byte of special handed to
// escape(byte, out) in its place.
template <typename Escape>
void AppendCp1251Utf8(std::string_view bytes, bool lower, const ByteSet& special, TextSink& out,
                      Escape&& escape) {
    const std::array<Utf8Char, 256>& table = kCp1251Utf8;
    constexpr std::size_t kStretch = TextSink::kBlock / 4;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kStretch);
        char* start = out.Room(3 * n + 1);
        char* to = start;
        for (std::size_t i = 0; i < n; ++i) {
            auto b = static_cast<unsigned char>(bytes[i]);
            if (lower && b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
            if (special[b]) {
                out.Commit(static_cast<std::size_t>(to - start));
                escape(b, out);
                start = to = out.Room(3 * (n - i) + 1);
                continue;
            }
            if (b < 0x80) {
                *to++ = static_cast<char>(b);
            } else {
                std::memcpy(to, &table[b], 4);
                to += table[b].length;
            }
        }
        out.Commit(static_cast<std::size_t>(to - start));
        bytes.remove_prefix(n);
    }
}

inline void AppendCp1251Utf8(std::string_view bytes, bool lower, TextSink& out) {
    AppendCp1251Utf8(bytes, lower, kNoBytes, out, [](unsigned char, TextSink&) {});
}

}  // namespace orvalen
