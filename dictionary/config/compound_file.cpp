#include "config/compound_file.h"

#include <algorithm>
#include <cstring>

namespace orvalen {

namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderBytes = 512;
constexpr std::size_t kEntryBytes = 128;
constexpr std::size_t kMiniSectorSize = 64;
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// The header's own list of the first table sectors; the rest are listed in chained sectors.
constexpr std::size_t kHeaderTableSectors = 109;

std::uint16_t U16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}
std::uint32_t U32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(U16(bytes, at)) |
           (static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16);
}
std::uint64_t U64(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint64_t>(U32(bytes, at)) |
           (static_cast<std::uint64_t>(U32(bytes, at + 4)) << 32);
}

[[noreturn]] void Damaged(const std::string& what) {
    throw CompoundFileError(what);
}

void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A name of at most 31 UTF-16 units and its terminator; a stray surrogate becomes U+FFFD.
std::string NameOf(std::string_view entry) {
    std::size_t units = std::min<std::size_t>(U16(entry, 64) / 2, 32);
    if (units > 0) --units;  // the length counts the terminator
    std::string name;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = U16(entry, i * 2);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const char32_t low = U16(entry, (i + 1) * 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(c, name);
    }
    return name;
}

char FoldLatin(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldLatin(x) == FoldLatin(y);
           });
}

}  // namespace

CompoundFile::CompoundFile(std::string_view bytes) : bytes_(bytes) {
    if (bytes.size() < sizeof kSignature ||
        std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        Damaged("not a compound file");
    if (bytes.size() < kHeaderBytes) Damaged("too short for a compound file");
    if (U16(bytes, 28) != 0xFFFE) Damaged("a compound file of an unknown byte order");
    const std::uint16_t major = U16(bytes, 26);
    const std::uint16_t shift = U16(bytes, 30);
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)))
        Damaged("a compound file of an unknown version");
    if (U16(bytes, 32) != 6) Damaged("a compound file of an unknown mini sector size");
    sectorSize_ = std::size_t{1} << shift;
    if (bytes.size() < sectorSize_) Damaged("too short for a compound file");
    sectorCount_ = (bytes.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_;

    const std::uint32_t fatSectors = U32(bytes, 44);
    const std::uint32_t firstDirectory = U32(bytes, 48);
    miniCutoff_ = U32(bytes, 56);
    const std::uint32_t firstMiniFat = U32(bytes, 60);
    const std::uint32_t nextListSector = U32(bytes, 68);
    const std::uint32_t listSectors = U32(bytes, 72);
    if (fatSectors > sectorCount_ || listSectors > sectorCount_)
        Damaged("the allocation table is larger than the file");

    ReadTable(TableSectors(fatSectors, nextListSector, listSectors));
    ReadDirectory(firstDirectory, major);
    if (entries_.empty() || entries_[0].type != Type::kRoot)
        Damaged("the compound file has no root entry");

    ReadMiniStream(firstMiniFat);
}

std::vector<std::uint32_t> CompoundFile::TableSectors(std::uint32_t fatSectors,
                                                      std::uint32_t nextListSector,
                                                      std::uint32_t listSectors) const {
    // Where the sectors of the allocation table are: in the header, then in chained sectors
    // whose last number is the next of them.
    std::vector<std::uint32_t> tableSectors;
    tableSectors.reserve(fatSectors);
    for (std::size_t i = 0; i < kHeaderTableSectors && tableSectors.size() < fatSectors; ++i)
        tableSectors.push_back(U32(bytes_, 76 + i * 4));
    const std::size_t perListSector = sectorSize_ / 4 - 1;
    std::vector<bool> seenList(sectorCount_, false);
    for (std::uint32_t n = 0; n < listSectors && tableSectors.size() < fatSectors; ++n) {
        if (nextListSector >= sectorCount_)
            Damaged("a sector of the allocation table's list is out of the file");
        if (seenList[nextListSector]) Damaged("the allocation table's list runs in a loop");
        seenList[nextListSector] = true;
        const std::string_view list = Sector(nextListSector);
        if (list.size() < sectorSize_) Damaged("the file is truncated");
        for (std::size_t i = 0; i < perListSector && tableSectors.size() < fatSectors; ++i)
            tableSectors.push_back(U32(list, i * 4));
        nextListSector = U32(list, perListSector * 4);
    }
    if (tableSectors.size() < fatSectors) Damaged("the allocation table's list is cut short");

    return tableSectors;
}

void CompoundFile::ReadTable(const std::vector<std::uint32_t>& tableSectors) {
    fat_.reserve(tableSectors.size() * (sectorSize_ / 4));
    for (const std::uint32_t sector : tableSectors) {
        if (sector >= sectorCount_) Damaged("a sector of the allocation table is out of the file");
        const std::string_view table = Sector(sector);
        if (table.size() < sectorSize_) Damaged("the file is truncated");
        for (std::size_t i = 0; i < sectorSize_; i += 4) fat_.push_back(U32(table, i));
    }
}

void CompoundFile::ReadDirectory(std::uint32_t firstDirectory, std::uint16_t major) {
    for (const std::uint32_t sector : Chain(firstDirectory, std::nullopt, "the directory")) {
        const std::string_view block = Sector(sector);
        for (std::size_t at = 0; at + kEntryBytes <= block.size(); at += kEntryBytes) {
            const std::string_view raw = block.substr(at, kEntryBytes);
            Entry e;
            const auto type = static_cast<unsigned char>(raw[66]);
            e.type = type == 1 || type == 2 || type == 5 ? static_cast<Type>(type) : Type::kEmpty;
            if (e.type != Type::kEmpty) e.name = NameOf(raw);
            e.left = U32(raw, 68);
            e.right = U32(raw, 72);
            e.child = U32(raw, 76);
            e.start = U32(raw, 116);
            // Version 3 files may leave garbage in the size's high half.
            e.size = major == 3 ? U32(raw, 120) : U64(raw, 120);
            entries_.push_back(std::move(e));
        }
    }
}

