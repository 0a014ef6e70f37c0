#pragma once
// The one wide byte scan: which bytes of a 64-byte block equal a given byte, as a bit mask.
// The text's line index finds its line breaks with it and the find engine its candidate
// matches. Both variants are always built: the portable loop is the fallback for targets
// without SSE2 and the reference that the SSE2 one is tested against; EqualMask picks the
// fastest the target has.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvalen::scan {

constexpr std::size_t kBlockBytes = 64;

// Bit i is set when p[i] == byte. Reads p[0, 64).
inline std::uint64_t EqualMaskPortable(const char* p, char byte) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kBlockBytes; ++i) mask |= std::uint64_t{p[i] == byte} << i;
    return mask;
}

#if defined(__SSE2__)
inline constexpr bool kHasSse2 = true;

inline std::uint64_t EqualMaskSse2(const char* p, char byte) {
    const __m128i wanted = _mm_set1_epi8(byte);
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
        mask |= std::uint64_t{bits} << (16 * part);
    }
    return mask;
}
#else
inline constexpr bool kHasSse2 = false;
#endif

inline std::uint64_t EqualMask(const char* p, char byte) {
#if defined(__SSE2__)
    return EqualMaskSse2(p, byte);
#else
    return EqualMaskPortable(p, byte);
#endif
}

}  // namespace orvalen::scan
