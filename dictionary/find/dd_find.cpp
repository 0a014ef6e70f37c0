#include "find/dd_find.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/byte_scan.h"

namespace orvalen {
namespace {

constexpr char kSeparator = '\n';
// Separators after the last entry, past the longest value: a 64-byte block read at any
// position of the text, and at that position plus a query's length, stays inside the buffer.
constexpr std::size_t kPadding = 64;

constexpr auto kFold = [] {
    std::array<unsigned char, 256> fold{};
    for (int b = 0; b < 256; ++b) fold[b] = static_cast<unsigned char>(b);
    for (int b = 'A'; b <= 'Z'; ++b) fold[b] = static_cast<unsigned char>(b + 32);
    for (int b = 0xC0; b <= 0xDF; ++b) fold[b] = static_cast<unsigned char>(b + 32);  // А-Я
    // The capitals outside А-Я stand scattered over 0x80-0xBF, each apart from its small one.
    constexpr std::pair<int, int> kPairs[] = {
        {0xA8, 0xB8},  // Ё ё
        {0x80, 0x90},  // Ђ ђ
        {0x81, 0x83},  // Ѓ ѓ
        {0x8A, 0x9A},  // Љ љ
        {0x8C, 0x9C},  // Њ њ
        {0x8D, 0x9D},  // Ќ ќ
        {0x8E, 0x9E},  // Ћ ћ
        {0x8F, 0x9F},  // Џ џ
        {0xA1, 0xA2},  // Ў ў
        {0xA3, 0xBC},  // Ј ј
        {0xA5, 0xB4},  // Ґ ґ
        {0xAA, 0xBA},  // Є є
        {0xB2, 0xB3},  // І і
        {0xAF, 0xBF},  // Ї ї
        {0xBD, 0xBE},  // Ѕ ѕ
    };
    for (const auto& [capital, small] : kPairs) fold[capital] = static_cast<unsigned char>(small);
    return fold;
}();

void AppendFolded(std::string_view text, std::string& out) {
    for (char c : text) out += static_cast<char>(kFold[static_cast<unsigned char>(c)]);
}

// TrimControls, inline for the index build's million calls.
inline std::string_view Trim(std::string_view text) {
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && static_cast<unsigned char>(*b) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(e[-1]) <= 32) --e;
    return {b, static_cast<std::size_t>(e - b)};
}

bool IsSearchable(const std::optional<TDDEntry>& entry) {
    return entry && entry->Kind != dkHeader;
}

}  // namespace

unsigned char FoldCp1251(unsigned char byte) {
    return kFold[byte];
}

std::string FoldCp1251(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendFolded(text, out);
    return out;
}

void DictFinder::FreeBytes::operator()(char* bytes) const {
    std::free(bytes);
}

// The query as the haystack holds its values: trimmed and folded.
class DictFinder::Query {
  public:
    Query(std::string_view query, std::size_t longest) {
        query = TrimControls(query);
        if (query.empty() || query.find(kSeparator) != std::string_view::npos) return;
        folded_ = FoldCp1251(query);
        searchable_ = folded_.size() <= longest;
    }
    const std::string& Folded() const { return folded_; }
    // False when no value can hold it: empty, or longer than the longest value.
    bool Searchable() const { return searchable_; }

  private:
    std::string folded_;
    bool searchable_ = false;
};

