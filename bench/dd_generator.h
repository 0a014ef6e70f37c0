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

// What a mutation did, by kind of change.
struct MutationCounts {
    std::uint64_t tablesAdded = 0, tablesRemoved = 0, tablesChanged = 0;
    std::uint64_t entriesAdded = 0, entriesRemoved = 0, entriesChanged = 0;
};

// Writes to `to` the dictionary at `from` as a new version of its configuration might have it:
// some tables gone with all they hold, new tables, other descriptions; fields and indexes
// removed, added and with other values. About a percent of each; the same seed always gives the
// same file. Throws std::runtime_error when a file cannot be read or written.
MutationCounts MutateDictionary(const std::string& from, const std::string& to, std::uint64_t seed);

// The counts in one line, without its end: "tables: 3 added, 2 removed, 5 changed; fields and
// indexes: ...".
std::string Describe(const MutationCounts& counts);

}  // namespace orvalen::bench
