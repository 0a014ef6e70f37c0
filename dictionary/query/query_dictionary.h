#pragma once
// What a query is read and written against: a loaded dictionary's tables with their fields and
// indexes, by the codes queries use and by their descriptions.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/dd_tree.h"

namespace orvalen {

// What a query needs of a dictionary: its tables with their fields and indexes, by the codes
// queries use and by their descriptions. Holds copies in flat storage of its own: the names in
// one store of text that does not move, the members of all tables in one array, each table's
// look-ups sorted arrays of positions. Build a new one after a load. Moves, never copies: the
// views and spans it hands out point into what it holds.
class QueryDictionary {
  public:
    struct Member {
        NodeId node;
        std::string_view code;   // trimmed, lowered: sp85
        std::string_view descr;  // trimmed, without a configured attribute's (p): Артикул
        std::string_view key;    // descr folded, for matching names
        bool cut;                // its description may have been cut short by the platform
        bool configured;         // an attribute of the configuration: its description began (p)
        // A field's length, 0 where the file gives none: a reference of any kind has 13, the
        // kind's four characters and the object's nine.
        std::uint32_t length = 0;
    };
    struct Table {
        NodeId node;
        std::string_view
            code;  // what queries call it: its name, or in an SQL dictionary its SQL name
        std::string_view name;   // its Name, trimmed, lowered
        std::string_view descr;  // trimmed: Справочник Номенклатура
        std::string_view key;    // descr folded
        // The name the file gives it in full where the description holds only its beginning,
        // else empty: Справочник ДвиженияДенежныхСредств.
        std::string_view fullName;
        std::string_view fullKey;  // fullName folded
        bool cut;
        std::span<const Member> fields;
        std::span<const Member> indexes;

      private:
        friend class QueryDictionary;
        // Positions in fields (indexes) in the order of their folded codes, the first of a code
        // first; of the fields with a description, in the order of their keys.
        std::span<const std::uint32_t> fieldsByCode_;
        std::span<const std::uint32_t> indexesByCode_;
        std::span<const std::uint32_t> fieldsByKey_;
        // Where its members are in the dictionary's, until they stop moving.
        std::uint32_t firstMember_ = 0;
        std::uint32_t fieldCount_ = 0;
        std::uint32_t indexCount_ = 0;
        std::uint32_t firstOrder_ = 0;
        std::uint32_t describedCount_ = 0;
    };

    // Which tables to hold, for a command that reads only a few: those of these folded codes or
    // names (each the table a lookup of it finds in the whole dictionary, and the rest of the
    // same code after it) and these nodes.
    struct Only {
        std::vector<std::string> keys;
        std::vector<NodeId> nodes;
        // And the tables with a field of these folded codes, as FieldOwners finds them; when
        // some are given, the shapes of codes (LooksLikeTableCode, LooksLikeFieldCode) are the
        // whole dictionary's too.
        std::vector<std::string> fieldKeys;
        // As keys and fieldKeys, by the hashes of the folded names, sorted: what a long query
        // names costs 8 bytes a name. A table another name shares a hash with is held too, which
        // changes no answer.
        std::vector<std::size_t> keyHashes;
        std::vector<std::size_t> fieldKeyHashes;
        // And what FieldsCoded tells of every name of a field that is not shaped like a code
        // (descr, iddoc), of the whole dictionary: such names are few.
        bool fieldFacts = false;
        // And the tables whose folded description or full name has one of these hashes
        // ("справочник номенклатура", as TablesDescribed and TablesFullNamed find them), and
        // those of the objects whose folded names have these (ObjectTables); sorted, held as
        // keyHashes are. The tables a longer name may mean by a description cut short are
        // CutDescribedBy's and CutObjectsBy's, for nodes.
        std::vector<std::size_t> describedHashes;
        std::vector<std::size_t> objectHashes;
    };
    // A reference of any kind holds the kind's four characters and the object's nine.
    static constexpr std::uint32_t kAnyKindLength = 13;
    // Of the fields of one folded code in the whole dictionary: whether there is one, and whether
    // one of them is a reference of any kind.
    struct FieldsOfCode {
        bool any = false;
        bool anyKind = false;
    };
    // The tables of a dictionary by their folded codes and names, in tree order, read in one pass
    // over the tables' lines alone: what the few a command holds are chosen from.
    class TableList {
      public:
        // With descriptions, also the hashes of the tables' descriptions and full names, which
        // Only's describedHashes and objectHashes need, and the descriptions cut short.
        explicit TableList(const DictTree& tree, bool descriptions = false);
        // The tables that only names, in tree order.
        std::vector<NodeId> Choose(const Only& only) const;
        // After nodes, the tables whose description may have been cut short and begins this
        // folded name (CutTables), or whose object so begins this object's name: the tables a
        // longer name may mean. Needs descriptions.
        void CutDescribedBy(std::string_view key, std::vector<NodeId>& nodes) const;
        void CutObjectsBy(std::string_view objectKey, std::vector<NodeId>& nodes) const;
        // The letters the codes of all tables begin with.
        const std::vector<std::string>& Prefixes() const { return prefixes_; }
        // Every table, in tree order.
        std::vector<NodeId> Nodes() const;

