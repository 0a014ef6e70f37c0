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

// Each byte as one writer puts it out, its escape included, in seven bytes at most: a value
// then costs one copy of eight bytes a byte and no branch, into room made for it beforehand.
struct OutBytes {
    char bytes[7];
    std::uint8_t length;
};
using OutTable = std::array<OutBytes, 256>;

// The room PutBytes needs: the most bytes a byte becomes (at most 7) for each, and the eighth
// byte of the last copy.
inline std::size_t PutRoom(std::size_t bytes, std::size_t most) {
    return bytes * most + sizeof(OutBytes);
}

// text as it is, put at to; returns the end of what was put.
inline char* PutText(std::string_view text, char* to) {
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
}

// bytes as table has them, put at to; returns the end of what was put.
inline char* PutBytes(std::string_view bytes, const OutTable& table, char* to) {
    for (const char c : bytes) {
        const OutBytes& o = table[static_cast<unsigned char>(c)];
        std::memcpy(to, &o, sizeof o);
        to += o.length;
    }
    return to;
}

// Eight bytes at a time, for the runs of ASCII that most values are (names, numbers, padding).
namespace words {
inline constexpr std::uint64_t kOnes = 0x0101010101010101U;
inline constexpr std::uint64_t kHighs = 0x8080808080808080U;
// The high bit of each byte set where the byte is 0; exact in the lowest such byte, and
// nonzero exactly when one is.
inline std::uint64_t ZeroBytes(std::uint64_t w) {
    return (w - kOnes) & ~w & kHighs;
}
inline std::uint64_t BytesOf(std::uint64_t w, unsigned char b) {
    return ZeroBytes(w ^ (kOnes * b));
}
// Of eight ASCII bytes: the high bit set where a byte is below n (n at most 128).
inline std::uint64_t BytesBelow(std::uint64_t w, unsigned char n) {
    return (w - kOnes * n) & ~w & kHighs;
}
// Eight ASCII bytes with A-Z lowered: adding to each byte below 128 carries into no other.
inline std::uint64_t LowerAscii(std::uint64_t w) {
    const std::uint64_t fromA = w + kOnes * (0x80 - 'A');
    const std::uint64_t pastZ = w + kOnes * (0x80 - 'Z' - 1);
    return w | ((fromA & ~pastZ & kHighs) >> 2);
}
}  // namespace words

// PutBytes for a table that puts each ASCII byte as it stands, lowered where lower says, but
// those special(word) flags (the high bit of each such byte set, for eight ASCII bytes): eight
// such bytes go out in one move, the rest through the table.
template <typename Special>
char* PutBytesByWords(std::string_view bytes, const OutTable& table, bool lower, Special&& special,
                      char* to) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (end - p >= 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, 8);
        if (((w & words::kHighs) | special(w)) == 0) {
            if (lower) w = words::LowerAscii(w);
            std::memcpy(to, &w, 8);
            to += 8;
        } else {
            to = PutBytes({p, 8}, table, to);
        }
        p += 8;
    }
    return PutBytes({p, static_cast<std::size_t>(end - p)}, table, to);
}

// Every byte in UTF-8, lowered or not: the two tables of the plain writers.
extern const Utf8Table kUtf8Plain;
extern const Utf8Table kUtf8Lowered;
inline void AppendCp1251Utf8(std::string_view bytes, bool lower, TextSink& out) {
    AppendCp1251Utf8(bytes, lower ? kUtf8Lowered : kUtf8Plain, out,
                     [](unsigned char, TextSink&) {});
}

}  // namespace orvalen
