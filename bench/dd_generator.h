#pragma once
// A made-up data dictionary for load benchmarks: the layout, kinds and proportions of a large
// 1C:Enterprise 7 configuration, Windows-1251 text, CR LF line breaks.

#include <cstdint>
#include <string>

namespace orvalen::bench {

// Writes exactly bytes bytes to path; the same seed always gives the same file. Throws
// std::invalid_argument when bytes is too small for the header, std::runtime_error when the
// file cannot be written.
void GenerateDictionary(const std::string& path, std::uint64_t bytes, std::uint64_t seed);

}  // namespace orvalen::bench
