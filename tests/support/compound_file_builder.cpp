#include "compound_file_builder.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace orvalen::test {

namespace {

constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFatMark = 0xFFFFFFFD;
constexpr std::uint32_t kNone = 0xFFFFFFFF;

struct Node {
    std::string name;
    int type = 1;  // 1 storage, 2 stream, 5 root
    std::string bytes;
    std::vector<std::uint32_t> children;
    std::uint32_t left = kNone, right = kNone, child = kNone;
    std::uint32_t start = kEnd;
};

void Put(std::string& out, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The format's order of siblings: shorter names first, then by upper-cased characters.
bool Before(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    std::string x = a, y = b;
    for (char& c : x) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : y) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return x < y;
}

}  // namespace

BuiltCompoundFile BuildCompoundFile(const std::vector<StreamSpec>& streams) {
    std::vector<Node> nodes(1);
    nodes[0].name = "Root Entry";
    nodes[0].type = 5;
    BuiltCompoundFile built;
    for (const StreamSpec& s : streams) {
        std::uint32_t parent = 0;
        std::string_view path = s.path;
        while (true) {
            const std::size_t slash = path.find('/');
            const std::string part(path.substr(0, slash));
            const bool last = slash == std::string_view::npos;
            auto& kids = nodes[parent].children;
            auto found = std::find_if(kids.begin(), kids.end(),
                                      [&](std::uint32_t id) { return nodes[id].name == part; });
            std::uint32_t id;
            if (found != kids.end()) {
                id = *found;
            } else {
                id = static_cast<std::uint32_t>(nodes.size());
                Node n;
                n.name = part;
                n.type = last ? 2 : 1;
                nodes.push_back(n);
                nodes[parent].children.push_back(id);
            }
            if (last) {
                nodes[id].bytes = s.bytes;
                built.entryOf[s.path] = id;
                break;
            }
            parent = id;
            path = path.substr(slash + 1);
        }
    }
    // Siblings as a chain to the right in their order: a valid, if unbalanced, tree.
    for (Node& n : nodes) {
        std::sort(n.children.begin(), n.children.end(), [&](std::uint32_t a, std::uint32_t b) {
            return Before(nodes[a].name, nodes[b].name);
        });
        if (n.children.empty()) continue;
        n.child = n.children[0];
        for (std::size_t i = 0; i + 1 < n.children.size(); ++i)
            nodes[n.children[i]].right = n.children[i + 1];
    }

    std::vector<std::uint32_t> fat;
    std::vector<std::string> sectors;
    const auto allocate = [&](std::string_view data) {
        std::vector<std::uint32_t> chain;
        for (std::size_t at = 0; at < data.size(); at += 512) {
            std::string sector(data.substr(at, 512));
            sector.resize(512, '\0');
            chain.push_back(static_cast<std::uint32_t>(sectors.size()));
            sectors.push_back(sector);
            fat.push_back(kEnd);
        }
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) fat[chain[i]] = chain[i + 1];
        return chain;
    };

    std::string mini;
    std::vector<std::uint32_t> miniFat;
    for (std::uint32_t id = 1; id < nodes.size(); ++id) {
        Node& n = nodes[id];
        if (n.type != 2 || n.bytes.empty()) continue;
        std::vector<std::uint32_t> chain;
        if (n.bytes.size() < 4096) {
            for (std::size_t at = 0; at < n.bytes.size(); at += 64) {
                std::string piece = n.bytes.substr(at, 64);
                piece.resize(64, '\0');
                chain.push_back(static_cast<std::uint32_t>(miniFat.size()));
                miniFat.push_back(kEnd);
                mini += piece;
            }
            for (std::size_t i = 0; i + 1 < chain.size(); ++i) miniFat[chain[i]] = chain[i + 1];
        } else {
            chain = allocate(n.bytes);
        }
        n.start = chain[0];
        for (const auto& [path, entry] : built.entryOf)
            if (entry == id) built.chains[path] = chain;
    }
    if (!mini.empty()) nodes[0].start = allocate(mini)[0];
    std::string miniFatBytes;
    for (const std::uint32_t v : miniFat) {
        std::string four(4, '\0');
        Put(four, 0, v, 4);
        miniFatBytes += four;
    }
    while (miniFatBytes.size() % 512 != 0) miniFatBytes += std::string(4, '\xFF');
    if (!miniFatBytes.empty()) built.miniFatSectors = allocate(miniFatBytes);

    std::string directory;
    for (const Node& n : nodes) {
        std::string e(128, '\0');
        std::size_t i = 0;
        for (const char c : n.name) Put(e, 2 * i++, static_cast<unsigned char>(c), 2);
        Put(e, 64, (n.name.size() + 1) * 2, 2);
        e[66] = static_cast<char>(n.type);
        e[67] = 1;  // black
        Put(e, 68, n.left, 4);
        Put(e, 72, n.right, 4);
        Put(e, 76, n.child, 4);
        Put(e, 116, n.type == 1 ? 0 : n.start, 4);
        Put(e, 120, n.type == 5 ? mini.size() : n.bytes.size(), 8);
        directory += e;
    }
    while (directory.size() % 512 != 0) {
        std::string e(128, '\0');
        Put(e, 68, kNone, 4);
        Put(e, 72, kNone, 4);
        Put(e, 76, kNone, 4);
        directory += e;
    }
    built.directory = allocate(directory);

    // The table's own sectors, enough for every sector including themselves.
    std::size_t fatCount = 1;
    while ((sectors.size() + fatCount) > fatCount * 128) ++fatCount;
    if (fatCount > 109) throw std::length_error("too large for the header's list of tables");
    for (std::size_t i = 0; i < fatCount; ++i) {
        built.fatSectors.push_back(static_cast<std::uint32_t>(sectors.size()));
        sectors.emplace_back(512, '\0');
        fat.push_back(kFatMark);
    }
    fat.resize(fatCount * 128, kFree);
    for (std::size_t i = 0; i < fatCount; ++i)
        for (std::size_t k = 0; k < 128; ++k)
            Put(sectors[built.fatSectors[i]], k * 4, fat[i * 128 + k], 4);

    std::string header(512, '\0');
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (int i = 0; i < 8; ++i) header[i] = static_cast<char>(signature[i]);
    Put(header, 24, 0x3E, 2);
    Put(header, 26, 3, 2);
    Put(header, 28, 0xFFFE, 2);
    Put(header, 30, 9, 2);
    Put(header, 32, 6, 2);
    Put(header, 44, fatCount, 4);
    Put(header, 48, built.directory[0], 4);
    Put(header, 56, 4096, 4);
    Put(header, 60, built.miniFatSectors.empty() ? kEnd : built.miniFatSectors[0], 4);
    Put(header, 64, built.miniFatSectors.size(), 4);
    Put(header, 68, kEnd, 4);
    Put(header, 72, 0, 4);
    for (std::size_t i = 0; i < 109; ++i)
        Put(header, 76 + i * 4, i < fatCount ? built.fatSectors[i] : kFree, 4);
    built.bytes = header;
    for (const std::string& s : sectors) built.bytes += s;
    return built;
}

}  // namespace orvalen::test