DictFinder::DictFinder(const DictTree& tree) {
    // Sized by what the entries hold, never by the count of nodes: a tree of millions of
    // blank entries indexes nothing. The text grows by doubling; a large block grows in place.
    std::size_t capacity = 0;
    std::size_t used = 0;
    const auto ensure = [&](std::size_t more) {
        if (used + more <= capacity) return;
        capacity = std::max({2 * capacity, used + more, std::size_t{1} << 16});
        char* grown = static_cast<char*>(std::realloc(haystack_.get(), capacity));
        if (grown == nullptr) throw std::bad_alloc();
        (void)haystack_.release();
        haystack_.reset(grown);
    };

    NodeId lastTable = kNoNode;  // the node of the last table entry taken
    ForEachInTreeOrder(tree, [&](NodeId node) {
        const std::optional<TDDEntry> entry = tree.Entry(node);
        if (!IsSearchable(entry)) return;
        const std::string_view name = Trim(entry->Raw(TDDField::Name));
        // A table's full name, where the file gives one, holds its description and more.
        const std::string fullName = entry->Kind == dkTable ? entry->FullName() : std::string();
        const std::string_view descr =
            fullName.empty() ? Trim(entry->Raw(TDDField::Descr)) : std::string_view(fullName);
        // An entry of blanks alone can match no query.
        if (name.empty() && descr.empty()) return;
        longest_ = std::max({longest_, name.size(), descr.size()});
        ensure(name.size() + descr.size() + 2);
        std::uint8_t flags = 0;
        if (entry->Kind == dkTable) {
            flags = kTable;
            lastTable = node;
            // As the copy of the table writes it (QueryName): an SQL table without an SQL name
            // by its own name.
            const std::string_view sqlName = entry->sqlDictionary
                                                 ? Trim(entry->Raw(TDDField::SQLTableName))
                                                 : std::string_view();
            const std::string_view copy = sqlName.empty() ? name : sqlName;
            tables_.push_back({static_cast<Match>(nodes_.size()),
                               static_cast<std::uint32_t>(copyNames_.size()),
                               static_cast<std::uint8_t>(std::min<std::size_t>(copy.size(), 255)),
                               !sqlName.empty()});
            AppendFolded(copy.substr(0, tables_.back().length), copyNames_);
        } else if (lastTable != kNoNode && tree.Parent(node) == lastTable) {
            flags = kInTable;
            if (KindInfo(entry->Kind).keyedByTable) flags |= kMember;
        }
        flags_.push_back(flags);
        nodes_.push_back(node);
        starts_.push_back(static_cast<std::uint32_t>(used));
        char* out = haystack_.get() + used;
        for (char c : name) *out++ = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
        *out++ = kSeparator;
        for (char c : descr) *out++ = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
        *out++ = kSeparator;
        used = static_cast<std::size_t>(out - haystack_.get());
    });
    starts_.push_back(static_cast<std::uint32_t>(used));
    ensure(kPadding + longest_);
    std::memset(haystack_.get() + used, kSeparator, kPadding + longest_);
    haystackBytes_ = used + kPadding + longest_;
    // Shrinking keeps the block in place (a large one without touching its pages).
    // Never to 0 bytes: the padding is always there.
    if (char* cut = static_cast<char*>(
            std::realloc(haystack_.get(), haystackBytes_))) {  // NOLINT(clang-analyzer-optin.*)
        (void)haystack_.release();
        haystack_.reset(cut);
    }
    starts_.shrink_to_fit();
    nodes_.shrink_to_fit();
    flags_.shrink_to_fit();
    tables_.shrink_to_fit();
    copyNames_.shrink_to_fit();
}

namespace {

// The positions of a 64-byte block of the haystack where a match of the query may begin: its
// first byte there and its last byte n - 1 further on. A test of the bytes between confirms.
class Candidates {
  public:
    Candidates(const char* haystack, std::string_view query)
        : h_(haystack), q_(query.data()), n_(query.size()), first_(q_[0]), last_(q_[n_ - 1]) {}

    // Bit i stands for position at + i. Reads h[at, at + 64 + n - 1).
    std::uint64_t At(std::size_t at) const {
        const char* a = h_ + at;
        return first_.BothMask(a, last_, a + n_ - 1);
    }

    bool Confirmed(std::size_t pos) const {
        return n_ <= 2 || std::memcmp(h_ + pos + 1, q_ + 1, n_ - 2) == 0;
    }

  private:
    const char* h_;
    const char* q_;
    std::size_t n_;
    scan::ByteFinder first_;
    scan::ByteFinder last_;
};

// The bits of positions below `count`, for count < 64.
inline std::uint64_t Below(std::size_t count) {
    return (std::uint64_t{1} << count) - 1;
}

}  // namespace

namespace {

enum Rank : std::uint8_t { kNameIs, kNameBegins, kTableDescr, kOther, kRanks };

// The matches of a query marked by rank and entry: read rank by rank in entry order, they come
// best first, and in tree order within a rank, however they were found.
class RankedMarks {
  public:
    explicit RankedMarks(std::size_t entries)
        : words_(entries / 64 + 1), bits_(kRanks * words_, 0) {}

    void Mark(std::size_t entry, std::uint8_t rank) {
        bits_[rank * words_ + entry / 64] |= std::uint64_t{1} << (entry % 64);
    }