      private:
        struct Named {
            NodeId node;
            std::size_t codeHash;  // of the folded code
            std::size_t nameHash;  // of the folded name
        };
        // Of the same table, when the list has descriptions.
        struct Described {
            std::size_t keyHash;     // of the folded description
            std::size_t objectHash;  // of its object: the description without its kind's word
            // Of the folded full name and its object, where the file gives one.
            std::size_t fullKeyHash;
            std::size_t fullObjectHash;
            bool full;
        };
        // The tables whose description may have been cut short, by that description folded, or
        // by its object, sorted; and the lengths of those texts.
        struct Cut {
            std::vector<std::pair<std::string, NodeId>> tables;
            std::vector<std::size_t> lengths;
            void Add(std::string_view key, NodeId node);
            void Seal();
            void Begun(std::string_view name, std::vector<NodeId>& nodes) const;
        };
        const DictTree& tree_;
        std::vector<Named> tables_;
        std::vector<Described> described_;  // empty without descriptions
        Cut cutKeys_;
        Cut cutObjects_;
        std::vector<std::string> prefixes_;
    };

    explicit QueryDictionary(const DictTree& tree);
    QueryDictionary(const QueryDictionary&) = delete;
    QueryDictionary& operator=(const QueryDictionary&) = delete;
    QueryDictionary(QueryDictionary&&) noexcept = default;
    QueryDictionary& operator=(QueryDictionary&&) noexcept = default;
    ~QueryDictionary() = default;
    // Only the tables chosen, with their fields and indexes, and the journal and the registers
    // its flags are named after: what is found in it is what the whole dictionary finds.
    QueryDictionary(const DictTree& tree, const TableList& list, const Only& only);

    bool Sql() const { return sql_; }
    const std::vector<Table>& Tables() const { return tables_; }
    // By a folded code: a table's name or, in an SQL dictionary, its SQL name.
    const Table* FindTable(std::string_view key) const;
    const Table* TableOfNode(NodeId node) const;
    static const Member* FindField(const Table& table, std::string_view key);
    static const Member* FindIndex(const Table& table, std::string_view key);
    // The positions in table.fields of the fields whose key is this, in their order.
    static std::span<const std::uint32_t> FieldsDescribed(const Table& table, std::string_view key);
    // The tables that have a field of this folded code, in tree order.
    std::span<const std::uint32_t> FieldOwners(std::string_view key) const;
    FieldsOfCode FieldsCoded(std::string_view key) const;
    // Whether a folded name is shaped like the codes of this dictionary's tables or fields:
    // letters this dictionary's codes begin with, then digits (sc99999, sp1).
    bool LooksLikeTableCode(std::string_view key) const;
    bool LooksLikeFieldCode(std::string_view key) const;

    // The tables whose folded description is key, in tree order.
    const std::vector<std::uint32_t>& TablesDescribed(std::string_view key) const;
    // The tables whose folded full name is key, in tree order.
    const std::vector<std::uint32_t>& TablesFullNamed(std::string_view key) const;
    // The tables of an object (a catalog, a document with its rows, a register's movements and
    // totals) by its folded name: the description without the word of its kind.
    const std::vector<std::uint32_t>& ObjectTables(std::string_view objectKey) const;
    // The tables whose description may have been cut short.
    const std::vector<std::uint32_t>& CutTables() const { return cutTables_; }
    // A table's folded description without the word of its kind; the whole when it has none.
    static std::string_view ObjectKey(std::string_view tableKey);

