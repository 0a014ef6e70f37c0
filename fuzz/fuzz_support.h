#pragma once
// The checks of the fuzz targets: a failed one names its file, line and values, then aborts, so
// that libFuzzer keeps the input that showed it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace orvalen::fuzz {

// file is the caller's, as the compiler names it; only its last part is printed.
[[noreturn]] inline void Fail(const char* what, int line, const std::string& detail = {},
                              const char* file = __builtin_FILE()) {
    const char* slash = std::strrchr(file, '/');
    std::fprintf(stderr, "%s:%d: check failed: %s %s\n", slash != nullptr ? slash + 1 : file, line,
                 what, detail.c_str());
    std::abort();
}

// A value for a failure message. A target adds overloads for its own types to this namespace.
inline std::string Show(const std::string& s) {
    return s;
}
inline std::string Show(std::string_view s) {
    return std::string(s);
}
template <typename T>
std::string Show(T value) {
    return std::to_string(value);
}

}  // namespace orvalen::fuzz

#define CHECK(cond)                                          \
    do {                                                     \
        if (!(cond)) ::orvalen::fuzz::Fail(#cond, __LINE__); \
    } while (0)
#define CHECK_EQ(a, b)                                                                       \
    do {                                                                                     \
        if (!((a) == (b)))                                                                   \
            ::orvalen::fuzz::Fail(                                                           \
                #a " == " #b, __LINE__,                                                      \
                "[" + ::orvalen::fuzz::Show(a) + "] vs [" + ::orvalen::fuzz::Show(b) + "]"); \
    } while (0)