    // first, then the marked entries rank by rank, those of first left out.
    std::vector<DictFinder::Match> Take(const std::vector<DictFinder::Match>& first) const {
        std::vector<DictFinder::Match> taken(first);
        std::sort(taken.begin(), taken.end());
        std::size_t count = first.size();
        for (const std::uint64_t word : bits_)
            count += static_cast<std::size_t>(std::popcount(word));
        std::vector<DictFinder::Match> out(first);
        out.reserve(count);
        for (std::size_t i = 0; i < bits_.size(); ++i) {
            const std::size_t base = 64 * (i % words_);
            for (std::uint64_t bits = bits_[i]; bits != 0; bits &= bits - 1) {
                const auto entry = static_cast<DictFinder::Match>(
                    base + static_cast<std::size_t>(std::countr_zero(bits)));
                if (taken.empty() || !std::binary_search(taken.begin(), taken.end(), entry))
                    out.push_back(entry);
            }
        }
        return out;
    }

  private:
    std::size_t words_;
    std::vector<std::uint64_t> bits_;
};

}  // namespace

std::uint8_t DictFinder::RankOf(Match k, std::size_t pos, std::string_view folded) const {
    // pos is where the query first occurs in the entry, so it stands at the start exactly
    // when the name begins with it.
    const char* h = haystack_.get();
    const std::size_t start = starts_[k];
    if (pos == start) return h[start + folded.size()] == kSeparator ? kNameIs : kNameBegins;
    if ((flags_[k] & kTable) == 0) return kOther;
    const char* end = h + starts_[k + 1] - 1;  // the description's separator
    const char* nameEnd =
        static_cast<const char*>(std::memchr(h + start, kSeparator, starts_[k + 1] - start));
    if (h + pos > nameEnd) return kTableDescr;
    const std::string_view descr(nameEnd + 1, static_cast<std::size_t>(end - nameEnd - 1));
    return descr.find(folded) != std::string_view::npos ? kTableDescr : kOther;
}

std::vector<DictFinder::Match> DictFinder::Find(std::string_view queryCp1251) const {
    const Query query(queryCp1251, longest_);
    std::vector<Match> first = CopyFormMatches(query);
    if (!query.Searchable() || nodes_.empty()) return first;
    const std::string& folded = query.Folded();
    const Candidates candidates(haystack_.get(), folded);
    const std::size_t end = starts_.back();
    RankedMarks marks(nodes_.size());
    std::size_t k = 0;
    std::size_t at = 0;
    std::uint64_t mask = candidates.At(at);
    for (;;) {
        if (mask == 0) {
            at += 64;
            if (at >= end) break;
            mask = candidates.At(at);
            continue;
        }
        const std::size_t pos = at + static_cast<std::size_t>(std::countr_zero(mask));
        // The padding holds separators only, where no query matches; past the end is no entry.
        if (pos >= end) break;
        if (!candidates.Confirmed(pos)) {
            mask &= mask - 1;
            continue;
        }
        // Matches only rise, so the entry of each is found by walking on from the last one.
        while (starts_[k + 1] <= pos) ++k;
        marks.Mark(k, RankOf(static_cast<Match>(k), pos, folded));
        // The entry is taken: the search goes on at the next one.
        const std::size_t next = starts_[++k];
        if (next - at < 64) {
            mask &= ~Below(next - at);
        } else {
            at = next;
            if (at >= end) break;
            mask = candidates.At(at);
        }
    }
    return marks.Take(first);
}

