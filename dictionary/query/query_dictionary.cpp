#include "query/query_dictionary.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "base/cp1251.h"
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

// A table's code as QueryName gives it and its name, each folded, made from the one entry into
// buffers kept from one table to the next.
void FoldedNames(const TDDEntry& entry, std::string& code, std::string& name) {
    const std::string_view raw = TrimControls(entry.Raw(TDDField::Name));
    const std::string_view sqlName =
        entry.sqlDictionary ? TrimControls(entry.Raw(TDDField::SQLTableName)) : std::string_view();
    const auto fold = [](std::string_view text, std::string& out) {
        out.assign(text);
        for (char& c : out) c = LowerAscii(c);
        out = FoldCp1251(out);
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

void AddLength(std::size_t length, std::vector<std::size_t>& lengths) {
    if (std::find(lengths.begin(), lengths.end(), length) == lengths.end())
        lengths.push_back(length);
}

// Names wanted: their hashes to pass most tables over at a glance, the names to be sure.
class WantedNames {
  public:
    void Add(std::string_view name) {
        if (names_.insert(name).second) hashes_.push_back(std::hash<std::string_view>()(name));
    }
    // Each name's beginnings of these lengths.
    void AddBeginnings(const std::vector<std::string>& names,
                       const std::vector<std::size_t>& lengths) {
        for (const std::string& name : names)
            for (const std::size_t length : lengths)
                if (length <= name.size()) Add(std::string_view(name).substr(0, length));
    }
    void Seal() { std::sort(hashes_.begin(), hashes_.end()); }
    bool MayHave(std::size_t hash) const {
        return std::binary_search(hashes_.begin(), hashes_.end(), hash);
    }
    bool Has(std::string_view name) const { return names_.contains(name); }

  private:
    std::unordered_set<std::string_view> names_;
    std::vector<std::size_t> hashes_;
};

// The tables Only asks for, by their names and by their descriptions.
struct WantedTables {
    WantedNames codes;
    WantedNames described;
    WantedNames objects;
    // The beginnings of the names wanted that a description cut short may be, by the lengths
    // of those descriptions and of their objects.
    WantedNames cutDescribed;
    WantedNames cutObjects;

    WantedTables(const QueryDictionary::Only& only, const std::vector<std::size_t>& cutLengths,
                 const std::vector<std::size_t>& cutObjectLengths) {
        for (const std::string& key : only.keys) codes.Add(key);
        for (const std::string& key : only.described) described.Add(key);
        for (const std::string& key : only.objects) objects.Add(key);
        cutDescribed.AddBeginnings(only.described, cutLengths);
        cutObjects.AddBeginnings(only.objects, cutObjectLengths);
        for (WantedNames* names : {&codes, &described, &objects, &cutDescribed, &cutObjects})
            names->Seal();
    }
    // Whether a table of this folded description (or full name) and object may be wanted: the
    // hashes of the two, and whether the description may be cut short.
    bool MayHave(std::size_t key, std::size_t object, bool cut) const {
        return described.MayHave(key) || objects.MayHave(object) ||
               (cut && (cutDescribed.MayHave(key) || cutObjects.MayHave(object)));
    }
    bool Has(std::string_view key, bool cut) const {
        const std::string_view object = QueryDictionary::ObjectKey(key);
        return described.Has(key) || objects.Has(object) ||
               (cut && (cutDescribed.Has(key) || (!object.empty() && cutObjects.Has(object))));
    }
};

}  // namespace

QueryDictionary::TableList::TableList(const DictTree& tree, bool descriptions) : tree_(tree) {
    // Hashes of each name and no string: the few memory pages a table list takes in cost more
    // than the walk itself.
    std::string code;
    std::string name;
    std::string key;
    std::string fullKey;
    const std::hash<std::string_view> hash;
    ForEachInTreeOrder(tree, [&](NodeId node) {
        if (!tree.HasEntry(node) || tree.EntryKind(node) != dkTable) return true;
        const std::optional<TDDEntry> entry = tree.Entry(node);
        FoldedNames(*entry, code, name);
        tables_.push_back({node, hash(code), hash(name)});
        if (descriptions) {
            Described& named = described_.emplace_back();
            named.cut = FoldedTexts(*entry, key, fullKey);
            const std::string_view object = ObjectKey(key);
            named.keyHash = hash(key);
            named.objectHash = hash(object);
            named.full = !fullKey.empty();
            named.fullKeyHash = named.full ? hash(fullKey) : 0;
            named.fullObjectHash = named.full ? hash(ObjectKey(fullKey)) : 0;
            if (named.cut) {
                AddLength(key.size(), cutLengths_);
                if (!object.empty()) AddLength(object.size(), cutObjectLengths_);
            }
        }
        AddPrefix(name, prefixes_);
        AddPrefix(code, prefixes_);
        return false;  // a table's members are under it, and no table is
    });
}

std::vector<NodeId> QueryDictionary::TableList::Nodes() const {
    std::vector<NodeId> nodes;
    nodes.reserve(tables_.size());
    for (const Named& table : tables_) nodes.push_back(table.node);
    return nodes;
}

std::vector<NodeId> QueryDictionary::TableList::Choose(const Only& only) const {
    const bool byDescriptions = !only.described.empty() || !only.objects.empty();
    if (byDescriptions && described_.size() != tables_.size())
        throw std::logic_error("a table list without descriptions cannot choose by them");
    const WantedTables wanted(only, cutLengths_, cutObjectLengths_);
    const auto inKeyHashes = [&](std::size_t value) {
        return std::binary_search(only.keyHashes.begin(), only.keyHashes.end(), value);
    };
    std::vector<NodeId> nodes = only.nodes;
    std::sort(nodes.begin(), nodes.end());
    std::vector<NodeId> chosen;
    std::string code;
    std::string name;
    TableTexts texts;
    for (std::size_t k = 0; k < tables_.size(); ++k) {
        const Named& table = tables_[k];
        bool chose = std::binary_search(nodes.begin(), nodes.end(), table.node) ||
                     inKeyHashes(table.codeHash) || inKeyHashes(table.nameHash);
        if (!chose &&
            (wanted.codes.MayHave(table.codeHash) || wanted.codes.MayHave(table.nameHash))) {
            FoldedNames(*tree_.Entry(table.node), code, name);
            chose = wanted.codes.Has(code) || wanted.codes.Has(name);
        }
        if (!chose && byDescriptions) {
            const Described& d = described_[k];
            if (wanted.MayHave(d.keyHash, d.objectHash, d.cut) ||
                (d.full && wanted.MayHave(d.fullKeyHash, d.fullObjectHash, false))) {
                ReadTexts(*tree_.Entry(table.node), texts);
                chose = wanted.Has(texts.key, texts.cut) ||
                        (!texts.fullKey.empty() && wanted.Has(texts.fullKey, false));
            }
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
    if (tables != nullptr) {
        for (const NodeId node : *tables) {
            AddTable(tree, node, *tree.Entry(node));
            tree.ForEachChild(node, [&](NodeId child) {
                if (!tree.HasEntry(child)) return;
                const TDDKind kind = tree.EntryKind(child);
                if (kind == dkField || kind == dkIndex) AddMember(tree, child, *tree.Entry(child));
            });
        }
        return;
    }
    ForEachInTreeOrder(tree, [&](NodeId node) {
        const std::optional<TDDEntry> entry = tree.Entry(node);
        if (!entry) return;
        if (entry->Kind == dkTable) AddTable(tree, node, *entry);
        if (entry->Kind == dkField || entry->Kind == dkIndex) AddMember(tree, node, *entry);
    });
}

void QueryDictionary::AddTable(const DictTree& tree, NodeId node, const TDDEntry& entry) {
    Table table;
    table.node = node;
    table.code = QueryName(tree, node);
    table.name = LowerAscii(TrimControls(entry.Raw(TDDField::Name)));
    TableTexts texts;
    ReadTexts(entry, texts);
    table.descr = std::move(texts.descr);
    table.key = std::move(texts.key);
    table.fullName = std::move(texts.fullName);
    table.fullKey = std::move(texts.fullKey);
    table.cut = texts.cut;
    const auto index = static_cast<std::uint32_t>(tables_.size());
    tableByNode_.emplace(node, index);
    // The first table of a code keeps it, as the first of a name keeps a procedure.
    tableByCode_.emplace(FoldCp1251(table.code), index);
    tableByCode_.emplace(FoldCp1251(table.name), index);
    AddPrefix(table.name, tablePrefixes_);
    AddPrefix(table.code, tablePrefixes_);
    tablesDescribed_[table.key].push_back(index);
    if (!table.fullKey.empty()) tablesFullNamed_[table.fullKey].push_back(index);
    objects_[std::string(ObjectKey(table.key))].push_back(index);
    if (!table.fullKey.empty()) objects_[std::string(ObjectKey(table.fullKey))].push_back(index);
    if (table.cut) cutTables_.push_back(index);
    tables_.push_back(std::move(table));
}

void QueryDictionary::AddMember(const DictTree& tree, NodeId node, const TDDEntry& entry) {
    const auto owner = tableByNode_.find(tree.Parent(node));
    if (owner == tableByNode_.end()) return;
    Table& table = tables_[owner->second];
    Member member;
    member.node = node;
    member.code = LowerAscii(TrimControls(entry.Raw(TDDField::Name)));
    member.descr = MemberDescr(entry);
    member.key = FoldCp1251(member.descr);
    const std::string rawDescr = entry.Descr();
    member.cut = TrimControls(rawDescr).size() >= kCutFieldDescr;
    member.configured = entry.Kind == dkField && TrimControls(rawDescr).starts_with("(p)");
    if (entry.Kind == dkField) {
        const std::string length = entry.FieldLen();
        const std::string_view digits = TrimControls(length);
        std::from_chars(digits.data(), digits.data() + digits.size(), member.length);
    }
    const std::string key = FoldCp1251(member.code);
    if (entry.Kind == dkField) {
        const auto k = static_cast<std::uint32_t>(table.fields.size());
        table.fieldByCode.emplace(key, k);
        if (!member.key.empty()) table.fieldsByKey[member.key].push_back(k);
        auto& owners = fieldOwners_[key];
        if (owners.empty() || owners.back() != owner->second) owners.push_back(owner->second);
        AddPrefix(member.code, fieldPrefixes_);
        table.fields.push_back(std::move(member));
    } else {
        // An index reads best as the meanings of the fields it is over.
        const std::string fields = entry.IndexFields();
        member.descr.clear();
        std::string_view list = TrimControls(fields);
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            std::string_view part = TrimControls(list.substr(0, comma));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            part = TrimControls(part.substr(0, part.find('(')));  // code(upper)
            const auto field = table.fieldByCode.find(FoldCp1251(part));
            const bool named = field != table.fieldByCode.end() && CodePrefix(part) &&
                               !table.fields[field->second].descr.empty();
            if (!member.descr.empty()) member.descr += ", ";
            member.descr += named ? table.fields[field->second].descr : std::string(part);
        }
        table.indexByCode.emplace(key, static_cast<std::uint32_t>(table.indexes.size()));
        table.indexes.push_back(std::move(member));
    }
}

std::vector<std::string> QueryDictionary::FlagRegisters() const {
    std::vector<std::string> keys;
    const auto journal = tableByCode_.find("1sjourn");
    if (journal == tableByCode_.end()) return keys;
    for (const Member& field : tables_[journal->second].fields) {
        const auto prefix = CodePrefix(field.code);
        if (!prefix || *prefix != "rf") continue;
        const std::string number = field.code.substr(2);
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
    for (Member& field : tables_[journal->second].fields) {
        const auto prefix = CodePrefix(field.code);
        if (!prefix || *prefix != "rf") continue;
        const std::string number = field.code.substr(2);
        const Table* reg = FindTable("rg" + number);
        if (reg == nullptr) reg = FindTable("ra" + number);
        if (reg == nullptr) continue;
        const std::string& name = reg->fullName.empty() ? reg->descr : reg->fullName;
        const std::string_view object =
            std::string_view(name).substr(name.size() - ObjectKey(FoldCp1251(name)).size());
        field.descr = Cp("Флаг движений регистра ") + std::string(object);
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
    const auto found = tableByCode_.find(std::string(key));
    return found == tableByCode_.end() ? nullptr : &tables_[found->second];
}

const QueryDictionary::Table* QueryDictionary::TableOfNode(NodeId node) const {
    const auto found = tableByNode_.find(node);
    return found == tableByNode_.end() ? nullptr : &tables_[found->second];
}

const QueryDictionary::Member* QueryDictionary::FindField(const Table& table,
                                                          std::string_view key) {
    const auto found = table.fieldByCode.find(std::string(key));
    return found == table.fieldByCode.end() ? nullptr : &table.fields[found->second];
}

const QueryDictionary::Member* QueryDictionary::FindIndex(const Table& table,
                                                          std::string_view key) {
    const auto found = table.indexByCode.find(std::string(key));
    return found == table.indexByCode.end() ? nullptr : &table.indexes[found->second];
}

const std::vector<std::uint32_t>& QueryDictionary::FieldOwners(std::string_view key) const {
    const auto found = fieldOwners_.find(std::string(key));
    return found == fieldOwners_.end() ? kNoTables : found->second;
}

QueryDictionary::FieldsOfCode QueryDictionary::FieldsCoded(std::string_view key) const {
    const std::string folded(key);
    if (const auto fact = fieldFacts_.find(folded); fact != fieldFacts_.end()) return fact->second;
    FieldsOfCode fields;
    const auto owners = fieldOwners_.find(folded);
    if (owners == fieldOwners_.end()) return fields;
    for (const std::uint32_t k : owners->second) {
        const Member* field = FindField(tables_[k], folded);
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
    const auto found = tablesDescribed_.find(std::string(key));
    return found == tablesDescribed_.end() ? kNoTables : found->second;
}

const std::vector<std::uint32_t>& QueryDictionary::TablesFullNamed(std::string_view key) const {
    const auto found = tablesFullNamed_.find(std::string(key));
    return found == tablesFullNamed_.end() ? kNoTables : found->second;
}

const std::vector<std::uint32_t>& QueryDictionary::ObjectTables(std::string_view objectKey) const {
    const auto found = objects_.find(std::string(objectKey));
    return found == objects_.end() ? kNoTables : found->second;
}

std::string_view QueryDictionary::ObjectKey(std::string_view tableKey) {
    for (const std::string& word : KindWords())
        if (tableKey.starts_with(word)) return tableKey.substr(word.size());
    return tableKey;
}

}  // namespace orvalen
