// orvalen-gen-dd: writes a made-up data dictionary of an exact size for load benchmarks.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "dd_generator.h"

namespace {

constexpr const char* kUsage =
    "Usage: orvalen-gen-dd OUT.dd BYTES [SEED]\n"
    "       orvalen-gen-dd --mutate FROM.dd OUT.dd [SEED]\n"
    "Writes a made-up 1C:Enterprise 7 data dictionary of exactly BYTES bytes to OUT.dd:\n"
    "system tables, catalogs, documents, registers, calculation journals and accounting\n"
    "tables with Windows-1251 descriptions and CR LF line breaks. The same SEED (default 1)\n"
    "always gives the same file.\n"
    "With --mutate, writes FROM.dd as a new version of it: about a percent of its tables\n"
    "removed, added and redescribed, of its fields and indexes removed, added and changed.\n";

std::uint64_t ParseNumber(std::string_view text, const char* what) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument(std::string("not a number for ") + what + ": " +
                                    std::string(text));
    return value;
}

// The command itself; main reports what it throws.
int Run(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 4 && argc <= 5 && std::strcmp(argv[1], "--mutate") == 0) {
        const std::uint64_t seed = argc == 5 ? ParseNumber(argv[4], "SEED") : 1;
        const auto counts = orvalen::bench::MutateDictionary(argv[2], argv[3], seed);
        std::fprintf(stderr, "%s\n", orvalen::bench::Describe(counts).c_str());
        return 0;
    }
    if (argc < 3 || argc > 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::uint64_t target = ParseNumber(argv[2], "BYTES");
    const std::uint64_t seed = argc == 4 ? ParseNumber(argv[3], "SEED") : 1;
    orvalen::bench::GenerateDictionary(argv[1], target, seed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "orvalen-gen-dd: %s\n%s", error.what(), kUsage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvalen-gen-dd: %s\n", error.what());
        return 1;
    }
}
