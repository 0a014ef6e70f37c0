#include "query/query_dictionary.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <utility>

#include "base/cp1251.h"
#include "base/in_parallel.h"
#include "find/dd_find.h"

namespace orvalen {
namespace {

const std::vector<std::uint32_t> kNoTables;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLatin(char c) {
    return c >= 'a' && c <= 'z';
}

void AddPrefix(std::string_view code, std::vector<std::string>& prefixes) {
    const auto prefix = CodePrefix(code);
    if (prefix && std::find(prefixes.begin(), prefixes.end(), *prefix) == prefixes.end())
        prefixes.emplace_back(*prefix);
}

bool HasPrefixOf(const std::vector<std::string>& prefixes, std::string_view key) {
    const auto prefix = CodePrefix(key);
    return prefix && std::find(prefixes.begin(), prefixes.end(), *prefix) != prefixes.end();
}

// A field's description without the (p) of a configured attribute, trimmed.
std::string MemberDescr(const TDDEntry& entry) {
    const std::string descr = entry.Descr();
    std::string_view text = TrimControls(descr);
    if (entry.Kind == dkField && text.starts_with("(p)")) text = TrimControls(text.substr(3));
    return std::string(text);
}

// The platform keeps at most so many characters of a description.
constexpr std::size_t kCutTableDescr = 30;
constexpr std::size_t kCutFieldDescr = 20;

std::string Cp(std::string_view utf8) {
    return Utf8ToCp1251(utf8);
}

// The words of a table's description that say its kind, folded, longest first where one
// begins another.
const std::vector<std::string>& KindWords() {
    static const std::vector<std::string> words = {
        FoldCp1251(Cp("Справочник ")), FoldCp1251(Cp("Документ (Мн.ч.) ")),
        FoldCp1251(Cp("Документ ")),   FoldCp1251(Cp("Регистр (Дв.) ")),
        FoldCp1251(Cp("Регистр ")),
    };
    return words;
}

}  // namespace

std::optional<std::string_view> CodePrefix(std::string_view code) {
    std::size_t letters = 0;
    while (letters < code.size() && IsLatin(code[letters])) ++letters;
    if (letters == 0 || letters == code.size()) return std::nullopt;
    for (std::size_t k = letters; k < code.size(); ++k)
        if (!IsDigit(code[k])) return std::nullopt;
    return code.substr(0, letters);
}

QueryDictionary::QueryDictionary(const DictTree& tree) : sql_(IsSqlDictionary(tree)) {
    Build(tree, nullptr);
    NameRegisterFlags();
}

namespace {

// Compares a lowered code, folded as it is compared, with a folded key.
int CompareFolded(std::string_view code, std::string_view key) {
    const std::size_t common = std::min(code.size(), key.size());
    for (std::size_t k = 0; k < common; ++k) {
        const unsigned char a = FoldCp1251(static_cast<unsigned char>(code[k]));
        const auto b = static_cast<unsigned char>(key[k]);
        if (a != b) return a < b ? -1 : 1;
    }
    return code.size() == key.size() ? 0 : code.size() < key.size() ? -1 : 1;
}

bool FoldedLess(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < common; ++k) {
        const unsigned char x = FoldCp1251(static_cast<unsigned char>(a[k]));
        const unsigned char y = FoldCp1251(static_cast<unsigned char>(b[k]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// The first of positions, sorted by the folded code of members[position], whose code is key.
const QueryDictionary::Member* FirstCoded(std::span<const QueryDictionary::Member> members,
                                          std::span<const std::uint32_t> positions,
                                          std::string_view key) {
    const auto found = std::lower_bound(positions.begin(), positions.end(), key,
                                        [&](std::uint32_t k, std::string_view wanted) {
                                            return CompareFolded(members[k].code, wanted) < 0;
                                        });
    if (found == positions.end() || CompareFolded(members[*found].code, key) != 0) return nullptr;
    return &members[*found];
}

}  // namespace

namespace {

// A table's code as QueryName gives it and its name, each folded, made from the one entry into
// buffers kept from one table to the next.
void FoldedNames(const TDDEntry& entry, std::string& code, std::string& name) {
    const std::string_view raw = TrimControls(entry.Raw(TDDField::Name));
    const std::string_view sqlName =
        entry.sqlDictionary ? TrimControls(entry.Raw(TDDField::SQLTableName)) : std::string_view();
    // Lowered and folded in place, by a table of the bytes made once: every table's names are.
    static const auto folded = [] {
        std::array<char, 256> made{};
        for (unsigned b = 0; b < 256; ++b)
            made[b] = static_cast<char>(FoldCp1251(static_cast<unsigned char>(
                LowerAscii(static_cast<char>(static_cast<unsigned char>(b))))));
        return made;
    }();
    const auto fold = [](std::string_view text, std::string& out) {
        out.assign(text);
        for (char& c : out) c = folded[static_cast<unsigned char>(c)];
    };
    fold(raw, name);
    if (sqlName.empty())
        code = name;
    else
        fold(sqlName, code);
}

// A table's description and full name as the index keeps them, with their folded keys.
struct TableTexts {
    std::string descr;  // trimmed
    std::string key;
    std::string fullName;
    std::string fullKey;
    bool cut = false;
};

void ReadTexts(const TDDEntry& entry, TableTexts& texts) {
    const std::string descr = entry.Descr();
    texts.descr.assign(TrimControls(descr));
    texts.key = FoldCp1251(texts.descr);
    texts.fullName = entry.FullName();
    texts.fullKey = FoldCp1251(texts.fullName);
    // A description the comment line gives whole is cut no more: a longer name that begins
    // with it is another object.
    texts.cut = texts.fullName.empty() && texts.descr.size() >= kCutTableDescr;
}

// The folded description and full name as ReadTexts makes them, into buffers kept from one
// table to the next: a string per table would cost as much as the walk. Whether the
// description may be cut short.
bool FoldedTexts(const TDDEntry& entry, std::string& key, std::string& fullKey) {
    const std::string_view descr = TrimControls(entry.Raw(TDDEntry::kDescrSlot));
    key.clear();
    for (const char c : descr)
        key += static_cast<char>(FoldCp1251(static_cast<unsigned char>(LowerAscii(c))));
    fullKey.clear();
    const std::string fullName = entry.FullName();
    for (const char c : fullName)
        fullKey += static_cast<char>(FoldCp1251(static_cast<unsigned char>(c)));
    return fullName.empty() && descr.size() >= kCutTableDescr;
}

// Names wanted: their hashes to pass most tables over at a glance, the names sorted to be sure.
class WantedNames {
  public:
    explicit WantedNames(const std::vector<std::string>& names)
        : names_(names.begin(), names.end()) {
        std::sort(names_.begin(), names_.end());
        hashes_.reserve(names_.size());
        for (const std::string_view name : names_)
            hashes_.push_back(std::hash<std::string_view>()(name));
        std::sort(hashes_.begin(), hashes_.end());
    }
    bool MayHave(std::size_t hash) const {
        return std::binary_search(hashes_.begin(), hashes_.end(), hash);
    }
    bool Has(std::string_view name) const {
        return std::binary_search(names_.begin(), names_.end(), name);
    }

  private:
    std::vector<std::string_view> names_;
    std::vector<std::size_t> hashes_;
};

bool Hashed(const std::vector<std::size_t>& sorted, std::size_t hash) {
    return std::binary_search(sorted.begin(), sorted.end(), hash);
}

}  // namespace

QueryDictionary::TableList::TableList(const DictTree& tree, bool descriptions) : tree_(tree) {
    // The tables first, by the nodes alone; then their lines read in stretches on several
    // threads, each into lists of its own, joined in tree order: what one walk would make.
    std::vector<NodeId> nodes;
    ForEachInTreeOrder(tree, [&](NodeId node) {
        if (!tree.HasEntry(node) || tree.EntryKind(node) != dkTable) return true;
        nodes.push_back(node);
        return false;  // a table's members are under it, and no table is
    });
    struct Stretch {
        std::vector<Named> tables;
        std::vector<Described> described;
        std::vector<std::pair<std::string, NodeId>> cutKeys;
        std::vector<std::pair<std::string, NodeId>> cutObjects;
        std::vector<std::string> prefixes;
    };
    constexpr std::size_t kStretch = 4096;
    std::vector<Stretch> stretches((nodes.size() + kStretch - 1) / kStretch);
    std::atomic<std::size_t> next{0};
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                        std::max<std::size_t>(stretches.size(), 1));
    InParallel(workers, [&](std::size_t) {
        // Hashes of each name and no string: the few memory pages a table list takes in cost
        // more than the walk itself.
        std::string code;
        std::string name;
        std::string key;
        std::string fullKey;
        const std::hash<std::string_view> hash;
        for (std::size_t k = next++; k < stretches.size(); k = next++) {
            Stretch& stretch = stretches[k];
            const std::size_t end = std::min(nodes.size(), (k + 1) * kStretch);
            for (std::size_t i = k * kStretch; i < end; ++i) {
                const NodeId node = nodes[i];
                const std::optional<TDDEntry> entry = tree.Entry(node);
                FoldedNames(*entry, code, name);
                stretch.tables.push_back({node, hash(code), hash(name)});
                if (descriptions) {
                    Described& named = stretch.described.emplace_back();
                    const bool cut = FoldedTexts(*entry, key, fullKey);
                    const std::string_view object = ObjectKey(key);
                    named.keyHash = hash(key);
                    named.objectHash = hash(object);
                    named.full = !fullKey.empty();
                    named.fullKeyHash = named.full ? hash(fullKey) : 0;
                    named.fullObjectHash = named.full ? hash(ObjectKey(fullKey)) : 0;
                    if (cut) {
                        stretch.cutKeys.emplace_back(key, node);
                        if (!object.empty()) stretch.cutObjects.emplace_back(object, node);
                    }
                }
                AddPrefix(name, stretch.prefixes);
                AddPrefix(code, stretch.prefixes);
            }
        }
    });
    tables_.reserve(nodes.size());
    if (descriptions) described_.reserve(nodes.size());
    for (const Stretch& stretch : stretches) {
        tables_.insert(tables_.end(), stretch.tables.begin(), stretch.tables.end());
        described_.insert(described_.end(), stretch.described.begin(), stretch.described.end());
        for (const auto& [text, node] : stretch.cutKeys) cutKeys_.Add(text, node);
        for (const auto& [text, node] : stretch.cutObjects) cutObjects_.Add(text, node);
        for (const std::string& prefix : stretch.prefixes)
            if (std::find(prefixes_.begin(), prefixes_.end(), prefix) == prefixes_.end())
                prefixes_.push_back(prefix);
    }
    cutKeys_.Seal();
    cutObjects_.Seal();
}

void QueryDictionary::TableList::Cut::Add(std::string_view key, NodeId node) {
    tables.emplace_back(key, node);
    if (std::find(lengths.begin(), lengths.end(), key.size()) == lengths.end())
        lengths.push_back(key.size());
}

void QueryDictionary::TableList::Cut::Seal() {
    std::sort(tables.begin(), tables.end());
}

void QueryDictionary::TableList::Cut::Begun(std::string_view name,
                                            std::vector<NodeId>& nodes) const {
    // The platform cuts at one length, so the lengths are few.
    for (const std::size_t length : lengths) {
        if (length > name.size()) continue;
        const std::string_view beginning = name.substr(0, length);
        auto at = std::lower_bound(tables.begin(), tables.end(), beginning,
                                   [](const std::pair<std::string, NodeId>& t, std::string_view b) {
                                       return t.first < b;
                                   });
        for (; at != tables.end() && at->first == beginning; ++at) nodes.push_back(at->second);
    }
}

void QueryDictionary::TableList::CutDescribedBy(std::string_view key,
                                                std::vector<NodeId>& nodes) const {
    cutKeys_.Begun(key, nodes);
}

void QueryDictionary::TableList::CutObjectsBy(std::string_view objectKey,
                                              std::vector<NodeId>& nodes) const {
    cutObjects_.Begun(objectKey, nodes);
}

std::vector<NodeId> QueryDictionary::TableList::Nodes() const {
    std::vector<NodeId> nodes;
    nodes.reserve(tables_.size());
    for (const Named& table : tables_) nodes.push_back(table.node);
    return nodes;
}

std::vector<NodeId> QueryDictionary::TableList::Choose(const Only& only) const {
    const bool byDescriptions = !only.describedHashes.empty() || !only.objectHashes.empty();
    if (byDescriptions && described_.size() != tables_.size())
        throw std::logic_error("a table list without descriptions cannot choose by them");
    const WantedNames codes(only.keys);
    std::vector<NodeId> nodes = only.nodes;
    std::sort(nodes.begin(), nodes.end());
    std::vector<NodeId> chosen;
    std::string code;
    std::string name;
    for (std::size_t k = 0; k < tables_.size(); ++k) {
        const Named& table = tables_[k];
        bool chose = std::binary_search(nodes.begin(), nodes.end(), table.node) ||
                     Hashed(only.keyHashes, table.codeHash) ||
                     Hashed(only.keyHashes, table.nameHash);
        if (!chose && (codes.MayHave(table.codeHash) || codes.MayHave(table.nameHash))) {
            FoldedNames(*tree_.Entry(table.node), code, name);
            chose = codes.Has(code) || codes.Has(name);
        }
        if (!chose && byDescriptions) {
            const Described& d = described_[k];
            chose = Hashed(only.describedHashes, d.keyHash) ||
                    Hashed(only.objectHashes, d.objectHash) ||
                    (d.full && (Hashed(only.describedHashes, d.fullKeyHash) ||
                                Hashed(only.objectHashes, d.fullObjectHash)));
        }
        if (chose) chosen.push_back(table.node);
    }
    return chosen;
}

struct QueryDictionary::AllNames {
    struct Names {
        std::string code;
        TableTexts texts;
    };
    std::once_flag read;
    std::vector<Names> tables;
};

QueryDictionary::QueryDictionary(const DictTree& tree, const TableList& list, const Only& only)
    : sql_(IsSqlDictionary(tree)), tree_(&tree), allNames_(std::make_shared<AllNames>()) {
    Only more = only;
    std::vector<std::string> fieldPrefixes;
    std::unordered_map<std::string, FieldsOfCode> facts;
    const bool byFields = !more.fieldKeys.empty() || !more.fieldKeyHashes.empty();
    if (byFields || more.fieldFacts) {
        FieldOwnerNodes(tree, more, more.nodes, fieldPrefixes, facts);
        more.fieldKeys.clear();
        more.fieldKeyHashes.clear();
        more.fieldFacts = false;
    }
    // The journal, as the whole dictionary finds it, whose flags are renamed; then the
    // registers they are named after, found so too.
    std::unordered_set<std::string> known(more.keys.begin(), more.keys.end());
    const auto add = [&](std::string key) {
        if (!known.insert(key).second) return false;
        more.keys.push_back(std::move(key));
        return true;
    };
    add("1sjourn");
    std::vector<NodeId> tables = list.Choose(more);
    Build(tree, &tables);
    bool added = false;
    for (std::string& key : FlagRegisters()) added = add(std::move(key)) || added;
    if (added)
        *this = QueryDictionary(tree, list, more);
    else
        NameRegisterFlags();
    if (byFields) {
        tablePrefixes_ = list.Prefixes();
        fieldPrefixes_ = std::move(fieldPrefixes);
    }
    fieldFacts_ = std::move(facts);
}

void QueryDictionary::FieldOwnerNodes(const DictTree& tree, const Only& only,
                                      std::vector<NodeId>& owners,
                                      std::vector<std::string>& prefixes,
                                      std::unordered_map<std::string, FieldsOfCode>& facts) {
    const std::unordered_set<std::string_view> wanted(only.fieldKeys.begin(), only.fieldKeys.end());
    const std::hash<std::string_view> hash;
    const auto isWanted = [&](std::string_view code) {
        return wanted.contains(code) || std::binary_search(only.fieldKeyHashes.begin(),
                                                           only.fieldKeyHashes.end(), hash(code));
    };
    struct Fact {
        FieldsOfCode fields;
        NodeId last = kNoNode;
    };
    std::unordered_map<std::string, Fact> factsOf;
    std::string code;
    // Each field's name is read where the line holds it, and nothing is kept of it but the
    // owner of one the query names and the letters codes begin with.
    ForEachInTreeOrder(tree, [&](NodeId node) {
        if (!tree.HasEntry(node) || tree.EntryKind(node) != dkField) return;
        const NodeId owner = tree.Parent(node);
        if (owner == kNoNode || !tree.HasEntry(owner) || tree.EntryKind(owner) != dkTable) return;
        const std::optional<TDDEntry> entry = tree.Entry(node);
        code.assign(TrimControls(entry->Raw(TDDField::Name)));
        for (char& c : code) c = LowerAscii(c);
        AddPrefix(code, prefixes);
        code = FoldCp1251(code);
        if ((owners.empty() || owners.back() != owner) && isWanted(code)) owners.push_back(owner);
        if (!only.fieldFacts || CodePrefix(code)) return;
        // As FindField tells it: the first field of the code in each table.
        if (Fact& fact = factsOf[code]; fact.last != owner) {
            fact.last = owner;
            fact.fields.any = true;
            const std::string length = entry->FieldLen();
            const std::string_view digits = TrimControls(length);
            std::uint32_t value = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
            fact.fields.anyKind = fact.fields.anyKind || value == kAnyKindLength;
        }
    });
    for (auto& [key, fact] : factsOf) facts.emplace(key, fact.fields);
}

void QueryDictionary::Build(const DictTree& tree, const std::vector<NodeId>* tables) {
    // Room for every member at once: a growing array would hold twice its size at its peak.
    std::size_t members = 0;
    if (tables != nullptr) {
        for (const NodeId node : *tables) tree.ForEachChild(node, [&](NodeId) { ++members; });
    } else {
        members = tree.NodeCount();
    }
    members_.reserve(members);
    memberTables_.reserve(members);
    memberIsIndex_.reserve(members);
    if (tables != nullptr) {
        for (const NodeId node : *tables) {
            AddTable(tree, node, *tree.Entry(node));
            tree.ForEachChild(node, [&](NodeId child) {
                if (!tree.HasEntry(child)) return;
                const TDDKind kind = tree.EntryKind(child);
                if (kind == dkField || kind == dkIndex) AddMember(tree, child, *tree.Entry(child));
            });
        }
    } else {
        ForEachInTreeOrder(tree, [&](NodeId node) {
            const std::optional<TDDEntry> entry = tree.Entry(node);
            if (!entry) return;
            if (entry->Kind == dkTable) AddTable(tree, node, *entry);
            if (entry->Kind == dkField || entry->Kind == dkIndex) AddMember(tree, node, *entry);
        });
    }
    Seal();
}

std::string_view QueryDictionary::Keep(std::string_view text) {
    if (text.empty()) return {};
    constexpr std::size_t kBlock = std::size_t{64} << 10;
    if (text.size() > textLeft_) {
        const std::size_t size = std::max(kBlock, text.size());
        text_.push_back(std::make_unique_for_overwrite<char[]>(size));
        textBlockSize_ = size;
        textLeft_ = size;
    }
    char* const at = text_.back().get() + (textBlockSize_ - textLeft_);
    std::copy(text.begin(), text.end(), at);
    textLeft_ -= text.size();
    return {at, text.size()};
}

std::string_view QueryDictionary::KeepFolded(std::string_view text) {
    const bool same = std::all_of(text.begin(), text.end(), [](char c) {
        return FoldCp1251(static_cast<unsigned char>(c)) == static_cast<unsigned char>(c);
    });
    return same ? Keep(text) : Keep(FoldCp1251(text));
}

void QueryDictionary::AddTable(const DictTree& tree, NodeId node, const TDDEntry& entry) {
    Table table;
    table.node = node;
    table.code = Keep(QueryName(tree, node));
    table.name = Keep(LowerAscii(TrimControls(entry.Raw(TDDField::Name))));
    TableTexts texts;
    ReadTexts(entry, texts);
    table.descr = Keep(texts.descr);
    // A key folding changes nothing in is the text itself.
    table.key = texts.key == texts.descr ? table.descr : Keep(texts.key);
    table.fullName = Keep(texts.fullName);
    table.fullKey = texts.fullKey == texts.fullName ? table.fullName : Keep(texts.fullKey);
    table.cut = texts.cut;
    const auto index = static_cast<std::uint32_t>(tables_.size());
    tableByNode_.emplace(node, index);
    // The first table of a code keeps it, as the first of a name keeps a procedure.
    tableByCode_.emplace(KeepFolded(table.code), index);
    tableByCode_.emplace(KeepFolded(table.name), index);
    AddPrefix(table.name, tablePrefixes_);
    AddPrefix(table.code, tablePrefixes_);
    tablesDescribed_[table.key].push_back(index);
    if (!table.fullKey.empty()) tablesFullNamed_[table.fullKey].push_back(index);
    objects_[ObjectKey(table.key)].push_back(index);
    if (!table.fullKey.empty()) objects_[ObjectKey(table.fullKey)].push_back(index);
    if (table.cut) cutTables_.push_back(index);
    tables_.push_back(table);
}

void QueryDictionary::AddMember(const DictTree& tree, NodeId node, const TDDEntry& entry) {
    const auto owner = tableByNode_.find(tree.Parent(node));
    if (owner == tableByNode_.end()) return;
    Table& table = tables_[owner->second];
    Member member{};
    member.node = node;
    member.code = Keep(LowerAscii(TrimControls(entry.Raw(TDDField::Name))));
    const std::string rawDescr = entry.Descr();
    member.cut = TrimControls(rawDescr).size() >= kCutFieldDescr;
    member.configured = entry.Kind == dkField && TrimControls(rawDescr).starts_with("(p)");
    if (entry.Kind == dkField) {
        member.descr = Keep(MemberDescr(entry));
        member.key = KeepFolded(member.descr);
        const std::string length = entry.FieldLen();
        const std::string_view digits = TrimControls(length);
        std::from_chars(digits.data(), digits.data() + digits.size(), member.length);
        AddPrefix(member.code, fieldPrefixes_);
        ++table.fieldCount_;
    } else {
        member.key = KeepFolded(MemberDescr(entry));
        // An index reads best as the meanings of the fields it is over, those before it in
        // the file: made once the fields are in place.
        const std::string fields = entry.IndexFields();
        pendingIndexes_.push_back({static_cast<std::uint32_t>(members_.size()),
                                   Keep(TrimControls(fields)), table.fieldCount_});
        ++table.indexCount_;
    }
    members_.push_back(member);
    memberTables_.push_back(owner->second);
    memberIsIndex_.push_back(entry.Kind != dkField);
}

void QueryDictionary::Seal() {
    const std::vector<std::uint32_t> placeOf = PlaceMembers();
    MakeLookUps();
    ComposeIndexDescriptions(placeOf);
    MakeOwners();
    memberTables_ = {};
    memberIsIndex_ = {};
    pendingIndexes_ = {};
}

std::vector<std::uint32_t> QueryDictionary::PlaceMembers() {
    // Each table's members together, fields first, each kind in the order added.
    std::uint32_t next = 0;
    for (Table& table : tables_) {
        table.firstMember_ = next;
        next += table.fieldCount_ + table.indexCount_;
    }
    std::vector<std::uint32_t> placeOf(members_.size());
    std::vector<std::uint32_t> fieldsPlaced(tables_.size(), 0);
    std::vector<std::uint32_t> indexesPlaced(tables_.size(), 0);
    bool inPlace = true;
    for (std::size_t m = 0; m < members_.size(); ++m) {
        const std::uint32_t t = memberTables_[m];
        const Table& table = tables_[t];
        placeOf[m] = memberIsIndex_[m] ? table.firstMember_ + table.fieldCount_ + indexesPlaced[t]++
                                       : table.firstMember_ + fieldsPlaced[t]++;
        inPlace = inPlace && placeOf[m] == m;
    }
    // A file lists a table's fields before its indexes: the members are most often in place.
    if (!inPlace) {
        std::vector<Member> placed(members_.size());
        for (std::size_t m = 0; m < members_.size(); ++m) placed[placeOf[m]] = members_[m];
        members_ = std::move(placed);
    }
    return placeOf;
}

void QueryDictionary::MakeLookUps() {
    // Fields and indexes by folded code, fields by key, the first of each in the order added.
    std::size_t size = 0;
    for (const Table& table : tables_) size += 2 * table.fieldCount_ + table.indexCount_;
    orders_.reserve(size);
    const auto sorted = [&](std::size_t from, auto less) {
        std::stable_sort(orders_.begin() + static_cast<std::ptrdiff_t>(from), orders_.end(), less);
    };
    for (Table& table : tables_) {
        table.firstOrder_ = static_cast<std::uint32_t>(orders_.size());
        const Member* const first = members_.data() + table.firstMember_;
        const std::pair<std::uint32_t, std::uint32_t> kinds[] = {
            {0, table.fieldCount_}, {table.fieldCount_, table.indexCount_}};
        for (const auto& [base, count] : kinds) {
            const std::size_t from = orders_.size();
            for (std::uint32_t k = 0; k < count; ++k) orders_.push_back(k);
            sorted(from, [&, base = base](std::uint32_t a, std::uint32_t b) {
                return FoldedLess(first[base + a].code, first[base + b].code);
            });
        }
        const std::size_t from = orders_.size();
        for (std::uint32_t k = 0; k < table.fieldCount_; ++k)
            if (!first[k].key.empty()) orders_.push_back(k);
        table.describedCount_ = static_cast<std::uint32_t>(orders_.size() - from);
        sorted(from, [&](std::uint32_t a, std::uint32_t b) { return first[a].key < first[b].key; });
    }
    for (Table& table : tables_) {
        const Member* const first = members_.data() + table.firstMember_;
        table.fields = {first, table.fieldCount_};
        table.indexes = {first + table.fieldCount_, table.indexCount_};
        const std::uint32_t* const order = orders_.data() + table.firstOrder_;
        table.fieldsByCode_ = {order, table.fieldCount_};
        table.indexesByCode_ = {order + table.fieldCount_, table.indexCount_};
        table.fieldsByKey_ = {order + table.fieldCount_ + table.indexCount_, table.describedCount_};
    }
}

void QueryDictionary::MakeOwners() {
    // The tables of each field code: every table once, in the order of the tables.
    std::vector<std::pair<std::string_view, std::uint32_t>> owners;
    owners.reserve(members_.size());
    for (std::uint32_t t = 0; t < tables_.size(); ++t)
        for (const Member& field : tables_[t].fields) owners.emplace_back(field.code, t);
    std::stable_sort(owners.begin(), owners.end(),
                     [](const auto& a, const auto& b) { return FoldedLess(a.first, b.first); });
    ownerCodes_.reserve(owners.size());
    ownerTables_.reserve(owners.size());
    for (const auto& [code, t] : owners) {
        if (!ownerCodes_.empty() && ownerTables_.back() == t &&
            !FoldedLess(ownerCodes_.back(), code) && !FoldedLess(code, ownerCodes_.back()))
            continue;
        ownerCodes_.push_back(code);
        ownerTables_.push_back(t);
    }
}

void QueryDictionary::ComposeIndexDescriptions(const std::vector<std::uint32_t>& placeOf) {
    std::string descr;
    for (const PendingIndex& pending : pendingIndexes_) {
        Member& index = members_[placeOf[pending.member]];
        const Table& table = tables_[memberTables_[pending.member]];
        descr.clear();
        std::string_view list = pending.fields;
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            std::string_view part = TrimControls(list.substr(0, comma));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            part = TrimControls(part.substr(0, part.find('(')));  // code(upper)
            // The first field of the code, if it came before the index.
            const std::string key = FoldCp1251(part);
            const Member* field = FirstCoded(table.fields, table.fieldsByCode_, key);
            const bool named =
                field != nullptr &&
                static_cast<std::uint32_t>(field - table.fields.data()) < pending.fieldsBefore &&
                CodePrefix(part) && !field->descr.empty();
            if (!descr.empty()) descr += ", ";
            descr += named ? field->descr : part;
        }
        index.descr = Keep(descr);
    }
}

std::vector<std::string> QueryDictionary::FlagRegisters() const {
    std::vector<std::string> keys;
    const auto journal = tableByCode_.find("1sjourn");
    if (journal == tableByCode_.end()) return keys;
    for (const Member& field : tables_[journal->second].fields) {
        const auto prefix = CodePrefix(field.code);
        if (!prefix || *prefix != "rf") continue;
        const std::string number(field.code.substr(2));
        keys.push_back("rg" + number);
        keys.push_back("ra" + number);
    }
    return keys;
}

void QueryDictionary::NameRegisterFlags() {
    // The journal's RFnnn tells whether a document moves register nnn; the file describes every
    // such flag alike ("Reg Action Flag"), so the register's name says more. Only what is shown
    // changes: the flag is still found by the file's description.
    const auto journal = tableByCode_.find("1sjourn");
    if (journal == tableByCode_.end()) return;
    const Table& table = tables_[journal->second];
    for (std::uint32_t k = 0; k < table.fieldCount_; ++k) {
        Member& field = members_[table.firstMember_ + k];
        const auto prefix = CodePrefix(field.code);
        if (!prefix || *prefix != "rf") continue;
        const std::string number(field.code.substr(2));
        const Table* reg = FindTable("rg" + number);
        if (reg == nullptr) reg = FindTable("ra" + number);
        if (reg == nullptr) continue;
        const std::string_view name = reg->fullName.empty() ? reg->descr : reg->fullName;
        const std::string_view object =
            name.substr(name.size() - ObjectKey(FoldCp1251(name)).size());
        field.descr = Keep(Cp("Флаг движений регистра ") + std::string(object));
    }
}

void QueryDictionary::ForEachTableNames(const std::function<void(const TableNames&)>& visit) const {
    if (allNames_ == nullptr) {
        for (const Table& t : tables_) visit({t.code, t.descr, t.key, t.fullName, t.fullKey});
        return;
    }
    std::call_once(allNames_->read, [&] {
        // Read whole before it is kept: a read cut short by a lack of memory is read anew.
        std::vector<AllNames::Names> tables;
        ForEachInTreeOrder(*tree_, [&](NodeId node) {
            if (!tree_->HasEntry(node) || tree_->EntryKind(node) != dkTable) return true;
            AllNames::Names& names = tables.emplace_back();
            names.code = QueryName(*tree_, node);
            ReadTexts(*tree_->Entry(node), names.texts);
            return false;  // a table's members are under it, and no table is
        });
        allNames_->tables = std::move(tables);
    });
    for (const AllNames::Names& t : allNames_->tables)
        visit({t.code, t.texts.descr, t.texts.key, t.texts.fullName, t.texts.fullKey});
}

const QueryDictionary::Table* QueryDictionary::FindTable(std::string_view key) const {
    const auto found = tableByCode_.find(key);
    return found == tableByCode_.end() ? nullptr : &tables_[found->second];
}

const QueryDictionary::Table* QueryDictionary::TableOfNode(NodeId node) const {
    const auto found = tableByNode_.find(node);
    return found == tableByNode_.end() ? nullptr : &tables_[found->second];
}

const QueryDictionary::Member* QueryDictionary::FindField(const Table& table,
                                                          std::string_view key) {
    return FirstCoded(table.fields, table.fieldsByCode_, key);
}

const QueryDictionary::Member* QueryDictionary::FindIndex(const Table& table,
                                                          std::string_view key) {
    return FirstCoded(table.indexes, table.indexesByCode_, key);
}

std::span<const std::uint32_t> QueryDictionary::FieldsDescribed(const Table& table,
                                                                std::string_view key) {
    const auto keyOf = [&](std::uint32_t k) { return table.fields[k].key; };
    const auto from = std::lower_bound(
        table.fieldsByKey_.begin(), table.fieldsByKey_.end(), key,
        [&](std::uint32_t k, std::string_view wanted) { return keyOf(k) < wanted; });
    const auto to = std::upper_bound(
        from, table.fieldsByKey_.end(), key,
        [&](std::string_view wanted, std::uint32_t k) { return wanted < keyOf(k); });
    return {from, to};
}

std::span<const std::uint32_t> QueryDictionary::FieldOwners(std::string_view key) const {
    const auto from = std::lower_bound(ownerCodes_.begin(), ownerCodes_.end(), key,
                                       [](std::string_view code, std::string_view wanted) {
                                           return CompareFolded(code, wanted) < 0;
                                       });
    auto to = from;
    while (to != ownerCodes_.end() && CompareFolded(*to, key) == 0) ++to;
    const auto first = static_cast<std::size_t>(from - ownerCodes_.begin());
    return {ownerTables_.data() + first, static_cast<std::size_t>(to - from)};
}

QueryDictionary::FieldsOfCode QueryDictionary::FieldsCoded(std::string_view key) const {
    const std::string folded(key);
    if (const auto fact = fieldFacts_.find(folded); fact != fieldFacts_.end()) return fact->second;
    FieldsOfCode fields;
    for (const std::uint32_t k : FieldOwners(key)) {
        const Member* field = FindField(tables_[k], key);
        if (field == nullptr) continue;
        fields.any = true;
        fields.anyKind = fields.anyKind || field->length == kAnyKindLength;
    }
    return fields;
}

bool QueryDictionary::LooksLikeTableCode(std::string_view key) const {
    return HasPrefixOf(tablePrefixes_, key);
}

bool QueryDictionary::LooksLikeFieldCode(std::string_view key) const {
    return HasPrefixOf(fieldPrefixes_, key);
}

const std::vector<std::uint32_t>& QueryDictionary::TablesDescribed(std::string_view key) const {
    const auto found = tablesDescribed_.find(key);
    return found == tablesDescribed_.end() ? kNoTables : found->second;
}

const std::vector<std::uint32_t>& QueryDictionary::TablesFullNamed(std::string_view key) const {
    const auto found = tablesFullNamed_.find(key);
    return found == tablesFullNamed_.end() ? kNoTables : found->second;
}

const std::vector<std::uint32_t>& QueryDictionary::ObjectTables(std::string_view objectKey) const {
    const auto found = objects_.find(objectKey);
    return found == objects_.end() ? kNoTables : found->second;
}

std::string_view QueryDictionary::ObjectKey(std::string_view tableKey) {
    for (const std::string& word : KindWords())
        if (tableKey.starts_with(word)) return tableKey.substr(word.size());
    return tableKey;
}

}  // namespace orvalen
