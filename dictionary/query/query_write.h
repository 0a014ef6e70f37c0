#pragma once
// Queries written for a table or a field of the dictionary, ready to paste.

#include <cstdint>
#include <string>
#include <string_view>

#include "query/query_dictionary.h"

namespace orvalen {

// A SELECT of every field of the table, Windows-1251: configured fields under their names
// (sp85 AS [Артикул]), the others as they are; quoted as MS SQL does for an SQL dictionary
// ([...]), as standard SQL does otherwise ("...").
std::string TableSelect(const QueryDictionary& dictionary, const QueryDictionary::Table& table);
// For a document's header (dh…) or rows (dt…): the most common query of all, the header joined
// with its rows and the documents' journal (_1SJOURN) by IDDOC, each under a readable alias
// (jour, head, line), the journal's columns that tell the document first; only the documents of
// that kind, in the journal's order. Empty for any other table. Windows-1251.
std::string DocumentSelect(const QueryDictionary& dictionary, const QueryDictionary::Table& table);
// A field with its table and its description: sc84.sp85 /*Артикул*/, Windows-1251; a name
// that is not a plain one quoted as the table's SELECT quotes it.
std::string FieldReference(const QueryDictionary& dictionary, const QueryDictionary::Table& table,
                           const QueryDictionary::Member& field);

// A reference field with the table its values are in joined to its own (a configuration says
// which): SELECT t.sp19 /*Контрагент*/, ref.descr FROM dh13 t LEFT JOIN sc20 ref ON ref.id =
// t.sp19, the catalog's description or all of a document's header; empty when the target has
// no id column to join on. Windows-1251.
std::string ReferenceSelect(const QueryDictionary& dictionary, const QueryDictionary::Table& table,
                            const QueryDictionary::Member& field,
                            const QueryDictionary::Table& target);

// Whether a name of the dictionary (Windows-1251) can stand in a query as it is: Latin letters,
// digits and "_", not beginning with a digit, no reserved word.
bool IsPlainQueryName(std::string_view name);
// The digits of a number in base 36, capital letters above 9, as a DBF dictionary's texts hold
// the numbers of kinds and values: 1611 is 18R.
std::string Base36(std::uint64_t value);
// The name as a query must hold it: as it is when plain, else quoted as MS SQL does ([a]]b])
// or as standard SQL does ("a""b").
std::string NameAsWritten(std::string_view name, bool msSql);

}  // namespace orvalen
