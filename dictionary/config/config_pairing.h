#pragma once
// A configuration paired with the dictionary written from it: each table and field of the
// dictionary whose code is made of a number (sc20, dh13, dt13, ra60, rg60; sp19, and the common
// attributes' sp fields of 1sjourn) with the object or attribute of that number, and what of
// either has no counterpart in the other.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "config/configuration.h"
#include "model/dd_tree.h"

namespace orvalen {

class ConfigPairing {
  public:
    // Which table of an object a dictionary's table is.
    enum class Part : std::uint8_t {
        kCatalog,    // sc
        kHeader,     // dh
        kTablePart,  // dt
        kMovements,  // ra
        kTotals,     // rg
        kJournal,    // 1sjourn: the attributes every document has
    };
    struct Table {
        Part part;
        const MdNamed* object;  // nullptr for 1sjourn
    };
    struct Field {
        const MdAttribute* attribute;
        Configuration::Kind kind;
        const MdNamed* owner;  // nullptr for a common attribute
    };
    // What does not fit, in either direction.
    struct Mismatch {
        std::size_t dictionaryTables = 0;  // tables of the dictionary the configuration lacks
        std::size_t dictionaryFields = 0;
        std::size_t configTables =
            0;  // tables the configuration's objects need and the dictionary lacks
        std::size_t configFields = 0;
        bool Any() const {
            return dictionaryTables + dictionaryFields + configTables + configFields != 0;
        }
    };

    ConfigPairing(const DictTree& tree, const Configuration& config);

    const Configuration& Config() const { return config_; }
    const Table* TableOf(NodeId node) const;
    const Field* FieldOf(NodeId node) const;
    // The table node whose code is given ("sc20"), kNoNode when the dictionary has none.
    NodeId NodeOfTable(std::string_view code) const;
    const Mismatch& Mismatches() const { return mismatch_; }
    // The mismatch said once, UTF-8, the same in the window and the tools: "Конфигурация не
    // совпадает со словарём: в конфигурации нет таблиц словаря: 1, полей: 2; в словаре нет
    // таблиц конфигурации: 0, полей: 1". Empty when all fits.
    std::string MismatchText() const;

    // The description to show of a node in place of the dictionary's, when the dictionary's is
    // cut short: the part before the identifier as the dictionary has it, the identifier whole,
    // and the synonym after a dash. Nothing when the dictionary's is whole or the node is not
    // paired. Windows-1251.
    std::optional<std::string> FullDescription(NodeId node, std::string_view dictionaryDescr) const;
    // A field's type in words, with the table a reference's values are in:
    // "Справочник.Контрагенты (sc20)". Empty for a node not paired.
    std::string TypeOf(NodeId node) const;
    // What the configuration says of a paired node, in one line: a table's kind and identifier
    // ("Справочник.Контрагенты"), a field's identifier and type ("Контрагент: Справочник.
    // Контрагенты (sc20)"), the synonym after a dash where there is one. Empty for a node not
    // paired.
    std::string Note(NodeId node) const;
    // The table node a reference field points to, kNoNode when none (not a reference, or to an
    // enumeration, or to an object of no table in the dictionary).
    NodeId ReferenceTarget(NodeId node) const;

  private:
    const DictTree& tree_;
    const Configuration& config_;
    std::unordered_map<NodeId, Table> tables_;
    std::unordered_map<NodeId, Field> fields_;
    std::unordered_map<std::string, NodeId> tableNodes_;
    Mismatch mismatch_;
};

// The dictionary's code of the table a reference type's values are kept in, "" for none.
std::string ReferenceTableCode(const Configuration& config, const MdType& type);

}  // namespace orvalen