std::vector<DictFinder::Match> DictFinder::Refine(const std::vector<Match>& previous,
                                                  std::string_view queryCp1251) const {
    const Query query(queryCp1251, longest_);
    std::vector<Match> first = CopyFormMatches(query);
    if (!query.Searchable() || nodes_.empty()) return first;
    // Marked by entry and rank, whatever the order of previous: what matches the longer query
    // may rank otherwise than it did.
    RankedMarks marks(nodes_.size());
    const std::string& folded = query.Folded();
    const Candidates candidates(haystack_.get(), folded);
    const std::size_t n = folded.size();
    // The entries of previous are tested in tree order: ranked, they would be read from all
    // over the text, a cache miss each.
    std::vector<std::uint64_t> wanted(nodes_.size() / 64 + 1, 0);
    for (const Match k : previous)
        if (k < nodes_.size()) wanted[k / 64] |= std::uint64_t{1} << (k % 64);
    for (std::size_t word = 0; word < wanted.size(); ++word) {
        for (std::uint64_t bits = wanted[word]; bits != 0; bits &= bits - 1) {
            const auto k =
                static_cast<Match>(64 * word + static_cast<std::size_t>(std::countr_zero(bits)));
            const std::size_t to = starts_[k + 1];
            std::size_t found = to;  // the first match, at the entry's end when none
            for (std::size_t at = starts_[k]; found == to && at + n <= to; at += 64) {
                std::uint64_t mask = candidates.At(at);
                // Only matches that end inside the entry count.
                const std::size_t room = to - n + 1 - at;
                if (room < 64) mask &= Below(room);
                for (; mask != 0 && found == to; mask &= mask - 1) {
                    const std::size_t pos = at + static_cast<std::size_t>(std::countr_zero(mask));
                    if (candidates.Confirmed(pos)) found = pos;
                }
            }
            if (found != to) marks.Mark(k, RankOf(k, found, folded));
        }
    }
    return marks.Take(first);
}

bool DictFinder::NameIs(Match k, std::string_view folded) const {
    // Names are short, and the padding holds more than one: the read stays inside the text.
    const char* at = haystack_.get() + starts_[k];
    return std::memcmp(at, folded.data(), folded.size()) == 0 && at[folded.size()] == kSeparator;
}

bool DictFinder::NameBegins(Match k, std::string_view folded) const {
    // The query holds no separator, so bytes equal to it lie within the name.
    const char* at = haystack_.get() + starts_[k];
    return at[0] != kSeparator && std::memcmp(at, folded.data(), folded.size()) == 0;
}

std::vector<DictFinder::Match> DictFinder::CopyFormMatches(const Query& query) const {
    // What Ctrl+C puts for a node (QueryName) and reads differently from its Name: a field or
    // index as table.member, and an SQL table by its SQL name. While such a copy is typed, the
    // table's members that begin with what follows the dot come next, so that the bar finds
    // them from the dot on.
    std::vector<Match> found;
    std::vector<Match> begun;
    const std::string_view q = query.Folded();
    if (q.empty()) return found;
    for (const TableCopy& table : tables_)
        if (table.ownName && CopyName(table) == q) found.push_back(table.entry);
    for (std::size_t dot = q.find('.'); dot != std::string_view::npos; dot = q.find('.', dot + 1)) {
        const std::string_view owner = q.substr(0, dot);
        const std::string_view member = q.substr(dot + 1);
        if (owner.empty() || member.size() > limits::kName) continue;
        for (const TableCopy& table : tables_) {
            if (CopyName(table) != owner) continue;
            for (std::size_t j = table.entry + 1; j < nodes_.size() && (flags_[j] & kInTable);
                 ++j) {
                if ((flags_[j] & kMember) == 0) continue;
                const auto k = static_cast<Match>(j);
                if (!member.empty() && NameIs(k, member))
                    found.push_back(k);
                else if (NameBegins(k, member))
                    begun.push_back(k);
            }
        }
    }
    // Tree order, each once, however many ways the dots split the query; a member named so
    // by one split and begun by another counts as named.
    const auto sortUnique = [](std::vector<Match>& matches) {
        std::sort(matches.begin(), matches.end());
        matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    };
    sortUnique(found);
    sortUnique(begun);
    std::erase_if(begun,
                  [&](Match k) { return std::binary_search(found.begin(), found.end(), k); });
    found.insert(found.end(), begun.begin(), begun.end());
    return found;
}

std::vector<NodeId> DictFinder::Nodes(const std::vector<Match>& matches) const {
    std::vector<NodeId> nodes;
    nodes.reserve(matches.size());
    for (const Match m : matches) nodes.push_back(nodes_[m]);
    return nodes;
}

std::size_t DictFinder::MemoryBytes() const {
    return sizeof(*this) + haystackBytes_ + starts_.capacity() * sizeof(std::uint32_t) +
           nodes_.capacity() * sizeof(NodeId) + flags_.capacity() +
           tables_.capacity() * sizeof(TableCopy) + copyNames_.capacity();
}

std::string NodePath(const DictTree& tree, NodeId node) {
    std::vector<NodeId> chain;
    for (NodeId n = node; n != kNoNode; n = tree.Parent(n)) chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) path += " / ";
        path += TrimControls(tree.Caption(*it));
    }
    return path;
}

}  // namespace orvalen
