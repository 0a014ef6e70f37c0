#pragma once
// Queries against a loaded dictionary: codes to names (annotating a query with the descriptions
// of the tables, fields and indexes it uses), names to codes (resolving the metanames a query is
// written in), and queries written for a table or a field.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/dd_tree.h"
#include "query/query_scan.h"

namespace orvalen {

// What a query needs of a dictionary: its tables with their fields and indexes, by the codes
// queries use and by their descriptions. Holds copies; build a new one after a load.
class QueryDictionary {
  public:
    struct Member {
        NodeId node;
        std::string code;   // trimmed, lowered: sp85
        std::string descr;  // trimmed, without a configured attribute's (p): Артикул
        std::string key;    // descr folded, for matching names
        bool cut;           // its description may have been cut short by the platform
    };
    struct Table {
        NodeId node;
        std::string code;   // what queries call it: its name, or in an SQL dictionary its SQL name
        std::string name;   // its Name, trimmed, lowered
        std::string descr;  // trimmed: Справочник Номенклатура
        std::string key;    // descr folded
        bool cut;
        std::vector<Member> fields;
        std::vector<Member> indexes;
        std::unordered_map<std::string, std::uint32_t> fieldByCode;  // folded code
        std::unordered_map<std::string, std::uint32_t> indexByCode;
        std::unordered_map<std::string, std::vector<std::uint32_t>> fieldsByKey;
    };

    explicit QueryDictionary(const DictTree& tree);

    bool Sql() const { return sql_; }
    const std::vector<Table>& Tables() const { return tables_; }
    // By a folded code: a table's name or, in an SQL dictionary, its SQL name.
    const Table* FindTable(std::string_view key) const;
    const Table* TableOfNode(NodeId node) const;
    static const Member* FindField(const Table& table, std::string_view key);
    static const Member* FindIndex(const Table& table, std::string_view key);
    // The tables that have a field of this folded code, in tree order.
    const std::vector<std::uint32_t>& FieldOwners(std::string_view key) const;
    // Whether a folded name is shaped like the codes of this dictionary's tables or fields:
    // letters this dictionary's codes begin with, then digits (sc99999, sp1).
    bool LooksLikeTableCode(std::string_view key) const;
    bool LooksLikeFieldCode(std::string_view key) const;

    // The tables whose folded description is key, in tree order.
    const std::vector<std::uint32_t>& TablesDescribed(std::string_view key) const;
    // The tables of an object (a catalog, a document with its rows, a register's movements and
    // totals) by its folded name: the description without the word of its kind.
    const std::vector<std::uint32_t>& ObjectTables(std::string_view objectKey) const;
    // The tables whose description may have been cut short.
    const std::vector<std::uint32_t>& CutTables() const { return cutTables_; }
    // A table's folded description without the word of its kind; the whole when it has none.
    static std::string_view ObjectKey(std::string_view tableKey);

  private:
    bool sql_ = false;
    std::vector<Table> tables_;
    std::unordered_map<std::string, std::uint32_t> tableByCode_;
    std::unordered_map<NodeId, std::uint32_t> tableByNode_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> fieldOwners_;
    std::vector<std::string> tablePrefixes_;
    std::vector<std::string> fieldPrefixes_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> tablesDescribed_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> objects_;
    std::vector<std::uint32_t> cutTables_;
};

// A warning or an error about a place of a query, as "LINE:COLUMN: text".
struct QueryMessage {
    std::uint32_t line;    // from 1
    std::uint32_t column;  // from 1, in characters
    bool error;
    std::string text;  // UTF-8
    NodeId node;       // the node it concerns, or kNoNode
};
std::string FormatQueryMessage(const QueryMessage& message);  // UTF-8

// A stretch of the result that names a node: a code annotated or written.
struct QueryLink {
    std::uint32_t offset;  // in bytes of the result text
    std::uint32_t length;
    NodeId node;
    // Where the query had what the stretch stands for: the line and column of its token.
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

struct QueryResult {
    std::string text;  // in the encoding of the query, its line breaks kept
    QueryEncoding encoding = QueryEncoding::kUtf8;
    std::vector<QueryMessage> messages;  // in the order of the text
    std::vector<QueryLink> links;        // in the order of the text
    bool HasErrors() const;
};

// After each name of a table, field or index of the dictionary that the query uses, a comment
// with its description: sc84/*Справочник Номенклатура*/, n.sp85/*Артикул*/. A name already
// followed by a comment is left alone, so annotating twice changes nothing more. Codes of this
// dictionary's shape that it lacks, and bare fields that several tables of their statement
// have, are warned about. Read as UTF-8, or as Windows-1251 when it is not valid UTF-8.
QueryResult AnnotateQuery(const QueryDictionary& dictionary, std::string_view query);

// Metanames replaced by codes: $Справочник.Имя, $Документ.Имя, $ДокументСтроки.Имя,
// $Регистр.Имя, $РегистрИтоги.Имя by the table's code, $Имя.Реквизит by the field's,
// $alias.Реквизит by alias.code. Unknown and ambiguous names are errors naming the candidates;
// a description cut short by the platform matches a longer name that begins with it when
// exactly one does, with a warning.
QueryResult ResolveQuery(const QueryDictionary& dictionary, std::string_view query);

// A SELECT of every field of the table, Windows-1251: configured fields under their names
// (sp85 AS [Артикул]), the others as they are; quoted as MS SQL does for an SQL dictionary
// ([...]), as standard SQL does otherwise ("...").
std::string TableSelect(const QueryDictionary& dictionary, const QueryDictionary::Table& table);
// A field with its table and its description: sc84.sp85 /*Артикул*/, Windows-1251.
std::string FieldReference(const QueryDictionary::Table& table,
                           const QueryDictionary::Member& field);

}  // namespace orvalen