    // A table's names as an error offers it among the candidates for a name.
    struct TableNames {
        std::string_view code;
        std::string_view descr;
        std::string_view key;
        std::string_view fullName;
        std::string_view fullKey;
    };
    // Every table of the dictionary in tree order, held or not: the candidates an error names
    // are chosen from all. One of chosen tables reads the names of the others from the tree the
    // first time it is asked, so the tree must outlive it.
    void ForEachTableNames(const std::function<void(const TableNames&)>& visit) const;

  private:
    // tables: those to hold in tree order, or null for all.
    void Build(const DictTree& tree, const std::vector<NodeId>* tables);
    void AddTable(const DictTree& tree, NodeId node, const TDDEntry& entry);
    void AddMember(const DictTree& tree, NodeId node, const TDDEntry& entry);
    // The members of every table together, the tables' spans and look-ups made: nothing is
    // added after.
    void Seal();
    // Where each member added went.
    std::vector<std::uint32_t> PlaceMembers();
    void MakeLookUps();
    void MakeOwners();
    // Each index's description from the fields it is over; placeOf: where each member added
    // went.
    void ComposeIndexDescriptions(const std::vector<std::uint32_t>& placeOf);
    std::string_view Keep(std::string_view text);
    // text folded, kept: text itself where folding changes nothing.
    std::string_view KeepFolded(std::string_view text);
    // The tables with a field of these folded codes, after owners; the letters the codes of all
    // fields begin with, after prefixes.
    // And, when the fieldFacts are asked for, what FieldsCoded tells of each name of a field
    // not shaped like a code, after facts.
    static void FieldOwnerNodes(const DictTree& tree, const Only& only, std::vector<NodeId>& owners,
                                std::vector<std::string>& prefixes,
                                std::unordered_map<std::string, FieldsOfCode>& facts);
    // The folded codes of the registers the journal's flags are named after.
    std::vector<std::string> FlagRegisters() const;
    void NameRegisterFlags();

    bool sql_ = false;
    // Blocks of text that never move, for the views.
    std::vector<std::unique_ptr<char[]>> text_;
    std::size_t textBlockSize_ = 0;
    std::size_t textLeft_ = 0;
    std::vector<Table> tables_;
    // Until sealed, each table's members in the order added, with its table; then in tables'
    // order, fields before indexes.
    std::vector<Member> members_;
    std::vector<std::uint32_t> memberTables_;
    std::vector<bool> memberIsIndex_;
    struct PendingIndex {
        std::uint32_t member;        // as added
        std::string_view fields;     // the list the file gives: code(upper),code
        std::uint32_t fieldsBefore;  // how many fields of its table came before it
    };
    std::vector<PendingIndex> pendingIndexes_;
    std::vector<std::uint32_t> orders_;  // the tables' look-ups, one after the other
    std::unordered_map<std::string_view, std::uint32_t> tableByCode_;
    std::unordered_map<NodeId, std::uint32_t> tableByNode_;
    // The tables of each field, by the fields' folded codes: the codes sorted, their tables in
    // tree order beside them.
    std::vector<std::string_view> ownerCodes_;
    std::vector<std::uint32_t> ownerTables_;
    // Of names of fields not shaped like codes, when their tables need not be held: what the
    // whole dictionary's fields of that name are.
    std::unordered_map<std::string, FieldsOfCode> fieldFacts_;
    std::vector<std::string> tablePrefixes_;
    std::vector<std::string> fieldPrefixes_;
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> tablesDescribed_;
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> tablesFullNamed_;
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> objects_;
    std::vector<std::uint32_t> cutTables_;
    // Of chosen tables: the tree the others are in, and their names once read.
    struct AllNames;
    const DictTree* tree_ = nullptr;
    std::shared_ptr<AllNames> allNames_;
};

// The letters of a code shaped as letters then digits (sc84: "sc"), or nothing.
std::optional<std::string_view> CodePrefix(std::string_view code);

}  // namespace orvalen
