#pragma once
// Small compound files made in the tests: a version 3 file (512-byte sectors) of the given
// streams, with the storages their paths name, streams under 4096 bytes in the mini stream. The
// layout is kept, so that a test can damage a chosen table entry and see the reader refuse it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvalen::test {

struct BuiltCompoundFile {
    std::string bytes;
    std::vector<std::uint32_t> fatSectors;      // where the allocation table's sectors are
    std::vector<std::uint32_t> directory;       // the directory's sectors
    std::vector<std::uint32_t> miniFatSectors;  // the mini allocation table's sectors
    // Each stream's chain (its sectors, or its mini sectors for a small one) and its entry.
    std::map<std::string, std::vector<std::uint32_t>> chains;
    std::map<std::string, std::uint32_t> entryOf;

    static std::size_t SectorOffset(std::uint32_t sector) { return (sector + 1) * 512; }
    std::size_t EntryOffset(std::uint32_t entry) const {
        return SectorOffset(directory[entry / 4]) + (entry % 4) * 128;
    }
    void Put32(std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    // Sets what the allocation table (or the mini one) says follows a sector.
    void SetNext(std::uint32_t sector, std::uint32_t next) {
        Put32(SectorOffset(fatSectors[sector / 128]) + (sector % 128) * 4, next);
    }
    void SetMiniNext(std::uint32_t sector, std::uint32_t next) {
        Put32(SectorOffset(miniFatSectors[sector / 128]) + (sector % 128) * 4, next);
    }
};

struct StreamSpec {
    std::string path;  // storages and the stream's name parted by '/'
    std::string bytes;
};

BuiltCompoundFile BuildCompoundFile(const std::vector<StreamSpec>& streams);

}  // namespace orvalen::test
