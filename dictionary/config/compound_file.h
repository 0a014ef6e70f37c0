#pragma once
// A reader of OLE compound files (Microsoft's "Compound File Binary" format): the header, the
// sector allocation tables, the directory and the streams, read from bytes already in memory.
// Every sector number, chain and directory link is checked before it is followed, so that a
// damaged or crafted file ends in a CompoundFileError, never in a read out of bounds or a loop.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvalen {

class CompoundFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class CompoundFile {
  public:
    enum class Type : std::uint8_t { kEmpty = 0, kStorage = 1, kStream = 2, kRoot = 5 };

    struct Entry {
        std::string name;  // UTF-8, from the UTF-16 of the file
        Type type = Type::kEmpty;
        std::uint32_t left = kNoStream;
        std::uint32_t right = kNoStream;
        std::uint32_t child = kNoStream;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };
    static constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

    // Reads the structure of the file; the bytes must outlive the reader. Throws
    // CompoundFileError when they are not a compound file or its tables are damaged.
    explicit CompoundFile(std::string_view bytes);

    const std::vector<Entry>& Entries() const { return entries_; }
    // The entries directly under a storage (0 is the root), in the directory's order of names.
    std::vector<std::uint32_t> Children(std::uint32_t storage) const;
    // The entry at a path of names parted by '/', compared as the format compares them (case
    // of Latin letters ignored); nothing when there is none.
    std::optional<std::uint32_t> Find(std::string_view path) const;
    // A stream's bytes. Throws CompoundFileError when its chain is damaged.
    std::string ReadStream(std::uint32_t entry) const;

  private:
    // The steps of reading the file: where the sectors of the allocation table are (in the
    // header, then in a chain of list sectors), the table, the directory, the mini stream with
    // its own table.
    std::vector<std::uint32_t> TableSectors(std::uint32_t fatSectors, std::uint32_t nextListSector,
                                            std::uint32_t listSectors) const;
    void ReadTable(const std::vector<std::uint32_t>& tableSectors);
    void ReadDirectory(std::uint32_t firstDirectory, std::uint16_t major);
    void ReadMiniStream(std::uint32_t firstMiniFat);
    std::string_view Sector(std::uint32_t sector) const;
    // The sectors of a chain in the main table, from start; exactly count of them when count
    // is given, else up to the end-of-chain mark.
    std::vector<std::uint32_t> Chain(std::uint32_t start, std::optional<std::size_t> count,
                                     const char* what) const;

    std::string_view bytes_;
    std::size_t sectorSize_ = 512;
    std::size_t sectorCount_ = 0;  // whole or partial sectors after the header
    std::uint32_t miniCutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::string miniStream_;
    std::vector<Entry> entries_;
};

}  // namespace orvalen
