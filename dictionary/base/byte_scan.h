#pragma once
// The one wide byte scan: which bytes of a 64-byte block are given bytes, as a bit mask. The
// text's line index finds its line breaks with it (a byte that is one of two) and the find
// engine its candidate matches (a word's first byte here and its last byte further on). Both
// variants are always built: the portable loops are the fallback for targets without SSE2
// and the reference that the SSE2 ones are tested against; the plain names pick the fastest
// the target has.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvalen::scan {

constexpr std::size_t kBlockBytes = 64;

#if defined(__SSE2__)
inline constexpr bool kHasSse2 = true;
#else
inline constexpr bool kHasSse2 = false;
#endif

// One byte value to look for. Each mask reads p[0, 64).
class ByteFinder {
  public:
    // The byte is spread over a vector once here, not on every block.
    explicit ByteFinder(char byte) : byte_(byte) {
#if defined(__SSE2__)
        wide_ = _mm_set1_epi8(byte);
#endif
    }

    // Bit i: p[i] is the byte.
    std::uint64_t MaskPortable(const char* p) const {
        return Portable([&](std::size_t i) { return p[i] == byte_; });
    }
    // Bit i: p[i] is this byte or other's.
    std::uint64_t EitherMaskPortable(const ByteFinder& other, const char* p) const {
        return Portable([&](std::size_t i) { return p[i] == byte_ || p[i] == other.byte_; });
    }
    // Bit i: p[i] is this byte and q[i] is other's.
    std::uint64_t BothMaskPortable(const char* p, const ByteFinder& other, const char* q) const {
        return Portable([&](std::size_t i) { return p[i] == byte_ && q[i] == other.byte_; });
    }

#if defined(__SSE2__)
    std::uint64_t MaskSse2(const char* p) const {
        return Sse2([&](std::size_t at) { return Equal(p + at); });
    }
    std::uint64_t EitherMaskSse2(const ByteFinder& other, const char* p) const {
        return Sse2([&](std::size_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            return _mm_or_si128(_mm_cmpeq_epi8(v, wide_), _mm_cmpeq_epi8(v, other.wide_));
        });
    }
    std::uint64_t BothMaskSse2(const char* p, const ByteFinder& other, const char* q) const {
        return Sse2(
            [&](std::size_t at) { return _mm_and_si128(Equal(p + at), other.Equal(q + at)); });
    }
#endif

    std::uint64_t Mask(const char* p) const {
#if defined(__SSE2__)
        return MaskSse2(p);
#else
        return MaskPortable(p);
#endif
    }
    std::uint64_t EitherMask(const ByteFinder& other, const char* p) const {
#if defined(__SSE2__)
        return EitherMaskSse2(other, p);
#else
        return EitherMaskPortable(other, p);
#endif
    }
    std::uint64_t BothMask(const char* p, const ByteFinder& other, const char* q) const {
#if defined(__SSE2__)
        return BothMaskSse2(p, other, q);
#else
        return BothMaskPortable(p, other, q);
#endif
    }

  private:
    template <typename Test>
    static std::uint64_t Portable(Test&& test) {
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < kBlockBytes; ++i) mask |= std::uint64_t{test(i)} << i;
        return mask;
    }

#if defined(__SSE2__)
    __m128i Equal(const char* p) const {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), wide_);
    }
    // lanes(at) compares the 16 bytes from at on; their top bits make the mask.
    template <typename Lanes>
    static std::uint64_t Sse2(Lanes&& lanes) {
        std::uint64_t mask = 0;
        for (std::size_t at = 0; at < kBlockBytes; at += 16) {
            const auto bits = static_cast<unsigned>(_mm_movemask_epi8(lanes(at)));
            mask |= std::uint64_t{bits} << at;
        }
        return mask;
    }
    __m128i wide_;
#endif
    char byte_;
};

}  // namespace orvalen::scan
