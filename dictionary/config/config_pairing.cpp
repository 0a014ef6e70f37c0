#include "config/config_pairing.h"

#include <charconv>
#include <unordered_set>
#include <vector>

#include "base/cp1251.h"

namespace orvalen {

namespace {

// The number after a code's letters ("sc20" with "sc": 20), 0 when the rest is not all digits.
int NumberAfter(std::string_view code, std::string_view letters) {
    if (!code.starts_with(letters) || code.size() == letters.size()) return 0;
    const std::string_view digits = code.substr(letters.size());
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() && digits[0] != '0' ? value
                                                                                            : 0;
}

struct TableRule {
    const char* letters;
    ConfigPairing::Part part;
    Configuration::Kind kind;
};
constexpr TableRule kTableRules[] = {
    {"sc", ConfigPairing::Part::kCatalog, Configuration::Kind::kCatalog},
    {"dh", ConfigPairing::Part::kHeader, Configuration::Kind::kDocument},
    {"dt", ConfigPairing::Part::kTablePart, Configuration::Kind::kDocument},
    {"ra", ConfigPairing::Part::kMovements, Configuration::Kind::kRegister},
    {"rg", ConfigPairing::Part::kTotals, Configuration::Kind::kRegister},
};

// Whether an attribute of this kind is a field of a table of this part.
bool FieldBelongs(ConfigPairing::Part part, Configuration::Kind kind) {
    using K = Configuration::Kind;
    switch (part) {
        case ConfigPairing::Part::kCatalog:
            return kind == K::kCatalogAttribute;
        case ConfigPairing::Part::kHeader:
            return kind == K::kHeaderAttribute;
        case ConfigPairing::Part::kTablePart:
            return kind == K::kTableAttribute;
        case ConfigPairing::Part::kMovements:
            return kind == K::kDimension || kind == K::kResource || kind == K::kRegisterAttribute;
        case ConfigPairing::Part::kTotals:
            return kind == K::kDimension || kind == K::kResource;
        case ConfigPairing::Part::kJournal:
            return kind == K::kCommonAttribute;
    }
    return false;
}

// The code the dictionary gives the table of an object's part.
std::string CodeOf(std::string_view letters, int number) {
    return std::string(letters) + std::to_string(number);
}

}  // namespace

std::string ReferenceTableCode(const Configuration& config, const MdType& type) {
    if (type.target == 0 || type.letter == 'S' || type.letter == 'N' || type.letter == 'D')
        return {};
    const Configuration::Kind kind = config.Find(type.target).kind;
    // A register is no value an attribute may hold.
    return kind == Configuration::Kind::kRegister ? std::string() : TableCode(kind, type.target);
}

ConfigPairing::ConfigPairing(const DictTree& tree, const Configuration& config)
    : tree_(tree), config_(config) {
    // The dictionary's side: its tables of configured objects and their sp fields.
    std::unordered_map<NodeId, std::unordered_set<int>> fieldNumbers;
    for (NodeId node = 0; node < tree.NodeCount(); ++node) {
        if (!tree.HasEntry(node)) continue;
        const TDDKind kind = tree.EntryKind(node);
        if (kind != dkTable && kind != dkField) continue;
        const std::optional<TDDEntry> entry = tree.Entry(node);
        const std::string name = LowerAscii(TrimControls(entry->Raw(TDDField::Name)));
        if (kind == dkTable) {
            tableNodes_.try_emplace(name, node);
            if (name == "1sjourn") {
                tables_.emplace(node, Table{Part::kJournal, nullptr});
                continue;
            }
            for (const TableRule& rule : kTableRules) {
                const int number = NumberAfter(name, rule.letters);
                if (number == 0) continue;
                const Configuration::Found f = config.Find(number);
                if (f.kind == rule.kind)
                    tables_.emplace(node, Table{rule.part, f.object});
                else
                    ++mismatch_.dictionaryTables;
                break;
            }
            continue;
        }
        const NodeId parent = tree.Parent(node);
        const auto table = tables_.find(parent);
        const int number = NumberAfter(name, "sp");
        if (table == tables_.end() || number == 0) continue;
        fieldNumbers[parent].insert(number);
        const Configuration::Found f = config.Find(number);
        const MdAttribute* attribute = config.Attribute(number);
        if (attribute != nullptr && FieldBelongs(table->second.part, f.kind) &&
            (table->second.object == nullptr || f.owner == table->second.object))
            fields_.emplace(node, Field{attribute, f.kind, f.owner});
        else
            ++mismatch_.dictionaryFields;
    }

    // The configuration's side: the tables and fields its objects are kept in.
    const auto expect = [&](const std::string& code, const auto& attributes, bool allPeriodic) {
        const NodeId node = NodeOfTable(code);
        if (node == kNoNode) {
            ++mismatch_.configTables;
            return;
        }
        const std::unordered_set<int>& present = fieldNumbers[node];
        for (const MdAttribute& a : attributes)
            if (!(a.periodic && !allPeriodic) && present.count(a.number) == 0)
                ++mismatch_.configFields;
    };
    for (const MdCatalog& c : config.catalogs) expect(CodeOf("sc", c.number), c.attributes, false);
    for (const MdDocument& d : config.documents) {
        // A document's table is written only for attributes to keep.
        if (!d.header.empty()) expect(CodeOf("dh", d.number), d.header, true);
        if (!d.table.empty()) expect(CodeOf("dt", d.number), d.table, true);
    }
    for (const MdRegister& r : config.registers) {
        std::vector<MdAttribute> movements = r.dimensions;
        movements.insert(movements.end(), r.resources.begin(), r.resources.end());
        std::vector<MdAttribute> totals = movements;
        movements.insert(movements.end(), r.attributes.begin(), r.attributes.end());
        expect(CodeOf("ra", r.number), movements, true);
        expect(CodeOf("rg", r.number), totals, true);
    }
    if (NodeOfTable("1sjourn") != kNoNode) expect("1sjourn", config.commonAttributes, true);
}

const ConfigPairing::Table* ConfigPairing::TableOf(NodeId node) const {
    const auto it = tables_.find(node);
    return it == tables_.end() ? nullptr : &it->second;
}

const ConfigPairing::Field* ConfigPairing::FieldOf(NodeId node) const {
    const auto it = fields_.find(node);
    return it == fields_.end() ? nullptr : &it->second;
}

NodeId ConfigPairing::NodeOfTable(std::string_view code) const {
    const auto it = tableNodes_.find(std::string(code));
    return it == tableNodes_.end() ? kNoNode : it->second;
}

std::string ConfigPairing::MismatchText() const {
    if (!mismatch_.Any()) return {};
    return "Конфигурация не совпадает со словарём: в конфигурации нет таблиц словаря: " +
           std::to_string(mismatch_.dictionaryTables) +
           ", полей: " + std::to_string(mismatch_.dictionaryFields) +
           "; в словаре нет таблиц конфигурации: " + std::to_string(mismatch_.configTables) +
           ", полей: " + std::to_string(mismatch_.configFields);
}

std::optional<std::string> ConfigPairing::FullDescription(NodeId node,
                                                          std::string_view dictionaryDescr) const {
    const MdNamed* named = nullptr;
    std::size_t limit = 0;
    if (const Table* t = TableOf(node); t != nullptr && t->object != nullptr) {
        named = t->object;
        limit = 30;
    } else if (const Field* f = FieldOf(node)) {
        named = f->attribute;
        limit = 20;
    }
    if (named == nullptr) return std::nullopt;
    const std::string_view descr = TrimControls(dictionaryDescr);
    const std::string_view id = named->identifier;
    // The platform cuts a description at its bound; the cut one ends in a part of the identifier.
    if (descr.size() < limit || id.empty() || descr.ends_with(id)) return std::nullopt;
    for (std::size_t k = std::min(id.size() - 1, descr.size()); k >= 1; --k) {
        if (!descr.ends_with(id.substr(0, k))) continue;
        std::string full(descr.substr(0, descr.size() - k));
        full += id;
        if (!named->synonym.empty()) full.append(Utf8ToCp1251(" — ")).append(named->synonym);
        return full;
    }
    return std::nullopt;
}

std::string ConfigPairing::TypeOf(NodeId node) const {
    if (const Field* f = FieldOf(node)) {
        std::string words = TypeInWords(config_, f->attribute->type);
        const std::string code = ReferenceTableCode(config_, f->attribute->type);
        if (!code.empty()) words.append(" (").append(code).append(")");
        return words;
    }
    if (const Table* t = TableOf(node); t != nullptr && t->object != nullptr) {
        const char* word = t->part == Part::kCatalog ? "Справочник"
                           : t->part == Part::kHeader || t->part == Part::kTablePart ? "Документ"
                                                                                     : "Регистр";
        return Utf8ToCp1251(word).append(".").append(t->object->identifier);
    }
    return {};
}

std::string ConfigPairing::Note(NodeId node) const {
    const Field* f = FieldOf(node);
    const Table* t = TableOf(node);
    const MdNamed* named = f != nullptr ? f->attribute : t != nullptr ? t->object : nullptr;
    if (named == nullptr) return {};
    std::string note = f != nullptr ? named->identifier : TypeOf(node);
    if (!named->synonym.empty()) note.append(Utf8ToCp1251(" — ")).append(named->synonym);
    if (f != nullptr) note.append(": ").append(TypeOf(node));
    return note;
}

NodeId ConfigPairing::ReferenceTarget(NodeId node) const {
    const Field* f = FieldOf(node);
    if (f == nullptr) return kNoNode;
    const std::string code = ReferenceTableCode(config_, f->attribute->type);
    return code.empty() ? kNoNode : NodeOfTable(code);
}

}  // namespace orvalen
