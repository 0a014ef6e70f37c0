#pragma once
// Queries written for a table or a field of the dictionary, ready to paste.

#include <string>

#include "query/query_dictionary.h"

namespace orvalen {

// A SELECT of every field of the table, Windows-1251: configured fields under their names
// (sp85 AS [Артикул]), the others as they are; quoted as MS SQL does for an SQL dictionary
// ([...]), as standard SQL does otherwise ("...").
std::string TableSelect(const QueryDictionary& dictionary, const QueryDictionary::Table& table);
// A field with its table and its description: sc84.sp85 /*Артикул*/, Windows-1251.
std::string FieldReference(const QueryDictionary::Table& table,
                           const QueryDictionary::Member& field);

}  // namespace orvalen
