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

// Each byte as one writer puts it out: its character in UTF-8, of the byte lowered first where
// the writer lowers Latin capitals; length 0 where the writer escapes the byte (of special).
using Utf8Table = std::array<Utf8Char, 256>;
Utf8Table MakeUtf8Table(bool lower, const ByteSet& special = kNoBytes);

// The bytes as table has them, each that it escapes handed to escape(byte, out), the byte
// lowered where the table lowers. Without a branch for a byte that goes out as it is.
template <typename Escape>
void AppendCp1251Utf8(std::string_view bytes, const Utf8Table& table, TextSink& out,
                      Escape&& escape) {
    constexpr std::size_t kStretch = TextSink::kBlock / 4;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kStretch);
        char* start = out.Room(3 * n + 1);
        char* to = start;
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            const Utf8Char& c = table[b];
            std::memcpy(to, &c, 4);
            to += c.length;
            if (c.length != 0) continue;
            out.Commit(static_cast<std::size_t>(to - start));
            escape(static_cast<unsigned char>(table[b].bytes[0]), out);
            start = to = out.Room(3 * (n - i) + 1);
        }
        out.Commit(static_cast<std::size_t>(to - start));
        bytes.remove_prefix(n);
    }
}

// The same for a writer's rules given as they are, the table made for the call.
template <typename Escape>
void AppendCp1251Utf8(std::string_view bytes, bool lower, const ByteSet& special, TextSink& out,
                      Escape&& escape) {
    AppendCp1251Utf8(bytes, MakeUtf8Table(lower, special), out, escape);
}

// Every byte in UTF-8, lowered or not: the two tables of the plain writers.
extern const Utf8Table kUtf8Plain;
extern const Utf8Table kUtf8Lowered;
inline void AppendCp1251Utf8(std::string_view bytes, bool lower, TextSink& out) {
    AppendCp1251Utf8(bytes, lower ? kUtf8Lowered : kUtf8Plain, out,
                     [](unsigned char, TextSink&) {});
}

}  // namespace orvalen