void CompoundFile::ReadMiniStream(std::uint32_t firstMiniFat) {
    // The small streams live in sectors of 64 bytes inside the root's own stream.
    const Entry& root = entries_[0];
    if (root.size > bytes_.size()) Damaged("the mini stream is larger than the file");
    if (root.size > 0) {
        const std::size_t size = static_cast<std::size_t>(root.size);
        for (const std::uint32_t sector :
             Chain(root.start, (size + sectorSize_ - 1) / sectorSize_, "the mini stream")) {
            const std::string_view block = Sector(sector);
            miniStream_.append(block.substr(0, std::min(block.size(), size - miniStream_.size())));
        }
        if (miniStream_.size() < size) Damaged("the file is truncated");
    }
    if (firstMiniFat != kEndOfChain) {
        for (const std::uint32_t sector :
             Chain(firstMiniFat, std::nullopt, "the mini allocation table")) {
            const std::string_view table = Sector(sector);
            if (table.size() < sectorSize_) Damaged("the file is truncated");
            for (std::size_t i = 0; i < sectorSize_; i += 4) miniFat_.push_back(U32(table, i));
        }
    }
}

std::string_view CompoundFile::Sector(std::uint32_t sector) const {
    const std::size_t offset = (std::size_t{sector} + 1) * sectorSize_;
    return bytes_.substr(offset, std::min(sectorSize_, bytes_.size() - offset));
}

std::vector<std::uint32_t> CompoundFile::Chain(std::uint32_t start,
                                               std::optional<std::size_t> count,
                                               const char* what) const {
    std::vector<std::uint32_t> sectors;
    std::vector<bool> seen(sectorCount_, false);
    std::uint32_t sector = start;
    while (count ? sectors.size() < *count : sector != kEndOfChain) {
        if (sector == kEndOfChain) Damaged(std::string(what) + " ends before its size");
        if (sector > kMaxRegularSector || sector >= sectorCount_ || sector >= fat_.size())
            Damaged(std::string(what) + " has a sector out of the file");
        if (seen[sector]) Damaged(std::string(what) + " runs in a loop");
        seen[sector] = true;
        sectors.push_back(sector);
        sector = fat_[sector];
    }
    return sectors;
}

std::vector<std::uint32_t> CompoundFile::Children(std::uint32_t storage) const {
    std::vector<std::uint32_t> out;
    if (storage >= entries_.size()) return out;
    // In order through the tree of siblings; a link back to an entry already met is damage.
    std::vector<bool> seen(entries_.size(), false);
    std::vector<std::uint32_t> stack;
    std::uint32_t node = entries_[storage].child;
    while (node != kNoStream || !stack.empty()) {
        while (node != kNoStream) {
            if (node >= entries_.size()) Damaged("the directory links to a missing entry");
            if (seen[node] || node == storage) Damaged("the directory runs in a loop");
            seen[node] = true;
            stack.push_back(node);
            node = entries_[node].left;
        }
        node = stack.back();
        stack.pop_back();
        if (entries_[node].type != Type::kEmpty) out.push_back(node);
        node = entries_[node].right;
    }
    return out;
}

std::optional<std::uint32_t> CompoundFile::Find(std::string_view path) const {
    std::uint32_t current = 0;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (entries_[current].type == Type::kStream) return std::nullopt;
        const std::vector<std::uint32_t> children = Children(current);
        const auto found = std::find_if(children.begin(), children.end(), [&](std::uint32_t id) {
            return SameName(entries_[id].name, part);
        });
        if (found == children.end()) return std::nullopt;
        current = *found;
    }
    return current;
}

std::string CompoundFile::ReadStream(std::uint32_t entry) const {
    if (entry >= entries_.size() || entries_[entry].type != Type::kStream) Damaged("not a stream");
    const Entry& e = entries_[entry];
    if (e.size > bytes_.size()) Damaged("the stream \"" + e.name + "\" is larger than the file");
    const auto size = static_cast<std::size_t>(e.size);
    std::string out;
    out.reserve(size);
    const std::string what = "the stream \"" + e.name + "\"";
    if (e.size < miniCutoff_) {
        std::vector<bool> seen(miniFat_.size(), false);
        std::uint32_t sector = e.start;
        while (out.size() < size) {
            if (sector == kEndOfChain) Damaged(what + " ends before its size");
            // The stream's last mini sector may end where the mini stream ends, short of 64.
            const std::size_t want = std::min(kMiniSectorSize, size - out.size());
            if (sector >= miniFat_.size() ||
                std::size_t{sector} * kMiniSectorSize + want > miniStream_.size())
                Damaged(what + " has a sector out of the mini stream");
            if (seen[sector]) Damaged(what + " runs in a loop");
            seen[sector] = true;
            out.append(miniStream_, std::size_t{sector} * kMiniSectorSize, want);
            sector = miniFat_[sector];
        }
        return out;
    }
    for (const std::uint32_t sector :
         Chain(e.start, (size + sectorSize_ - 1) / sectorSize_, what.c_str())) {
        const std::string_view block = Sector(sector);
        const std::size_t want = std::min(sectorSize_, size - out.size());
        if (block.size() < want) Damaged("the file is truncated");
        out.append(block.substr(0, want));
    }
    return out;
}

}  // namespace orvalen
